// The calibration and test-print operations of the settings dialog's "Test
// Page" and "Print Profile" buttons and its Advanced menu: each composes its
// sheet, asks its questions through a Prompts service and prints through the
// plug-in's bitmap and swatch job drivers in the ink-code colour mode.
//
// No Qt here: the hosts plug in the profile wizard and the clipboard.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/bitmap.h"
#include "profiles/request_record.h"

namespace kr {

class Plugin;
class Prompts;
enum class MessageKind;

enum class CalibrationOp {
  TestPage, LinearCurveTest, SingleRamp,
  ColorPatches, ColorPatches5, ColorPatches6,
  PrimaryCmyk, PrimaryCmykOrGr, PrimaryCmykOrGrRdBl,
  PrintProfile, CustomProfilePart1, CustomProfilePart2,
  PrintSwatches, PrintSavedPatches, CalcInkMixture,
};

struct CalibrationOpInfo {
  CalibrationOp Op;
  const char* Command;  // the command-line name, "test-page"
  const char* Caption;  // the menu text, "Test Page"
};
// Every operation, in menu order.
std::span<const CalibrationOpInfo> CalibrationOps();
// The operation of a command-line name; nullptr when there is none.
const CalibrationOpInfo* FindCalibrationOp(const std::string& command);

struct CalibrationHooks {
  // The profile wizard over the prefilled request record: true when the
  // operator accepted (the record then holds the answers). Empty: the
  // operations that need it say so and stop.
  std::function<bool(ProfileRequest&)> ProfileWizard;
  // Put a sheet (a 32-bit ink-code bitmap) or a text on the clipboard; false
  // when there is no clipboard. Empty: no clipboard.
  std::function<bool(const KRBitmap&)> CopyImage;
  std::function<bool(const std::string&)> CopyText;
  // Refreshes the settings dialog before a print: with `read` the controls
  // are read into the settings first, then the controls are filled from
  // them. Its errors are ignored. Empty: nothing to refresh.
  std::function<void(bool read)> SyncControls;
  // Called with each sheet just before it prints: an ink-code sheet alone,
  // or a swatch sheet's images A and B. For saving or showing what printed.
  std::function<void(const KRBitmap& sheet, const KRBitmap* imageB)> SheetReady;
  // The time shown on the test page (default: now).
  std::function<std::time_t()> Now;
};

enum class CalibrationOutcome { Done, Cancelled, Failed };

struct CalibrationResult {
  CalibrationOutcome Outcome = CalibrationOutcome::Cancelled;
  std::string Message;             // what went wrong (Failed), or what was done
  std::vector<std::string> Files;  // files written
};

// Settings (registry key "software\KestraneRip", empty by default): the
// maker's address line printed after "Send to: Kestrane Corporation Ltd.".
inline constexpr const char* kMakerAddressValue = "MakerAddressLine";

inline constexpr const char* kReadyToPrintText = "Ready to Print Profile Sheet?\n\nMake sure your printer is ready.";
inline constexpr const char* kNoWizardText = "The profile wizard is not available here.";

// One operator's run of operations (the life of one settings dialog: it
// remembers the last ".BIN" and profile chosen).
class CalibrationSession {
 public:
  CalibrationSession(Plugin& plugin, Prompts& prompts, CalibrationHooks hooks = {});

  // Runs one operation to its end. Failures are shown through the prompts and
  // returned; nothing throws.
  CalibrationResult Run(CalibrationOp op);

  // The file name of the last ".BIN" chosen (shown on the patch sheets).
  std::string LastBinName;
  // The last file of the profile open dialog.
  std::string LastProfileFile;

 private:
  struct Print;
  CalibrationResult TestSheet(CalibrationOp op);
  CalibrationResult ColourPatches(int kind);
  CalibrationResult PrimaryCombinations(const std::string& name);
  CalibrationResult PrintProfile();
  CalibrationResult CustomPart1();
  CalibrationResult CustomPart2();
  CalibrationResult PrintSwatches();
  CalibrationResult PrintSavedPatches();
  CalibrationResult CalcInkMixture();

  bool Confirm(const std::string& text);
  void Sync(bool read = false);
  void Show(const std::string& text, MessageKind kind);
  bool RunWizard(ProfileRequest& r, CalibrationResult& out);
  ProfileRequest PrefilledRequest() const;
  bool PrintInkSheet(const KRBitmap& sheet, const std::string& doc, const std::string& job, double gamma,
                     const std::string* profile, std::string& why);
  void CopySheet(const KRBitmap& sheet, CalibrationResult& out);
  std::vector<std::string> SenderLines(bool joined) const;
  std::string MakerAddress() const;

  Plugin& P_;
  Prompts& Q_;
  CalibrationHooks H_;
};

// --- Pieces of the operations, for tests and the command line -------------

// The gamma typed into a box: 0 (the profile's own curves) or 0 < g <= 10.
// Throws ConvertError with a message otherwise.
double ParseGamma(const std::string& text);

// The ink code of an "Enter the Ink Combo (A->F)" answer: A 14, B 7, C 21,
// D 25, E 41, F 35 by first letter (any case), else an integer 0..255, empty
// 0; nothing when the text is neither.
std::optional<int> InkComboCode(const std::string& text);

// The listing lines of the "CMYKOrGrRdBl" sheet, one per entry.
std::vector<std::string> PrimaryCombinationListing();

// The 3101-byte profile data file: request record, then settings block.
inline constexpr std::size_t kProfileDataSize = 3101;
// "ROLAND_CJ70" + eight upper-case hexadecimal digits of the cache checksum
// of the bytes + ".tmp".
std::string ProfileDataFileName(std::span<const std::uint8_t> data);

}  // namespace kr
