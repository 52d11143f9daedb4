/*
 * Carries out the printer calibration operations: questions go through Prompts, a ramp, patch or
 * swatch sheet is built and printed on the Plugin, and the outcome comes back with the files
 * written. Run picks the method for an operation and turns exceptions into a shown error and a
 * Failed result. Single-image sheets go through PrintInkSheet, two-image swatch sheets straight to
 * PrintSwatchJob, with a profile name swapped into the settings for the print where needed.
 * LastProfileFile and LastBinName carry choices from one operation to the next, and Custom Profile
 * Part 2 needs the data file Part 1 wrote.
 */
#include "calibration/calibration_ops.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <iomanip>
#include <locale>
#include <memory>
#include <sstream>

#include "base/errors.h"
#include "base/ini_file.h"
#include "base/numeric.h"
#include "base/text_list.h"
#include "base/tick_clock.h"
#include "calibration/builtin_swatches.h"
#include "calibration/ink_bitmap_file.h"
#include "graphics/calibration_sheets.h"
#include "graphics/request_block.h"
#include "graphics/swatch_sheets.h"
#include "job/plugin_instance.h"
#include "platform/folders.h"
#include "platform/prompts.h"
#include "profiles/upload_message.h"
#include "records/job_status.h"
#include "separation/ink_codes.h"
#include "separation/ink_tables.h"

namespace kr {
namespace {

namespace fs = std::filesystem;

// Each row holds the operation, the command that FindCalibrationOp compares exactly, and the
// caption. Changing a command string changes what RunCalibrationCommand accepts.
constexpr CalibrationOpInfo kOps[] = {
    {CalibrationOp::TestPage, "test-page", "Test Page"},
    {CalibrationOp::LinearCurveTest, "linear-curve-test", "Linear Curve Test"},
    {CalibrationOp::SingleRamp, "single-ramp", "Single Ramp"},
    {CalibrationOp::ColorPatches, "color-patches", "Color Patches"},
    {CalibrationOp::ColorPatches5, "color-patches-5x5x5", "Color Patches (5x5x5)"},
    {CalibrationOp::ColorPatches6, "color-patches-6x6x6", "Color Patches (6x6x6)"},
    {CalibrationOp::PrimaryCmyk, "primary-cmyk", "CMYK"},
    {CalibrationOp::PrimaryCmykOrGr, "primary-cmykorgr", "CMYKOrGr"},
    {CalibrationOp::PrimaryCmykOrGrRdBl, "primary-cmykorgrrdbl", "CMYKOrGrRdBl"},
    {CalibrationOp::PrintProfile, "print-profile", "Print Profile"},
    {CalibrationOp::CustomProfilePart1, "custom-profile-1", "Custom Profile (Part 1.)"},
    {CalibrationOp::CustomProfilePart2, "custom-profile-2", "Custom Profile (Part 2.)"},
    {CalibrationOp::PrintSwatches, "print-swatches", "Print Swatches"},
    {CalibrationOp::PrintSavedPatches, "print-saved-patches", "Print Saved Patches"},
    {CalibrationOp::CalcInkMixture, "calc-ink-mixture", "Calc Ink Mixture"},
};

constexpr const char* kProfileFilter =
    "KestraneRIP Profiles (*.icc)|*.icc|KestraneRIP Profiles Info (*.ini)|*.ini|All Files (*.*)|*.*";
constexpr const char* kSendTo = "Send to: Kestrane Corporation Ltd.";
constexpr const char* kTestPageDoc = "Test Page";
constexpr const char* kTestPageJob = "KestraneRip Test Page";
constexpr const char* kProfileDoc = "Custom Profile";
constexpr const char* kProfileJob = "KestraneRip ProfileSheet";

std::string FileNameOf(const std::string& path) { return path.empty() ? std::string() : fs::path(path).filename().string(); }

// Counts UTF-8 characters (continuation bytes are not counted).
std::size_t CharCount(const std::string& s) {
  return static_cast<std::size_t>(std::count_if(s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Cuts to `n` characters, or pads with spaces to exactly `n` when `pad`.
std::string Cell(const std::string& text, std::size_t n, bool pad) {
  std::size_t chars = 0, i = 0;
  for (; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      // Stops at the first byte of character n + 1, not after n bytes, so the last character kept
      // still has all its continuation bytes and the cut never splits a UTF-8 sequence.
      if (chars == n) break;
      ++chars;
    }
  }
  std::string out = text.substr(0, i);
  if (pad && CharCount(out) < n) out.append(n - CharCount(out), ' ');
  return out;
}

// The ten code pairs of the request block: left field, right field (none).
struct CodePair {
  const char* LeftCode;
  RequestField Left;
  const char* RightCode;
  RequestField Right;
  bool HasRight;
};
// The order here is the order of the printed rows. The A2 row has no right cell; its InkCode is
// only a filler that HasRight = false keeps from being read.
constexpr CodePair kCodePairs[10] = {
    {"PM:", RequestField::PrinterModel, "IT:", RequestField::InkType, true},
    {"PT:", RequestField::PrinterType, "MT:", RequestField::MediaType, true},
    {"BN:", RequestField::BusinessName, "IM:", RequestField::InkMaker, true},
    {"CN:", RequestField::Contact, "IB:", RequestField::InkBrand, true},
    {"A1:", RequestField::StreetAddress, "IC:", RequestField::InkCode, true},
    {"A2:", RequestField::CityState, "", RequestField::InkCode, false},
    {"CY:", RequestField::CountryZip, "MM:", RequestField::MediaMaker, true},
    {"PH:", RequestField::Phone, "MD:", RequestField::MediaDescription, true},
    {"FX:", RequestField::Fax, "MB:", RequestField::MediaBrand, true},
    {"EM:", RequestField::Email, "MC:", RequestField::MediaCode, true},
};

std::vector<std::pair<std::string, std::string>> CodeCells(const ProfileRequest& r) {
  std::vector<std::pair<std::string, std::string>> out;
  // The code takes three of the 43 characters, which leaves 40 for the value. Cells stay unpadded
  // here because PrintProfile draws them in separate columns; TwoColumnLines pads them itself.
  for (const CodePair& c : kCodePairs)
    out.emplace_back(Cell(c.LeftCode + r.Get(c.Left), 43, false),
                     c.HasRight ? Cell(c.RightCode + r.Get(c.Right), 43, false) : std::string());
  return out;
}

// The ten two-column lines of the text sheets: each cell exactly 43 characters.
std::vector<std::string> TwoColumnLines(const ProfileRequest& r) {
  std::vector<std::string> out;
  // Both cells are padded, so a line has 86 characters and the right column starts at the 44th,
  // even in the row whose right cell is empty.
  for (const auto& [l, rt] : CodeCells(r)) out.push_back(Cell(l, 43, true) + Cell(rt, 43, true));
  return out;
}

std::string Ucr(const GcrRecord& g) {
  return "ROLAND_CJ70 UCR: " + FormatFixed(g.X1, 2) + "," + FormatFixed(g.Y1, 2) + "," + FormatFixed(g.X2, 2) + "," +
         FormatFixed(g.Y2, 2);
}

std::string ShortDate(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  std::ostringstream o;
  try {
    // std::locale("") throws when the locale named in the environment is not installed; the date
    // then falls back to the classic form instead of stopping the print.
    o.imbue(std::locale(""));
  } catch (const std::exception&) {
    o.imbue(std::locale::classic());
  }
  o << std::put_time(&tm, "%x");
  return o.str();
}

// Accepts CR, LF and CR LF as line ends, taking CR LF as one. Empty lines inside the text are
// kept, while a final line break adds no extra empty line: "a\r\n\nb\n" gives a, an empty line and
// b.
std::vector<std::string> ReadTextLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string cur;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(cur);
      cur.clear();
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      cur.push_back(c);
    }
  }
  if (!cur.empty()) lines.push_back(cur);
  return lines;
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  // Comparing device and inode finds the same file behind different spellings, links or relative
  // paths. A path that does not exist gives false, the usual case for a new output name.
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// A "TempData" value names a file in CacheDir: a bare name only.
bool IsBareFileName(const std::string& name) {
  // CustomPart2 appends this name to the cache folder, so separators and dot names would lead out
  // of it. A zero character is refused because stat would end the path there while the string goes
  // on.
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos && name.find('\\') == std::string::npos;
}

FileDialogOptions Dialog(std::string title, std::string filter, std::string dir) {
  FileDialogOptions o;
  o.Title = std::move(title);
  o.Filter = std::move(filter);
  o.InitialDir = std::move(dir);
  return o;
}

// The profile a print swaps in must fit the settings' profile name.
void CheckProfileName(const std::string& path) {
  // A short string holds at most 255 bytes and its Assign cuts longer text silently, so without
  // this check the print would go on with a shortened path. The limit counts bytes, not
  // characters.
  if (path.size() > 255)
    throw Error("The profile's path is longer than 255 characters and cannot be printed with:\n" + path);
}

CalibrationResult Done(std::string message = {}) { return {CalibrationOutcome::Done, std::move(message), {}}; }
CalibrationResult Cancelled() { return {CalibrationOutcome::Cancelled, {}, {}}; }

}  // namespace

std::span<const CalibrationOpInfo> CalibrationOps() { return kOps; }

// The match is exact, including case. The pointer leads into the static table, so it stays valid
// and must not be freed; null means no such command.
const CalibrationOpInfo* FindCalibrationOp(const std::string& command) {
  for (const CalibrationOpInfo& i : kOps)
    if (command == i.Command) return &i;
  return nullptr;
}

// Accepts exactly 0 or a value above 0 up to 10, with either decimal separator: "0,45" gives 0.45.
// Bad text throws a ConvertError, which Run shows to the operator, so callers need no check of
// their own.
double ParseGamma(const std::string& text) {
  const auto g = ParseFloat(text);
  if (!g) throw ConvertError("'" + text + "' is not a valid floating point value");
  if (*g == 0) return 0;
  if (!(*g > 0 && *g <= 10))
    throw ConvertError("A gamma of " + std::string(Trim(text)) +
                       " cannot be used: enter 0 for the profile's own curves, or a value above 0 up to 10.");
  return *g;
}

// Only the first character decides when it is a letter from A to F, so "b2" gives 7 and "FF" gives
// 35, not a hexadecimal number. Other text must be a number from 0 to 255, where "$1F" gives 31.
// Empty text gives 0, and anything else gives nothing.
std::optional<int> InkComboCode(const std::string& text) {
  const std::string t = UpperCase(Trim(text));
  if (t.empty()) return 0;
  static constexpr std::pair<char, int> kLetters[] = {{'A', 14}, {'B', 7}, {'C', 21}, {'D', 25}, {'E', 41}, {'F', 35}};
  for (const auto& [letter, code] : kLetters)
    if (t[0] == letter) return code;
  const auto v = ParseInt(t);
  if (!v || *v < 0 || *v > 255) return std::nullopt;
  return *v;
}

// Walks the ink masks in rising order and takes one table entry for each mask with at most three
// bits: 1 + 8 + 28 + 56 = 93 of them. The pairing relies on the table having that same order; at()
// throws if it is too short. Mask 3 is listed as "KC".
std::vector<std::string> PrimaryCombinationListing() {
  static constexpr const char* kLetters[8] = {"K", "C", "M", "Y", "O", "G", "R", "B"};
  const std::vector<InkCodePixel> table = PrimaryCombinationTable("CMYKOrGrRdBl");
  std::vector<std::string> out;
  std::size_t n = 0;
  for (int i = 0; i < 256; ++i) {
    if (__builtin_popcount(static_cast<unsigned>(i)) > 3) continue;
    std::string letters;
    for (int b = 0; b < 8; ++b)
      if (i & (1 << b)) letters += kLetters[b];
    letters += "\t\t";
    const InkCodePixel& e = table.at(n++);
    std::string line = FormatC("%d  %s %d,%d,%d [%d]", i, letters.c_str(), e[0], e[1], e[2], e[3]);
    // The test for 64 comes first because 64 is subtracted for the index, and a smaller code would
    // give a negative one. 0xC0 selects the masks that contain R or B.
    if (e[3] >= 64 && (i & 0xC0)) line += FormatC(" =%d -extra", SpotMaskTable[static_cast<std::size_t>(e[3] - 64)]);
    out.push_back(line);
  }
  return out;
}

// The name ends in a key computed over the data bytes, written as eight hexadecimal digits. Part 1
// prints the name on its sheet, and Part 2 finds the file again through the TempData value.
std::string ProfileDataFileName(std::span<const std::uint8_t> data) {
  return FormatC("ROLAND_CJ70%08X.tmp", InkTableCacheKey(data.data(), data.size(), 0));
}

// --- The session -----------------------------------------------------------

CalibrationSession::CalibrationSession(Plugin& plugin, Prompts& prompts, CalibrationHooks hooks)
    : P_(plugin), Q_(prompts), H_(std::move(hooks)) {}

bool CalibrationSession::Confirm(const std::string& text) {
  // The default is No and only an explicit Yes counts, so a dialog closed in some other way does
  // not start a print.
  return Q_.Message(text, MessageKind::Confirmation, Buttons::YesNo, Answer::No) == Answer::Yes;
}

void CalibrationSession::Show(const std::string& text, MessageKind kind) {
  Q_.Message(text, kind, Buttons::Ok, Answer::Ok);
}

void CalibrationSession::Sync(bool read) {
  try {
    // The hook and the status reset share one try, so a hook that throws also skips the reset.
    if (H_.SyncControls) H_.SyncControls(read);
    ResetJobStatus(P_.Job, P_.Settings, TickCount());
  } catch (const std::exception&) {
    // Refreshing the dialog before a print never stops it.
  }
}

std::string CalibrationSession::MakerAddress() const {
  return P_.Registry().ReadString(kRegistryKey, kMakerAddressValue).value_or("");
}

std::vector<std::string> CalibrationSession::SenderLines(bool joined) const {
  const std::string address = MakerAddress();
  // The joined form is a single line, which the swatch headings take as element 0; the other form
  // has two lines, the second empty when no address is stored.
  if (joined) return {address.empty() ? std::string(kSendTo) : std::string(kSendTo) + "  " + address};
  return {kSendTo, address};
}

ProfileRequest CalibrationSession::PrefilledRequest() const {
  ProfileRequest r;
  r.Set(RequestField::Resolution, "CUSTOM");
  r.Set(RequestField::InkSetName, InkSetName(P_.Settings.InkSet));
  r.Set(RequestField::PrinterType, "ROLAND_CJ70");
  r.Set(RequestField::PrinterModel, "Roland CJ70 Series Driver V1.0");
  return r;
}

bool CalibrationSession::RunWizard(ProfileRequest& r, CalibrationResult& out) {
  if (!H_.ProfileWizard) {
    Show(kNoWizardText, MessageKind::Warning);
    out = {CalibrationOutcome::Failed, kNoWizardText, {}};
    return false;
  }
  // The wizard edits a copy, so a cancelled wizard leaves r as it was. On a false return, out
  // already holds the result the caller has to pass on.
  ProfileRequest answers = r;
  if (!H_.ProfileWizard(answers)) {
    out = Cancelled();
    return false;
  }
  r = answers;
  return true;
}

// Prints one sheet and returns false with the reason in why when that fails. A null profile prints
// with the profile already in the settings; a pointer to an empty string is different, as it
// clears the profile name for this print. Showing the failure is left to the caller.
bool CalibrationSession::PrintInkSheet(const KRBitmap& sheet, const std::string& doc, const std::string& job,
                                       double gamma, const std::string* profile, std::string& why) {
  // Checked before the hook runs or the settings change, so an overlong path leaves nothing to
  // undo.
  if (profile) CheckProfileName(*profile);
  if (H_.SheetReady) H_.SheetReady(sheet, nullptr);
  // A failed print puts the whole block back. After a good one only ProfileName is restored, so
  // other changes the job made to the settings stay.
  const SettingsBlock before = P_.Settings;
  if (profile) P_.Settings.ProfileName.Assign(*profile);
  bool failed = false;
  // Cleared first so that a message from an earlier job cannot be given as the reason for this
  // failure.
  P_.LastError.clear();
  try {
    // The returned flag is true on failure, not on success.
    failed = P_.PrintBitmapJob(sheet.Bits, sheet.Width, sheet.Height, sheet.Stride, 100, 100, 5, job, doc, gamma);
  } catch (const std::exception& e) {
    failed = true;
    why = e.what();
  }
  if (failed) {
    P_.Settings = before;
    // An exception's text comes first, then the message the job left in LastError, then a fixed
    // sentence, so the operator is never shown an empty reason.
    if (why.empty()) why = P_.LastError.empty() ? "The print job did not complete." : P_.LastError;
    return false;
  }
  P_.Settings.ProfileName = before.ProfileName;
  return true;
}

// A missing hook, a false return and an exception all end in the same added line. The outcome is
// left alone, because the sheet has been printed by the time this is called.
void CalibrationSession::CopySheet(const KRBitmap& sheet, CalibrationResult& out) {
  try {
    if (H_.CopyImage && H_.CopyImage(sheet)) return;
  } catch (const std::exception&) {
    // A clipboard that fails is no clipboard; the print and its files stand.
  }
  out.Message += (out.Message.empty() ? "" : "\n") + std::string("No clipboard: the sheet was not copied.");
}

CalibrationResult CalibrationSession::Run(CalibrationOp op) {
  try {
    switch (op) {
      case CalibrationOp::TestPage:
      case CalibrationOp::LinearCurveTest:
      case CalibrationOp::SingleRamp: return TestSheet(op);
      case CalibrationOp::ColorPatches: return ColourPatches(0);
      case CalibrationOp::ColorPatches5: return ColourPatches(10);
      case CalibrationOp::ColorPatches6: return ColourPatches(20);
      case CalibrationOp::PrimaryCmyk: return PrimaryCombinations("CMYK");
      case CalibrationOp::PrimaryCmykOrGr: return PrimaryCombinations("CMYKOrGr");
      case CalibrationOp::PrimaryCmykOrGrRdBl: return PrimaryCombinations("CMYKOrGrRdBl");
      case CalibrationOp::PrintProfile: return PrintProfile();
      case CalibrationOp::CustomProfilePart1: return CustomPart1();
      case CalibrationOp::CustomProfilePart2: return CustomPart2();
      case CalibrationOp::PrintSwatches: return PrintSwatches();
      case CalibrationOp::PrintSavedPatches: return PrintSavedPatches();
      case CalibrationOp::CalcInkMixture: return CalcInkMixture();
    }
    return Cancelled();
  } catch (const std::exception& e) {
    Show(e.what(), MessageKind::Error);
    return {CalibrationOutcome::Failed, e.what(), {}};
  }
}

// A print that failed: said to the operator and returned.
static CalibrationResult PrintFailed(Prompts& q, const std::string& why) {
  // The message is shown here, so callers must return this result and not throw as well; an
  // exception would make Run show a second error for the same failure.
  const std::string text = "The sheet was not printed.\n" + why;
  q.Message(text, MessageKind::Error, Buttons::Ok, Answer::Ok);
  return {CalibrationOutcome::Failed, text, {}};
}

CalibrationResult CalibrationSession::TestSheet(CalibrationOp op) {
  const char* question = op == CalibrationOp::TestPage          ? "Print test page?"
                         : op == CalibrationOp::LinearCurveTest ? "Print Linear Curve test page?"
                                                                : "Print Single Gray Ramp?";
  if (!Confirm(question)) return Cancelled();
  Sync(true);
  SheetBitmap sheet;
  if (op == CalibrationOp::SingleRamp) {
    sheet = SingleRampSheet(6);
  } else {
    const std::time_t now = H_.Now ? H_.Now() : std::time(nullptr);
    const std::vector<std::string> header = {"KESTRANERIP Test File", " ", "Created: " + ShortDate(now)};
    sheet = RampSheet(header, op == CalibrationOp::TestPage ? 2 : 6, 4);
  }
  // Only the top 60 % of the sheet is printed.
  KRBitmap cut = *sheet;
  // Only the copy gets the smaller height. Multiplying before dividing keeps the integer result
  // close: 1005 rows give 603, while dividing first would give 600.
  cut.Height = sheet->Height * 60 / 100;
  std::string why;
  if (!PrintInkSheet(cut, kTestPageDoc, kTestPageJob, op == CalibrationOp::TestPage ? 0.45 : 0, nullptr, why))
    return PrintFailed(Q_, why);
  return Done();
}

// Prints colour patches with either a chosen profile or a typed gamma. A chosen file leaves gamma
// at 0; a cancelled file dialog does not stop the operation but leads to the gamma question, and
// cancelling that one does. The ink combination is asked after the print confirmation, and nothing
// is printed until it is valid.
CalibrationResult CalibrationSession::ColourPatches(int kind) {
  RegistryStore reg = P_.Registry();
  const FileDialogOptions open = Dialog("Select Profile File", kProfileFilter, SystemFolder(reg, "CacheDir"));
  double gamma = 0;
  std::string profile;
  if (auto f = Q_.OpenFile(open)) {
    profile = *f;
    // Kept even if the operation is cancelled later; PrintProfile uses it as the profile to print
    // with.
    LastProfileFile = profile;
  } else {
    const auto g = Q_.Input("Enter Gamma", "Enter the Gamma Value", "0.45");
    if (!g) return Cancelled();
    gamma = ParseGamma(*g);
  }
  Sync();
  if (!Confirm(kReadyToPrintText)) return Cancelled();
  std::vector<std::string> header = {
      " ", "KestraneRIP Custom Profile Sheet2: " + LastBinName, "Gamma: " + FormatFixed(gamma, 3),
      Ucr(P_.Settings.GcrSettings) + FormatC("  Res: %d x %d", P_.Settings.XResolution, P_.Settings.YResolution),
      " "};
  for (const std::string& s : SenderLines(false)) header.push_back(s);
  header.emplace_back(" ");
  const auto combo = Q_.Input("Enter Ink Combination", "Enter the Ink Combo (A->F)", "A");
  if (!combo) return Cancelled();
  const std::string text = UpperCase(*combo);
  const auto code = InkComboCode(text);
  if (!code) return Cancelled();  // not an ink combination: nothing printed
  // Shows both what was typed and the number it became: "a" appears as "InkMask: A #14".
  header.push_back("InkMask: " + text + " #" + std::to_string(*code));
  const SheetBitmap sheet = PatchSheet(header, 6, *code, PatchKindFromNumber(kind));
  std::string why;
  // On the gamma path profile is empty, and passing its address rather than null makes the print
  // run without the profile named in the settings.
  if (!PrintInkSheet(*sheet, kProfileDoc, kProfileJob, gamma, &profile, why)) return PrintFailed(Q_, why);
  CalibrationResult out = Done();
  CopySheet(*sheet, out);
  return out;
}

// Prints the test colours of the named ink set, with the typed entry number passed on to the
// sheet. For the eight-ink set it first offers to save the text listing, so that file exists
// before the print starts.
CalibrationResult CalibrationSession::PrimaryCombinations(const std::string& name) {
  const std::vector<InkCodePixel> table = PrimaryCombinationTable(name);
  const auto answer = Q_.Input("testcolor", "enter test color", "0");
  if (!answer) return Cancelled();
  const auto entry = ParseInt(*answer);
  if (!entry) throw ConvertError("'" + *answer + "' is not a valid integer value");
  Sync();
  if (!Confirm(kReadyToPrintText)) return Cancelled();
  CalibrationResult out = Done();
  if (name == "CMYKOrGrRdBl") {
    RegistryStore reg = P_.Registry();
    FileDialogOptions save{.Title = "Save Ink Combination Listing", .Filter = "Text Files (*.txt)|*.txt",
                           .InitialDir = SystemFolder(reg, "CacheDir"), .FileName = "1.txt", .DefaultExt = "txt"};
    // Cancelling this dialog skips the listing only; the sheet is still printed.
    if (const auto where = Q_.SaveFile(save)) {
      std::string text;
      for (const std::string& l : PrimaryCombinationListing()) text += l + "\r\n";
      WriteFileAtomically(*where, text);
      out.Files.push_back(*where);
    }
  }
  const std::vector<std::string> header = {"Test Colors"};
  // The table's last index is passed, not its size, hence the - 1.
  const SheetBitmap sheet =
      TestColourSheet(header, 6, static_cast<int>(table.size()) - 1, table, *entry);
  std::string why;
  if (!PrintInkSheet(*sheet, kTestPageDoc, kTestPageJob, 1, nullptr, why)) {
    CalibrationResult f = PrintFailed(Q_, why);
    // The listing is already on disk, so the failed result must still name it.
    f.Files = out.Files;
    return f;
  }
  return out;
}

// Prints the built-in swatches with the profile in LastProfileFile, which an earlier operation or
// the command line has set; there is no file dialog here. The sheet is built before the
// confirmation, but the settings change only after it.
CalibrationResult CalibrationSession::PrintProfile() {
  ProfileRequest r = PrefilledRequest();
  CalibrationResult stop;
  if (!RunWizard(r, stop)) return stop;
  SwatchHeadingFacts facts{.ProfileFile = FileNameOf(LastProfileFile),
                           .X1 = P_.Settings.GcrSettings.X1, .Y1 = P_.Settings.GcrSettings.Y1,
                           .X2 = P_.Settings.GcrSettings.X2, .Y2 = P_.Settings.GcrSettings.Y2,
                           .XResolution = P_.Settings.XResolution, .YResolution = P_.Settings.YResolution};
  SwatchSheet sheet = BuildSwatchSheet(BuiltinSwatchLines(), SwatchHeading1(facts, 1), SenderLines(true)[0]);
  // BP names the profile in the settings as they stand before the swap below, while the sheet
  // heading names the profile used for the print.
  std::vector<std::pair<std::string, std::string>> rows = {
      {Cell("BP:" + FileNameOf(P_.Settings.ProfileName.Str()), 43, false),
       Cell("RS:" + r.Get(RequestField::Resolution), 43, false)}};
  for (auto& c : CodeCells(r)) rows.push_back(std::move(c));
  DrawRequestBlock(*sheet.A, rows);
  if (!Confirm(kReadyToPrintText)) return Cancelled();
  CheckProfileName(LastProfileFile);
  if (H_.SheetReady) H_.SheetReady(*sheet.A, sheet.B.get());
  // Follows the rule of PrintInkSheet: everything is restored after a failure, only the profile
  // name after a success. That method takes one image and so cannot be used here.
  const SettingsBlock before = P_.Settings;
  P_.Settings.ProfileName.Assign(LastProfileFile);
  bool failed = false;
  std::string why;
  P_.LastError.clear();
  try {
    // Width, height and stride are taken from A alone, so B must have the same dimensions and row
    // layout.
    failed = P_.PrintSwatchJob(sheet.A->Bits, sheet.B->Bits, sheet.A->Width, sheet.A->Height, sheet.A->Stride, 100, 100,
                               kProfileJob, kProfileDoc);
  } catch (const std::exception& e) {
    failed = true;
    why = e.what();
  }
  if (failed) {
    P_.Settings = before;
    return PrintFailed(Q_, why.empty() ? (P_.LastError.empty() ? "The print job did not complete." : P_.LastError) : why);
  }
  P_.Settings.ProfileName = before.ProfileName;
  return Done();
}

CalibrationResult CalibrationSession::CustomPart1() {
  ProfileRequest r = PrefilledRequest();
  CalibrationResult stop;
  if (!RunWizard(r, stop)) return stop;
  if (!Confirm(kReadyToPrintText)) return Cancelled();
  // The layout is the request record followed directly by the settings block. CustomPart2 reads
  // both back at the same offsets, so the two methods have to change together.
  std::vector<std::uint8_t> data(kProfileDataSize);
  std::copy(r.Bytes.begin(), r.Bytes.end(), data.begin());
  P_.Settings.CopyTo(data.data() + kRequestRecordSize);
  RegistryStore reg = P_.Registry();
  const std::string cache = SystemFolder(reg, "CacheDir");
  const std::string name = ProfileDataFileName(data);
  const std::string path = cache + name;
  if (!ForceDirectories(cache)) throw IoError(cache + ": the folder cannot be created");
  // Written before the print because the sheet names this file in its heading. Mode 0600 gives
  // access to the owner only, as the request holds contact details such as phone and email.
  WriteFileAtomically(path, std::string_view(reinterpret_cast<const char*>(data.data()), data.size()), 0600);
  const SettingsBlock& s = P_.Settings;
  std::vector<std::string> header = {
      " ", "KestraneRIP Custom Profile Sheet: [Part 1.]  ", kSendTo, "       : " + MakerAddress(), " ",
      "Data File: " + name,
      Ucr(s.GcrSettings) + FormatC(" Max: %d Res: %d x %d Ink#%d", s.GcrSettings.MaxInk, s.XResolution, s.YResolution,
                                   s.InkSet),
      " "};
  for (const std::string& l : TwoColumnLines(r)) header.push_back(l);
  header.emplace_back(" ");
  Sync();
  // Ink sets 1 and 3 get six ramps and the others four; RunCalibrationCommand picks the six-ink
  // chart by the same two numbers. Read after Sync, so a change made by the hook counts.
  const int ramps = P_.Settings.InkSet == 1 || P_.Settings.InkSet == 3 ? 6 : 4;
  const SheetBitmap sheet = RampSheet(header, 6, ramps);
  std::string why;
  if (!PrintInkSheet(*sheet, "Custom Profile 1.", kProfileJob, 0.45, nullptr, why)) {
    CalibrationResult f = PrintFailed(Q_, why);
    // The data file stays on disk after a failed print, so it is reported here too.
    f.Files = {path};
    return f;
  }
  CalibrationResult out = Done();
  out.Files.push_back(path);
  CopySheet(*sheet, out);
  return out;
}

// Takes the Part 1 result file, finds the data file it names in the cache folder, prints the
// second sheet with the settings stored there and then writes both inputs into one binary file.
// The checks on the files read come before any change to the settings, so a wrong file leaves the
// plugin as it was.
CalibrationResult CalibrationSession::CustomPart2() {
  RegistryStore reg = P_.Registry();
  const std::string cache = SystemFolder(reg, "CacheDir");
  const auto chosen = Q_.OpenFile(Dialog("Select Profile File", kProfileFilter, cache));
  if (!chosen) return Cancelled();
  std::string resultText;
  if (!ReadRegularFile(*chosen, resultText)) throw IoError(*chosen + ": cannot be read");
  const IniFile result = IniFile::FromText(resultText, *chosen);
  // The odd spelling of the key is what gets looked up, so correcting it here would make files
  // written with it fail.
  if (result.ReadString("Search Info", "Profile_Catagory", "") != "TRC") throw Error("This is not a valid Part1 file!");
  const std::string tempData = std::string(Trim(result.ReadString("Lookup Tables", "TempData", "")));
  if (!IsBareFileName(tempData))
    throw Error("This is not a valid Part1 file!\nIts data file \"" + tempData +
                "\" must be a plain file name in the cache folder.");
  const std::string dataPath = cache + tempData;
  std::string bytes;
  struct stat st {};
  // Tested apart from the read below so that a missing file and an unreadable one give different
  // messages.
  if (::stat(dataPath.c_str(), &st) != 0) throw Error("Unable to Locate Required File:\n" + dataPath);
  if (!ReadRegularFile(dataPath, bytes)) throw IoError(dataPath + ": cannot be read");
  // The fixed offsets used below rely on this exact size; a shorter file would be read past its
  // end.
  if (bytes.size() != kProfileDataSize)
    throw Error(dataPath + ": not a profile data file (it holds " + std::to_string(bytes.size()) + " bytes, not " +
                std::to_string(kProfileDataSize) + ").");
  const auto* raw = reinterpret_cast<const std::uint8_t*>(bytes.data());
  SettingsBlock stored;
  stored.CopyFrom(raw + kRequestRecordSize, static_cast<std::size_t>(kSettingsBlockSize));
  // Checks the stored block before it replaces the present settings, by its driver name and by the
  // size it records for itself.
  if (!HasDriverName(stored) || stored.RecordSize != kSettingsBlockSize)
    throw Error(dataPath + ": its settings are not settings of this driver; nothing was changed.");
  const ProfileRequest r = ProfileRequest::FromBytes(std::span(raw, kRequestRecordSize));

  // The proposed name comes from the data file: "abc.tmp" gives "ProfileInfo_abc.BIN".
  FileDialogOptions save{.Title = "Save Profile Information", .Filter = "Binary Data (*.bin)|*.BIN",
                         .InitialDir = cache,
                         .FileName = "ProfileInfo_" + fs::path(tempData).replace_extension(".BIN").string(),
                         .DefaultExt = "bin"};
  const auto binPath = Q_.SaveFile(save);
  if (!binPath) return Cancelled();
  // Writing the result over one of its own sources would destroy the Part 1 data, so either match
  // is refused before anything changes.
  if (SameFile(*binPath, *chosen) || SameFile(*binPath, dataPath))
    throw Error(*binPath + ": is one of the files read; choose another name for the profile information.");
  LastBinName = FileNameOf(*binPath);

  // Needed for the way back: a declined confirmation, a sheet that cannot be built and a failed
  // print each restore this block. After a successful print the stored settings stay in force,
  // apart from the printer and output file taken over below.
  const SettingsBlock before = P_.Settings;
  // The stored block replaces the settings; where the sheet goes stays the
  // operator's present choice.
  P_.Settings = stored;
  P_.Settings.PrinterIndex = before.PrinterIndex;
  P_.Settings.OutputFileName = before.OutputFileName;
  Sync();
  if (!Confirm(kReadyToPrintText)) {
    P_.Settings = before;
    return Cancelled();
  }
  const SettingsBlock& s = P_.Settings;
  std::vector<std::string> header = {
      " ", "KestraneRIP Custom Profile Sheet2: " + LastBinName,
      Ucr(s.GcrSettings) + FormatC("  Res: %d x %d", s.XResolution, s.YResolution), " "};
  for (const std::string& l : SenderLines(false)) header.push_back(l);
  header.emplace_back(" ");
  for (const std::string& l : TwoColumnLines(r)) header.push_back(l);
  header.emplace_back(" ");
  SheetBitmap sheet;
  try {
    sheet = PatchSheet(header, 6, 0, PatchKind::Grid4);
  } catch (...) {
    // Thrown on after the restore, so Run can still report the error while the operator has the
    // old settings back.
    P_.Settings = before;
    throw;
  }
  std::string why;
  if (!PrintInkSheet(*sheet, kProfileDoc, kProfileJob, 0, &*chosen, why)) {
    // PrintInkSheet has already restored its own copy, but that copy was taken after the stored
    // block went in; only this line brings back the settings from before Part 2.
    P_.Settings = before;
    return PrintFailed(Q_, why);
  }
  CalibrationResult out = Done();
  CopySheet(*sheet, out);

  // The file is the raw data, kProfileDataSize bytes long, followed by the Part 1 text with its
  // line ends changed to CR LF. It is written only after the sheet has printed.
  std::string bin(bytes);
  for (const std::string& l : ReadTextLines(resultText)) bin += l + "\r\n";
  WriteFileAtomically(*binPath, bin, 0600);
  out.Files.push_back(*binPath);
  // AnswerPrompts recognises this question by its opening words to apply the mail answer, so keep
  // the two in step.
  if (Q_.Message("Do you Want to Email this file to Kestrane Corporation Now?", MessageKind::Confirmation, Buttons::YesNo,
                 Answer::No) == Answer::Yes) {
    std::string body;
    for (const std::string& l : header) body += l + "\r\n";
    try {
      const UploadResult u = SendProfileUpload(reg, body, *binPath);
      out.Files.push_back(u.File);
      if (!u.Handed) {
        Show(u.Message, MessageKind::Information);
        out.Message = u.Message;
      }
    } catch (const std::exception& e) {
      // A failed hand-over does not turn the result into a failure: the sheet is printed and the
      // file is written, and the message says where it is.
      const std::string text = std::string(e.what()) + "\nThe file is kept: " + *binPath;
      Show(text, MessageKind::Warning);
      out.Message = text;
    }
  } else {
    const std::string address = reg.ReadString(kRegistryKey, kUploadAddressValue).value_or("");
    Show("You will need to send the file:\n\n" + *binPath + "\n\nto Kestrane Corporation" +
             (address.empty() ? std::string() : " (" + address + ")") + ".",
         MessageKind::Information);
  }
  return out;
}

CalibrationResult CalibrationSession::PrintSwatches() {
  RegistryStore reg = P_.Registry();
  const auto chosen =
      Q_.OpenFile(Dialog("Select Profile File", kProfileFilter, SystemFolder(reg, "ProfileDir")));
  if (!chosen) return Cancelled();
  LastProfileFile = *chosen;
  CheckProfileName(*chosen);
  Sync();
  const std::vector<std::string> lines = ReadProfileSwatches(*chosen);
  if (lines.empty()) throw Error("This profile does not contain any Swatches!");
  const SettingsBlock& s = P_.Settings;
  const SwatchHeadingFacts facts{.ProfileFile = FileNameOf(*chosen), .X1 = s.GcrSettings.X1, .Y1 = s.GcrSettings.Y1,
                                 .X2 = s.GcrSettings.X2, .Y2 = s.GcrSettings.Y2, .XResolution = s.XResolution,
                                 .YResolution = s.YResolution};
  const std::string heading2 = SenderLines(true)[0];
  // Starts as cancelled and turns to done with the first page that prints, so declining every page
  // counts as a cancel. Declining a single page only moves on to the next one.
  CalibrationResult out = Cancelled();
  int page = 1;
  // The page number advances in the loop header, so a declined page keeps its number and later
  // headings stay the same.
  for (std::size_t first = 0; first < lines.size(); first += kSwatchesPerSheet, ++page) {
    // The last page takes what is left: with kSwatchesPerSheet + 1 lines, the second page holds
    // one.
    const std::size_t n = std::min<std::size_t>(kSwatchesPerSheet, lines.size() - first);
    SwatchSheet sheet = BuildSwatchSheet(std::span(lines).subspan(first, n), SwatchHeading1(facts, page), heading2);
    if (!Confirm("Ready to Print Profile Sheet (" + std::to_string(page) +
                 ") ?\n\nMake sure your printer is ready."))
      continue;
    if (H_.SheetReady) H_.SheetReady(*sheet.A, sheet.B.get());
    const SettingsBlock before = P_.Settings;
    P_.Settings.ProfileName.Assign(*chosen);
    bool failed = false;
    std::string why;
    P_.LastError.clear();
    try {
      failed = P_.PrintSwatchJob(sheet.A->Bits, sheet.B->Bits, sheet.A->Width, sheet.A->Height, sheet.A->Stride, 100,
                                 100, kProfileJob, kProfileDoc);
    } catch (const std::exception& e) {
      failed = true;
      why = e.what();
    }
    if (failed) {
      // Ends the whole run: later pages are not offered, and the result is failed even if earlier
      // pages were printed.
      P_.Settings = before;
      return PrintFailed(Q_, why.empty() ? (P_.LastError.empty() ? "The print job did not complete." : P_.LastError)
                                         : why);
    }
    P_.Settings.ProfileName = before.ProfileName;
    out.Outcome = CalibrationOutcome::Done;
  }
  return out;
}

CalibrationResult CalibrationSession::PrintSavedPatches() {
  RegistryStore reg = P_.Registry();
  const auto chosen = Q_.OpenFile(Dialog("Load Ink Image to Print", "Saved Patch File (*.INK)|*.INK", SystemFolder(reg, "CacheDir")));
  if (!chosen) return Cancelled();
  Sync();
  // Read before the confirmation, so a file that cannot be loaded is reported without first asking
  // whether the printer is ready.
  const SheetBitmap sheet(ReadInkBitmapFile(*chosen));
  if (!Confirm(kReadyToPrintText)) return Cancelled();
  std::string why;
  if (!PrintInkSheet(*sheet, kProfileDoc, kProfileJob, 0, nullptr, why)) return PrintFailed(Q_, why);
  return Done();
}

CalibrationResult CalibrationSession::CalcInkMixture() {
  const auto answer = Q_.Input("Calculate Ink Separation", "Enter the Ink Code [ix iy iz [im]  Gamma]", "");
  if (!answer) return Cancelled();
  // The two added zeros stand in for a missing im and gamma: "10 20 30" becomes 10, 20, 30, 0 and
  // gamma 0. With four items the fourth is taken as im, so a gamma needs all five: "10 20 30 0
  // 0.45". Items after the fifth are ignored.
  const std::vector<std::string> items = SplitCommaText(*answer + " 0 0");
  std::vector<std::string> parts;
  for (const std::string& i : items)
    if (!i.empty()) parts.push_back(i);
  // The two zeros are counted, so this stops input with fewer than three items of its own; "10 20"
  // gives four parts and ends as a cancel.
  if (parts.size() <= 4) return Cancelled();
  int v[4] = {};
  for (int i = 0; i < 4; ++i) {
    const auto n = ParseInt(parts[static_cast<std::size_t>(i)]);
    if (!n) throw ConvertError("'" + parts[static_cast<std::size_t>(i)] + "' is not a valid integer value");
    if (*n < 0 || *n > 255)
      throw ConvertError("'" + parts[static_cast<std::size_t>(i)] + "' is not an ink value (0 to 255)");
    v[i] = *n;
  }
  const double gamma = ParseGamma(parts[4]);
  {
    ColourContext cc = P_.Colours();
    // Loads the curves for the settings' profile and this gamma into P_.Transform, which the
    // decoding below reads, so the order of the two calls matters. The block limits the colour
    // context to this step.
    LoadProfileTransform(P_.Transform, cc, P_.Settings.ProfileName.Str(), false, gamma);
  }
  const auto planes = DecodeInkCode(P_.WorkingGcr, P_.Transform.Curves, v[0], v[1], v[2], v[3]);
  // The planes hold inverted amounts, so 255 means no ink: a plane value of 55 is shown as 200.
  // Plane 0 is K and 1 to 3 are C, M and Y, while the text lists K after them.
  auto ink = [&](int p) { return 255 - planes[static_cast<std::size_t>(p)]; };
  const std::string text = FormatC("%d,%d,%d [%d] %sC: %d%sM: %d%sY: %d%sK: %d%sO: %d%sG: %d%sR: %d%sB: %d", v[0], v[1],
                                   v[2], v[3], "\n\n", ink(1), "\n", ink(2), "\n", ink(3), "\n", ink(0), "\n\n", ink(4),
                                   "\n", ink(5), "\n", ink(6), "\n", ink(7));
  CalibrationResult out = Done(text);
  // The note goes only into the returned message; the text shown next is the plain result.
  if (!H_.CopyText || !H_.CopyText(text)) out.Message += "\n(No clipboard: the result was not copied.)";
  Show(text, MessageKind::Information);
  return out;
}

}  // namespace kr
