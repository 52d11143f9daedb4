/*
 * Turns the text of a CGATS measurement file into the INI text of a profile. ParseCgats cuts the
 * text into lines, has Tokenise split them, and carries a header, format or data mode from line to
 * line while it collects tables. ProfileFromCgats takes the first table with all four CMYK
 * columns, makes a swatch line of each row and averages the bare-paper rows; the display colours
 * need that average, so they are filled in after the last row. Bad input or options end in an
 * Error, good input in the returned string.
 */
#include "cgats.h"

#include <algorithm>
#include <cmath>

#include "base/errors.h"
#include "base/ini_file.h"
#include "base/numeric.h"
#include "cie.h"
#include "records/settings_block.h"
#include "separation/ink_generation.h"
#include "swatches.h"

namespace kr::orvane {
namespace {

// Quoted tells quoted text from a bare word, so a value that is spelled like a block word, such as
// END_DATA in quotes, can stay a value.
struct Token {
  std::string Text;
  bool Quoted = false;
};

// Blank-separated tokens of one line; "quoted strings" keep their blanks; '#'
// outside quotes starts a comment.
std::vector<Token> Tokenise(std::string_view line, int lineNo) {
  std::vector<Token> out;
  std::size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
      ++i;
    } else if (c == '#') {
      break;
    } else if (c == '"') {
      Token t{"", true};
      ++i;
      bool closed = false;
      while (i < line.size()) {
        if (line[i] == '"') {
          // A doubled quote inside quoted text stands for one quote character: "a""b" gives a"b.
          // Without the look-ahead the text would end at the first of the two.
          if (i + 1 < line.size() && line[i + 1] == '"') {
            t.Text += '"';
            i += 2;
            continue;
          }
          ++i;
          closed = true;
          break;
        }
        t.Text += line[i++];
      }
      // A quoted text has to end on its own line, because the tokeniser is given one line at a
      // time.
      if (!closed) throw Error("CGATS line " + std::to_string(lineNo) + ": unterminated quoted text");
      out.push_back(std::move(t));
    } else {
      // A bare word also ends at a quote or a '#', so ab"c d" gives two tokens, ab and the quoted
      // c d.
      const std::size_t start = i;
      while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' && line[i] != '"' && line[i] != '#') ++i;
      out.push_back({std::string(line.substr(start, i - start)), false});
    }
  }
  return out;
}

// Words that belong to a table already begun. ParseCgats does not take a line holding just one of
// them for the identifier line of a further table.
bool IsStructural(const std::string& upper) {
  return upper == "BEGIN_DATA_FORMAT" || upper == "END_DATA_FORMAT" || upper == "BEGIN_DATA" || upper == "END_DATA" ||
         upper == "KEYWORD" || upper == "NUMBER_OF_FIELDS" || upper == "NUMBER_OF_SETS";
}

}  // namespace

// Compares the names in column order, so the first of two equal names wins.
int CgatsTable::Field(std::string_view name) const {
  for (std::size_t i = 0; i < Fields.size(); ++i)
    if (SameText(Fields[i], name)) return static_cast<int>(i);
  return -1;
}

// `mode`, `values` and `tableOpen` outlive the line being read, which lets a format or data block
// run over several lines and a data row be broken anywhere between two values.
std::vector<CgatsTable> ParseCgats(std::string_view text) {
  enum class Mode { Header, Format, Data };
  std::vector<CgatsTable> tables;
  Mode mode = Mode::Header;
  std::vector<std::string> values;
  int blockLine = 0;
  bool tableOpen = false;  // the current table has not had its data yet
  int lineNo = 0;
  std::size_t pos = 0;
  // Cuts the flat list of values into rows as wide as the format: 6 values with 3 fields give 2
  // rows, 7 throw. The test for an empty format has to come first, since the width is the divisor
  // of the next one. An empty block passes and adds no rows.
  auto finishData = [&](int line) {
    CgatsTable& t = tables.back();
    if (t.Fields.empty()) throw Error("CGATS line " + std::to_string(blockLine) + ": data without a data format");
    if (values.size() % t.Fields.size() != 0)
      throw Error("CGATS line " + std::to_string(line) + ": " + std::to_string(values.size()) +
                  " data values do not fill rows of " + std::to_string(t.Fields.size()) + " fields");
    for (std::size_t i = 0; i < values.size(); i += t.Fields.size())
      t.Rows.emplace_back(values.begin() + static_cast<std::ptrdiff_t>(i),
                          values.begin() + static_cast<std::ptrdiff_t>(i + t.Fields.size()));
    values.clear();
    tableOpen = false;
  };
  // The position may equal the text size: a text that ends in a line break gets one last empty
  // line, and an empty text gets one pass. The break at the foot of the loop ends it after the
  // line that reaches the end.
  while (pos <= text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    ++lineNo;
    const std::vector<Token> tokens = Tokenise(line, lineNo);
    for (std::size_t k = 0; k < tokens.size(); ++k) {
      const Token& tok = tokens[k];
      // Quoted tokens get an empty `upper`, which matches no block word, so quoted text cannot
      // close a format or data block here.
      const std::string upper = tok.Quoted ? std::string() : UpperCase(tok.Text);
      if (mode == Mode::Format) {
        if (upper == "END_DATA_FORMAT") mode = Mode::Header;
        else tables.back().Fields.push_back(UpperCase(tok.Text));
        continue;
      }
      if (mode == Mode::Data) {
        if (upper == "END_DATA") {
          finishData(lineNo);
          mode = Mode::Header;
        } else {
          values.push_back(tok.Text);
        }
        continue;
      }
      // Header: the first token of a line names a keyword, a block or a new table.
      if (k != 0) break;
      // A table begins with the first token of the text, or with a line of one non-structural word
      // once the current table has had its data. While a table is still open, such a word is a
      // keyword without a value.
      if (tables.empty() || (!tableOpen && !IsStructural(upper) && tokens.size() == 1)) {
        CgatsTable t;
        t.Line = lineNo;
        // A first line of several tokens is already a keyword line, so it leaves FileType empty.
        if (!tables.empty() || tokens.size() == 1) t.FileType = tok.Text;
        tables.push_back(std::move(t));
        tableOpen = true;
        // A lone identifier is used up here; a keyword or block word that opened the table goes on
        // to the handling below.
        if (tokens.size() == 1 && !IsStructural(upper)) break;
      }
      if (upper == "BEGIN_DATA_FORMAT" && !tables.back().Rows.empty()) {
        // A data format after data begins the next table: the rows read so far
        // keep the fields they were read with.
        CgatsTable next;
        next.Line = lineNo;
        // The new table starts with no keywords and no file type. A format that follows an
        // identifier line does not get here, because the table just opened has no rows yet.
        tables.push_back(std::move(next));
        tableOpen = true;
      }
      CgatsTable& t = tables.back();
      if (upper == "BEGIN_DATA_FORMAT") {
        mode = Mode::Format;
        // A second format before any data replaces the first one instead of adding to it.
        t.Fields.clear();
        // The field names may start on the line of the block word and even end there. The loop
        // takes the whole line, so the break after it keeps the outer loop from reading the names
        // twice.
        for (std::size_t j = 1; j < tokens.size(); ++j) {
          const std::string u = UpperCase(tokens[j].Text);
          if (u == "END_DATA_FORMAT") {
            mode = Mode::Header;
            break;
          }
          t.Fields.push_back(u);
        }
        break;
      }
      if (upper == "BEGIN_DATA") {
        mode = Mode::Data;
        blockLine = lineNo;
        for (std::size_t j = 1; j < tokens.size(); ++j) {
          // The same one-line form for data. What follows END_DATA on the line is dropped.
          if (!tokens[j].Quoted && UpperCase(tokens[j].Text) == "END_DATA") {
            finishData(lineNo);
            mode = Mode::Header;
            break;
          }
          values.push_back(tokens[j].Text);
        }
        break;
      }
      // The declaration of a keyword name is skipped; the name is stored when a line uses it.
      if (upper == "KEYWORD") break;
      // Just the first value is kept, and a repeated name overwrites the earlier value.
      // NUMBER_OF_FIELDS and NUMBER_OF_SETS land here too, as plain keywords: the rows are counted
      // from the values themselves.
      t.Keywords[UpperCase(tok.Text)] = tokens.size() > 1 ? tokens[1].Text : std::string();
      break;
    }
    if (end == text.size()) break;
  }
  if (mode == Mode::Format) throw Error("CGATS: the data format is not closed by END_DATA_FORMAT");
  if (mode == Mode::Data) throw Error("CGATS line " + std::to_string(blockLine) + ": the data are not closed by END_DATA");
  return tables;
}

namespace {

// `row` counts from 0, the message from 1.
double Number(const std::string& s, int row, const std::string& field) {
  const auto v = ParseFloat(s);
  if (!v) throw Error("CGATS data set " + std::to_string(row + 1) + ": " + field + " value \"" + s + "\" is not a number");
  return *v;
}

// A display colour for the swatch line: the reading relative to the paper, shown
// as sRGB (blue, green, red order of the display value).
std::uint32_t DisplayColour(const Vec3& xyz, const Vec3& paper) {
  const Vec3 d65{0.9505, 1.0, 1.089};
  // Dividing by the paper and scaling to D65 makes bare paper come out as display white, 255 in
  // all three channels. The caller has to pass a paper whose three components are above zero.
  const Vec3 v{xyz.X / paper.X * d65.X, xyz.Y / paper.Y * d65.Y, xyz.Z / paper.Z * d65.Z};
  const double rgb[3] = {3.2406 * v.X - 1.5372 * v.Y - 0.4986 * v.Z, -0.9689 * v.X + 1.8758 * v.Y + 0.0415 * v.Z,
                         0.0557 * v.X - 0.2040 * v.Y + 1.0570 * v.Z};
  int c[3];
  for (int i = 0; i < 3; ++i) {
    // Colours outside sRGB, or lighter than the paper, are cut to the range before encoding, so
    // each channel fits its byte.
    const double x = std::clamp(rgb[i], 0.0, 1.0);
    const double e = x <= 0.0031308 ? 12.92 * x : 1.055 * std::pow(x, 1 / 2.4) - 0.055;
    c[i] = static_cast<int>(Round(255.0 * e));
  }
  // Red goes into the lowest byte: full red alone is 0x0000FF.
  return static_cast<std::uint32_t>(c[2] << 16 | c[1] << 8 | c[0]);
}

}  // namespace

// The options are checked before the text is parsed, so a bad option is reported even when the
// file is faulty too.
std::string ProfileFromCgats(std::string_view text, const std::string& sourceName, const ImportOptions& options) {
  const std::string setName = InkSetName(options.InkSet);
  if (setName == "?") throw Error("--ink-set " + std::to_string(options.InkSet) + " is not an ink set (0..5, 10, 11).");
  if (options.Resolution < 1 || options.Resolution > 10000)
    throw Error("--resolution " + std::to_string(options.Resolution) + " is not a printer resolution in dpi.");
  if (Trim(options.Media).empty()) throw Error("--media must not be empty.");
  // Written as a negated range so that a NaN is refused as well.
  if (options.InkLimit && !(*options.InkLimit >= 100 && *options.InkLimit <= 400))
    throw Error("--ink-limit " + FormatGeneral(*options.InkLimit) + " is outside 100..400 %.");

  const std::vector<CgatsTable> tables = ParseCgats(text);
  const CgatsTable* table = nullptr;
  for (const CgatsTable& t : tables)
    if (t.Field("CMYK_C") >= 0 && t.Field("CMYK_M") >= 0 && t.Field("CMYK_Y") >= 0 && t.Field("CMYK_K") >= 0) {
      table = &t;
      break;
    }
  if (!table) throw Error("The CGATS file has no table with CMYK device values (fields CMYK_C, CMYK_M, CMYK_Y, CMYK_K).");
  // The columns are looked up in the order K, C, M, Y, which is the order Amounts is filled in
  // below; kDevNames has to keep the same order for its messages.
  const int dev[4] = {table->Field("CMYK_K"), table->Field("CMYK_C"), table->Field("CMYK_M"), table->Field("CMYK_Y")};
  const int xyz[3] = {table->Field("XYZ_X"), table->Field("XYZ_Y"), table->Field("XYZ_Z")};
  const int lab[3] = {table->Field("LAB_L"), table->Field("LAB_A"), table->Field("LAB_B")};
  // A set of readings counts only when all three columns are there. With both sets present XYZ is
  // used and L*a*b* is ignored.
  const bool haveXyz = xyz[0] >= 0 && xyz[1] >= 0 && xyz[2] >= 0;
  const bool haveLab = lab[0] >= 0 && lab[1] >= 0 && lab[2] >= 0;
  if (!haveXyz && !haveLab)
    throw Error("The CGATS table has no readings: it needs XYZ_X, XYZ_Y, XYZ_Z or LAB_L, LAB_A, LAB_B.");
  if (table->Rows.empty()) throw Error("The CGATS table has no data sets.");

  std::vector<SwatchLine> lines;
  double maxTotal = 0;
  Vec3 paper;
  int paperCount = 0;
  static const char* kDevNames[4] = {"CMYK_K", "CMYK_C", "CMYK_M", "CMYK_Y"};
  for (std::size_t r = 0; r < table->Rows.size(); ++r) {
    const auto& row = table->Rows[r];
    const int ri = static_cast<int>(r);
    // The column indexes come from Fields, so a row of another width would be read out of range.
    if (row.size() != table->Fields.size())
      throw Error("CGATS data set " + std::to_string(r + 1) + ": " + std::to_string(row.size()) + " values for " +
                  std::to_string(table->Fields.size()) + " fields");
    SwatchLine line;
    double total = 0;
    for (int i = 0; i < 4; ++i) {
      const double pct = Number(row[static_cast<std::size_t>(dev[i])], ri, kDevNames[i]);
      if (pct < 0 || pct > 100)
        throw Error("CGATS data set " + std::to_string(r + 1) + ": " + kDevNames[i] + " " + row[static_cast<std::size_t>(dev[i])] +
                    " is outside 0..100 %");
      total += pct;
      // Percent becomes a 0..255 amount: 40 % gives 102. The running total keeps the unrounded
      // percentages.
      line.Amounts[static_cast<std::size_t>(i)] = static_cast<int>(Round(pct * 255.0 / 100.0));
    }
    maxTotal = std::max(maxTotal, total);
    if (haveXyz) {
      double v[3];
      for (int i = 0; i < 3; ++i) {
        v[i] = Number(row[static_cast<std::size_t>(xyz[i])], ri, table->Fields[static_cast<std::size_t>(xyz[i])]);
        if (v[i] < 0)
          throw Error("CGATS data set " + std::to_string(r + 1) + ": " + table->Fields[static_cast<std::size_t>(xyz[i])] +
                      " reading " + row[static_cast<std::size_t>(xyz[i])] + " is negative");
      }
      line.Values = {v[0], v[1], v[2]};
    } else {
      Lab l{Number(row[static_cast<std::size_t>(lab[0])], ri, "LAB_L"), Number(row[static_cast<std::size_t>(lab[1])], ri, "LAB_A"),
            Number(row[static_cast<std::size_t>(lab[2])], ri, "LAB_B")};
      if (l.L < 0) throw Error("CGATS data set " + std::to_string(r + 1) + ": LAB_L reading is negative");
      line.Values = LabToXyz(l, kD50White);
      // Has to come before the clamp below: std::max(0.0, NaN) returns 0, which would turn an
      // unusable reading into a plausible black.
      if (!std::isfinite(line.Values.X) || !std::isfinite(line.Values.Y) || !std::isfinite(line.Values.Z))
        throw Error("CGATS data set " + std::to_string(r + 1) + ": L*a*b* reading " + row[static_cast<std::size_t>(lab[0])] +
                    " " + row[static_cast<std::size_t>(lab[1])] + " " + row[static_cast<std::size_t>(lab[2])] +
                    " is out of range");
      // Strong a* or b* at a low L* can give a negative X or Z: with L* 0 and a* -50, X falls
      // below zero. Such values are set to 0.
      line.Values = {std::max(0.0, line.Values.X), std::max(0.0, line.Values.Y), std::max(0.0, line.Values.Z)};
    }
    // The test is on the rounded amounts, so a patch of 0.1 % (0.255, rounded to 0) counts as
    // paper too. Several paper patches are averaged.
    if (line.Amounts[0] + line.Amounts[1] + line.Amounts[2] + line.Amounts[3] == 0) {
      paper.X += line.Values.X;
      paper.Y += line.Values.Y;
      paper.Z += line.Values.Z;
      ++paperCount;
    }
    lines.push_back(line);
  }
  // Guards the division by the count in the next step.
  if (paperCount == 0) throw Error("The CGATS table has no paper patch (all four device values 0).");
  paper = {paper.X / paperCount, paper.Y / paperCount, paper.Z / paperCount};
  // Zero, negative and NaN components fail this test; an infinite one passes it and is caught by
  // the next.
  if (!(paper.X > 0 && paper.Y > 0 && paper.Z > 0)) throw Error("The paper patch of the CGATS table measures zero.");
  if (!std::isfinite(paper.X) || !std::isfinite(paper.Y) || !std::isfinite(paper.Z))
    throw Error("The paper patch of the CGATS table is out of range.");
  for (SwatchLine& l : lines) l.Display = DisplayColour(l.Values, paper);

  // The limit in percent: the option, else a TOTAL_INK_LIMIT of 100..400, else the largest patch
  // total, rounded and held to 100..400. A keyword outside the range is ignored. The profile
  // stores it with 255 as 100 %, so 300 % becomes 765.
  double limit;
  if (options.InkLimit) {
    limit = *options.InkLimit;
  } else {
    limit = std::clamp(std::round(maxTotal), 100.0, 400.0);
    auto it = table->Keywords.find("TOTAL_INK_LIMIT");
    if (it != table->Keywords.end())
      if (auto v = ParseFloat(it->second); v && *v >= 100 && *v <= 400) limit = *v;
  }

  // An absent keyword reads as empty, so the callers treat absent and empty alike. Names have to
  // be given in upper case, as ParseCgats stores them.
  auto keyword = [&](const char* name) {
    auto it = table->Keywords.find(name);
    return it == table->Keywords.end() ? std::string() : it->second;
  };
  std::string desc = options.Description;
  if (desc.empty()) desc = keyword("DESCRIPTOR");
  if (desc.empty()) desc = sourceName;

  IniFile ini = IniFile::FromText("");
  ini.WriteString("Profile Info", "Profile_Desc", desc);
  ini.WriteString("Profile Info", "Ink_Set", setName);
  ini.WriteString("Profile Info", "Ink_Type", "CMYK");
  ini.WriteString("Profile Info", "Media_Type", options.Media);
  if (const std::string cond = keyword("PRINT_CONDITIONS"); !cond.empty()) ini.WriteString("Profile Info", "Media_Desc", cond);
  if (const std::string orig = keyword("ORIGINATOR"); !orig.empty()) ini.WriteString("Profile Info", "Media_Name", orig);
  ini.WriteString("Profile Info", "Res", FormatC("%d x %d", options.Resolution, options.Resolution));
  ini.WriteString("Profile Info", "DPI", std::to_string(options.Resolution));
  ini.WriteString("Search Info", "Profile_Catagory", "CLR");
  ini.WriteBool("Search Info", "Generic_Profile", false);
  ini.WriteString("Search Info", "PRN_Catagory", "ROLAND_CJ70");
  ini.WriteString("Search Info", "INK_Set", setName);
  ini.WriteString("Search Info", "INK_Catagory", "GENERIC");
  ini.WriteString("Search Info", "MEDIA_Catagory", options.Media);
  ini.WriteString("Search Info", "Output_Catagory", "NORMAL");
  ini.WriteInteger("PrintedSettings", "XResolution", options.Resolution);
  ini.WriteInteger("PrintedSettings", "Inkset", options.InkSet);
  // UCR_X1 .. UCR_Y2 are left to the compiler, which chooses them for the data.
  ini.WriteInteger("PrintedSettings", "UCR_MaxInk", static_cast<std::int32_t>(Round(limit * 255.0 / 100.0)));
  ini.WriteInteger("PrintedSettings", "UCR_MODE", 1);
  // The swatches are keyed 0 to COUNT - 1 in the order of the rows.
  ini.WriteInteger(kSwatchSection, "COUNT", static_cast<std::int32_t>(lines.size()));
  for (std::size_t i = 0; i < lines.size(); ++i) ini.WriteString(kSwatchSection, std::to_string(i), FormatSwatchLine(lines[i]));
  return ini.Text();
}

}  // namespace kr::orvane
