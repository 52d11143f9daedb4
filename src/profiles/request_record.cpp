/*
 * Reads and writes the fixed-size order record slot by slot, turns it into summary text, and keeps
 * the wizard's remembered answers in an INI file. Get and Set turn a field number into a byte
 * offset; Get converts old encodings on the way out, Set cuts the text on the way in, and
 * RequestSummary builds on Get. The built-in lists stand in only where the INI file has no count
 * for a list. Saving builds the INI text from nothing and replaces the whole file.
 */
#include "profiles/request_record.h"

#include <algorithm>
#include <cctype>

#include "base/errors.h"
#include "base/ini_file.h"
#include "base/short_string.h"
#include "platform/registry.h"

namespace kr {

namespace {

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Judges by the lead byte and the number of continuation bytes; C0, C1, F5 and above cannot start
// a character.
bool ValidUtf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t n;
    if (c < 0x80) n = 0;
    else if (c >= 0xC2 && c <= 0xDF) n = 1;
    else if ((c >> 4) == 0xE) n = 2;
    else if (c >= 0xF0 && c <= 0xF4) n = 3;
    else return false;
    // Keeps s[i + k] below in range: with a lead byte E2 at index 2 of a 3-byte text, n is 2 and 2
    // + 2 >= 3, so the text is refused.
    if (i + n >= s.size() && n > 0) return false;  // a character cut off at the end
    for (std::size_t k = 1; k <= n; ++k)
      if (!IsContinuation(static_cast<unsigned char>(s[i + k]))) return false;
    i += n + 1;
  }
  return true;
}

// Latin-1 codes equal the first 256 Unicode code points, so each byte from 80 (hex) up becomes
// two: E9 gives C0 | 3 = C3 and 80 | 29 = A9.
std::string Latin1ToUtf8(std::string_view s) {
  std::string out;
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      out += ch;
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// Cuts to `maxChars` characters (code points).
std::string CutChars(const std::string& s, std::size_t maxChars) {
  std::size_t i = 0, chars = 0;
  while (i < s.size() && chars < maxChars) {
    ++i;
    while (i < s.size() && IsContinuation(static_cast<unsigned char>(s[i]))) ++i;
    ++chars;
  }
  return s.substr(0, i);
}

std::string Upper(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Indexed by RequestField, so the order must follow the enum; nullptr leaves the ink set name out.
// Each label has 14 characters, which with the tab leaves 40 of the 55 for the field, as many as a
// slot can hold.
constexpr const char* kSummaryLabels[kRequestSlotCount] = {
    "Name          ", "Contact       ", "Address       ", "Address       ", "City,Zip      ",
    "Phone         ", "Fax           ", "Email         ", "Printer       ", "PrnType       ",
    "Resolution    ", "InkType       ", nullptr,          "MediaType     ", "InkMaker      ",
    "InkBrand      ", "InkCode       ", "MediaMaker    ", "MediaDesc     ", "MediaBrand    ",
    "MediaCode     "};

constexpr const char* kDetailKeys[8] = {"BusinessName", "Contact", "StreetAddress", "CityState",
                                        "CountryZip",   "Phone",   "Fax",           "Email"};
constexpr const char* kSection = "InkSets";

std::string OneLine(std::string s) {
  std::replace(s.begin(), s.end(), '\r', ' ');
  std::replace(s.begin(), s.end(), '\n', ' ');
  return s;
}

// No count means the list was not stored and gives the defaults, while a count of 0 gives an empty
// list. The clamp bounds the loop when the file holds a negative or huge count, and a missing item
// is skipped, not added as an empty text.
std::vector<std::string> ReadList(const IniFile& ini, const std::string& name, const std::vector<std::string>& def) {
  if (!ini.ValueExists(kSection, name + ".Count")) return def;
  const int n = std::clamp(ini.ReadInteger(kSection, name + ".Count", 0), 0, 10000);
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) {
    const std::string key = name + ".Item" + std::to_string(i);
    if (ini.ValueExists(kSection, key)) out.push_back(ini.ReadString(kSection, key, ""));
  }
  return out;
}

void WriteList(IniFile& ini, const std::string& name, const std::vector<std::string>& list) {
  ini.WriteInteger(kSection, name + ".Count", static_cast<std::int32_t>(list.size()));
  for (std::size_t i = 0; i < list.size(); ++i)
    ini.WriteString(kSection, name + ".Item" + std::to_string(i), OneLine(list[i]));
}

}  // namespace

std::string CutUtf8(std::string_view text, std::size_t maxBytes) {
  if (text.size() <= maxBytes) return std::string(text);
  // text[n] is the first byte dropped; while it is a continuation byte, the cut lies inside a
  // character and moves back. With a limit of 40 and a two-byte character at bytes 39 and 40, n
  // goes from 40 to 39.
  std::size_t n = maxBytes;
  while (n > 0 && IsContinuation(static_cast<unsigned char>(text[n]))) --n;
  return std::string(text.substr(0, n));
}

ProfileRequest ProfileRequest::FromBytes(std::span<const std::uint8_t> bytes) {
  // The copy below fills a fixed array, so a longer input would run past its end.
  if (bytes.size() != kRequestRecordSize) throw Error("The profile request record is damaged.");
  ProfileRequest r;
  std::copy(bytes.begin(), bytes.end(), r.Bytes.begin());
  return r;
}

// Latin-1 text grows when converted, so the result can reach 80 bytes although a slot holds 40.
std::string ProfileRequest::Get(RequestField f) const {
  const std::string s = ReadShortString(Bytes.data() + kRequestSlotSize * static_cast<std::size_t>(f), kRequestTextBytes);
  return ValidUtf8(s) ? s : Latin1ToUtf8(s);
}

void ProfileRequest::Set(RequestField f, std::string_view text) {
  WriteShortString(Bytes.data() + kRequestSlotSize * static_cast<std::size_t>(f), CutUtf8(text, kRequestTextBytes),
                   kRequestTextBytes);
}

std::optional<std::string> RequestSummary(const ProfileRequest& r) {
  if (r.Get(RequestField::BusinessName).empty() || r.Get(RequestField::Email).empty()) return std::nullopt;
  std::string out;
  for (std::size_t i = 0; i < kRequestSlotCount; ++i) {
    if (!kSummaryLabels[i]) continue;
    if (!out.empty()) out += '\n';
    out += CutChars(std::string(kSummaryLabels[i]) + "\t" + r.Get(static_cast<RequestField>(i)), 55);
  }
  return out;
}

const std::vector<std::string>& RequestInkTypes() {
  static const std::vector<std::string> v{"Custom", "Pigment", "Dye", "Resin", "Toner"};
  return v;
}
const std::vector<std::string>& RequestMediaTypes() {
  static const std::vector<std::string> v{"GLOSS", "SEMIGLOSS", "MATTE"};
  return v;
}
const std::vector<std::string>& DefaultMediaDescriptions() {
  static const std::vector<std::string> v{
      "Acrylic",       "Banner",        "Canvas",           "Cloth",         "Cotton",       "Foam",
      "Paper - Gloss", "Paper - Hi-Gloss", "Paper - Matte", "Paper - Semi-Gloss", "Polyester", "Silk",
      "Tarpaulin",     "Vinyl - Clear", "Vinyl - Gloss",    "Vinyl - Matte", "Wet Strength Bond"};
  return v;
}
const std::vector<std::string>& DefaultPrinterModels() {
  static const std::vector<std::string> v{
      "ACCUPLOT 3800", "ENCAD NOVAJET 700", "EPSON STYLUS PRO 9000/9500 ", "HP DESIGNJET 5000",
      "MIMAKI JV4 ",   "ROLAND CJ70",       "ROLAND FJ52",                 "ZBE CHROMIRA "};
  return v;
}

// Compares upper-cased copies, so an entry already there keeps its spelling: adding "SILK" to
// "vinyl", "Silk" gives "Silk", "vinyl" and returns 0. The index is looked up after the sort
// because sorting moves entries.
std::size_t AddToSortedList(std::vector<std::string>& list, const std::string& text) {
  const std::string key = Upper(text);
  if (std::none_of(list.begin(), list.end(), [&](const std::string& s) { return Upper(s) == key; }))
    list.push_back(text);
  std::stable_sort(list.begin(), list.end(), [](const std::string& a, const std::string& b) { return Upper(a) < Upper(b); });
  return static_cast<std::size_t>(
      std::find_if(list.begin(), list.end(), [&](const std::string& s) { return Upper(s) == key; }) - list.begin());
}

std::string ProfileWizardFile() { return PrivateProfilePath("profilewiz.ini"); }

ProfileWizardAnswers LoadProfileWizardAnswers(const std::string& path) {
  const IniFile ini(path);
  ProfileWizardAnswers a;
  for (std::size_t i = 0; i < 8; ++i) a.Details[i] = ini.ReadString(kSection, kDetailKeys[i], "");
  a.PrinterModels = ReadList(ini, "PrinterModels", DefaultPrinterModels());
  a.InkMakers = ReadList(ini, "InkMakers", {});
  a.InkTypes = ReadList(ini, "InkTypes", RequestInkTypes());
  a.MediaDescriptions = ReadList(ini, "MediaDescriptions", DefaultMediaDescriptions());
  a.MediaMakers = ReadList(ini, "MediaMakers", {});
  a.MediaTypes = ReadList(ini, "MediaTypes", RequestMediaTypes());
  return a;
}

void SaveProfileWizardAnswers(const ProfileWizardAnswers& a, const std::string& path) {
  // Starting from empty text drops the items a longer earlier list left behind, and with them
  // whatever else the file held.
  IniFile ini = IniFile::FromText("", path);
  for (std::size_t i = 0; i < 8; ++i) ini.WriteString(kSection, kDetailKeys[i], OneLine(a.Details[i]));
  WriteList(ini, "PrinterModels", a.PrinterModels);
  WriteList(ini, "InkMakers", a.InkMakers);
  WriteList(ini, "InkTypes", a.InkTypes);
  WriteList(ini, "MediaDescriptions", a.MediaDescriptions);
  WriteList(ini, "MediaMakers", a.MediaMakers);
  WriteList(ini, "MediaTypes", a.MediaTypes);
  WriteFileAtomically(path, ini.Text(), 0600);
}

}  // namespace kr
