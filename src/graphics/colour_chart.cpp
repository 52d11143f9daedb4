/*
 * Draws a chart of lightness against chroma at one hue, and writes and reads the text list of its
 * patch colours. DrawColourChart takes the largest chroma from the gamut, computes a Jab colour
 * for each cell and converts it twice, to RGB for the screen and to L*a*b* for the list. The
 * list's section and key names must stay in step with ParseChartList, which either returns a
 * complete list or throws. Hues are radians here, except in NearestChartHue and its table, which
 * use degrees.
 */
#include "graphics/colour_chart.h"

#include <algorithm>
#include <cmath>

#include "base/errors.h"
#include "base/ini_file.h"
#include "base/numeric.h"
#include "colour/colour_spaces.h"
#include "colour/gamut_boundary.h"
#include "graphics/canvas.h"
#include "platform/folders.h"

namespace kr {

const ChartHue kChartHues[12] = {
    {"Maroon", 6.97},   {"Red", 27.1},    {"Orange", 47.78}, {"Yellow", 102.64}, {"Lime", 136.7},   {"Green", 147.19},
    {"Jade", 160.76},   {"Cyan", 197.87}, {"Aqua", 244.56},  {"Blue", 263.37},   {"Purple", 295.47}, {"Magenta", 336.81},
};

int NearestChartHue(double degrees) {
  int best = 0;
  double bestDistance = 1e300;
  for (int i = 0; i < 12; ++i) {
    // Measures the shorter way round the circle: 359 is 352.03 from Maroon's 6.97, which becomes
    // 7.97, so Maroon wins over Magenta at 22.19. On a tie the earlier entry stays.
    double d = std::fmod(std::fabs(degrees - kChartHues[i].Degrees), 360.0);
    if (d > 180.0) d = 360.0 - d;
    if (d < bestDistance) {
      bestDistance = d;
      best = i;
    }
  }
  return best;
}

double ChartCusp(const GamutState& gamut, double hue) {
  const double c = gamut.MaxChromaAtHue(hue);
  // A hue without a finite, positive maximum chroma gets 100, so the columns still spread out
  // instead of collapsing onto grey.
  return std::isfinite(c) && c > 0 ? c : 100.0;
}

Jab ChartPatchJab(int row, int column, double hue, double cusp) {
  // Values are taken at cell centres, with row 0 the darkest. Chroma steps are fifteenths of the
  // cusp: column 14 lies at 14.5 / 15 of it, and a column 15 would lie just beyond.
  const double j = (row + 0.5) * 100.0 / kChartRows;
  const double c = (column + 0.5) * cusp / 15.0;
  return {j, std::cos(hue) * c, std::sin(hue) * c};
}

std::string ChartPatchName(int row, int column) {
  // Rows become letters and columns count from 1, so row 2, column 11 is "C12".
  return std::string(1, static_cast<char>('A' + row)) + std::to_string(column + 1);
}

namespace {

int EncodedByte(double v) { return static_cast<int>(std::clamp<std::int64_t>(Round(v), 0, 255)); }

// The 24-bit L*a*b* encoding as a canvas colour: blue carries L*, green a*, red b*.
QRgb LabColour(const Lab& lab) {
  // a* and b* are rounded before the offset of 128, so neutral is 128; L* 0 to 100 is stretched to
  // 0 to 255. Values outside the byte range are clamped.
  return qRgb(EncodedByte(static_cast<double>(Round(lab.B)) + 128), EncodedByte(static_cast<double>(Round(lab.A)) + 128),
              EncodedByte(lab.L * 255.0 / 100.0));
}

}  // namespace

ColourChart DrawColourChart(ColourSpaceState& colour, const GamutState& gamut, const ChartOptions& o) {
  // Below 17 pixels the cell size b would be 0, and a height of 0 or less would give a null image.
  if (o.Width < 17 || o.Height <= 0) throw Error("A colour chart needs at least 17 x 1 pixels.");
  ColourChart chart;
  if (o.WithList) chart.List = {"[ColorChart Info]", "ChartName=" + o.Name, "[Colors]"};
  chart.Cusp = ChartCusp(gamut, o.Hue);

  // The width is split into 17 cells, the first being the margin for the row letters. Patches fill
  // 7/8 of a cell: width 850 gives b = 50, p = 43 and a gap of 7. The height plays no part, so a
  // low image cuts off the lower rows.
  const int b = o.Width / 17;
  const int p = b * 7 / 8;
  // In the encoded form paper and ink are colours too: L* 100 or 0 in blue, with a* and b* neutral
  // at 128.
  const QRgb white = o.LabEncoded ? qRgb(128, 128, 255) : qRgb(255, 255, 255);
  const QRgb ink = o.LabEncoded ? qRgb(128, 128, 0) : qRgb(0, 0, 0);
  chart.Image = NewCanvas(o.Width, o.Height, white);

  const FontStyle font{.Family = QStringLiteral("Arial"), .PixelSize = std::max(1, p * 2 / 3)};
  DrawText(chart.Image, {b, b / 2}, QString::fromStdString("KestraneRIP ColorChart: " + o.Name), font, ink);
  const int numberY = 2 * b - TextSize(QStringLiteral("A"), font).height() * 8 / 6;
  for (int n = 1; n <= kChartColumns; ++n) DrawText(chart.Image, {b * n, numberY}, QString::number(n), font, ink);
  const int letterX = b - TextSize(QStringLiteral("AB"), font).width();
  for (int r = 0; r < kChartRows; ++r)
    DrawText(chart.Image, {letterX, 2 * b + b * r}, QString(QChar('A' + r)), font, ink);

  for (int r = 0; r < kChartRows; ++r) {
    for (int c = 0; c < kChartColumns; ++c) {
      const Jab jab = ChartPatchJab(r, c, o.Hue, chart.Cusp);
      // This changes the caller's state: each patch starts with the flag down, so one patch's
      // result cannot carry over to the next.
      colour.OutOfGamutFlag = false;
      const Rgb8 rgb = colour.JabToRgb(jab);
      const Lab lab = colour.JabToLab(jab);
      if (o.WithList)
        chart.List.push_back(ChartPatchName(r, c) + "=" + FormatFixed(lab.L, 2) + "," + FormatFixed(lab.A, 2) + "," +
                             FormatFixed(lab.B, 2));
      const QRgb fill = o.LabEncoded ? LabColour(lab) : qRgb(rgb.R, rgb.G, rgb.B);
      FillRect(chart.Image, QRect(b + b * c, 2 * b + b * r, p, p), fill);
    }
  }
  return chart;
}

std::string SanitiseChartName(std::string_view name) {
  const std::string n(Trim(name));
  if (n.empty()) throw Error("The chart name is empty.");
  if (n.size() > 120) throw Error("The chart name \"" + n + "\" is too long (at most 120 characters).");
  if (n.front() == '.') throw Error("The chart name \"" + n + "\" may not start with a dot.");
  // The bytes must be unsigned: as signed values, the bytes of accented UTF-8 letters would be
  // negative and fail the control character test.
  for (const unsigned char ch : n) {
    if (ch < 0x20 || ch == 0x7f || std::string_view("/\\:*?\"<>|").find(static_cast<char>(ch)) != std::string_view::npos)
      throw Error("The chart name \"" + n + "\" is not a valid file name: it may not contain / \\ : * ? \" < > | "
                  "or control characters.");
  }
  return n;
}

std::string ChartListPath(const std::string& profileDir, std::string_view name) {
  std::string dir = profileDir;
  if (!dir.empty() && dir.back() != '/') dir += '/';
  // The name is checked here, so this throws for a bad one; with slashes refused, the file sits
  // directly in ColorCharts.
  return dir + "ColorCharts/" + SanitiseChartName(name) + ".ini";
}

void SaveChartList(const std::string& path, const std::vector<std::string>& lines) {
  const auto slash = path.rfind('/');
  // A path without a folder part, or directly under the root, needs no folder created.
  if (slash != std::string::npos && slash > 0 && !ForceDirectories(path.substr(0, slash)))
    throw IoError("Cannot create the folder " + path.substr(0, slash));
  std::string text;
  for (const auto& l : lines) text += l + "\n";
  WriteFileAtomically(path, text);
}

ChartList ParseChartList(std::string_view text, const std::string& path) {
  ChartList out;
  std::string section;
  bool haveInfo = false, haveColours = false, haveName = false;
  int lineNo = 0;
  // Captures lineNo by reference, so the message names the line being read at the time of the
  // throw.
  auto bad = [&](const std::string& why) {
    return Error("The colour list " + path + " is damaged (line " + std::to_string(lineNo) + "): " + why);
  };
  std::size_t pos = 0;
  while (pos <= text.size()) {
    // The last line may lack a newline; find then returns npos and the minimum turns it into the
    // end of the text.
    const auto end = std::min(text.find('\n', pos), text.size());
    const std::string_view line = Trim(text.substr(pos, end - pos));
    pos = end + 1;
    ++lineNo;
    if (line.empty()) {
      if (end == text.size()) break;
      continue;
    }
    if (line.front() == '[') {
      if (line.back() != ']') throw bad("a section header without ']'");
      // Upper case makes section names match in any case. The two bracket tests guarantee at least
      // two characters, so size - 2 cannot wrap.
      section = UpperCase(line.substr(1, line.size() - 2));
      if (section == "COLORCHART INFO") haveInfo = true;
      else if (section == "COLORS") haveColours = true;
      continue;
    }
    const auto eq = line.find('=');
    if (eq == std::string_view::npos) throw bad("a line without '='");
    const std::string key(Trim(line.substr(0, eq)));
    const std::string_view value = line.substr(eq + 1);
    if (section == "COLORCHART INFO") {
      if (SameText(key, "ChartName")) {
        // A repeated ChartName replaces the earlier one, whereas repeated colour names are kept as
        // separate entries.
        out.ChartName = std::string(value);
        haveName = true;
      }
    } else if (section == "COLORS") {
      double v[3];
      std::size_t start = 0;
      for (int i = 0; i < 3; ++i) {
        // The third value takes the rest of the line, so "10,20,30,40" leaves "30,40" and is
        // refused by the comma test below; "50,10" already fails at its second value.
        const auto comma = i < 2 ? value.find(',', start) : value.size();
        if (comma == std::string_view::npos) throw bad("\"" + key + "\" has fewer than three values");
        const auto f = ParseFloat(value.substr(start, comma - start));
        if (!f || value.substr(start, comma - start).find(',') != std::string_view::npos)
          throw bad("\"" + key + "\" has a value that is not a number");
        v[i] = *f;
        start = comma + 1;
      }
      if (key.empty()) throw bad("a colour without a name");
      out.Colours.push_back({key, {v[0], v[1], v[2]}});
    }
    if (end == text.size()) break;
  }
  // Checked after the whole text, so the sections may come in either order.
  if (!haveInfo) throw Error("The colour list " + path + " is damaged: no [ColorChart Info] section.");
  if (!haveName) throw Error("The colour list " + path + " is damaged: no ChartName.");
  if (!haveColours || out.Colours.empty()) throw Error("The colour list " + path + " is damaged: no colours.");
  return out;
}

ChartList ReadChartList(const std::string& path) {
  std::string text;
  if (!ReadRegularFile(path, text)) throw IoError("Cannot read the colour list " + path);
  return ParseChartList(text, path);
}

}  // namespace kr
