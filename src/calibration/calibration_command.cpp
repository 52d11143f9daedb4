/*
 * Runs one calibration operation with answers taken from text instead of dialogs.
 * RunCalibrationCommand parses the answers into a map, gives the session an AnswerPrompts that
 * looks its questions up there, and installs hooks that fill the profile request and save the
 * sheet. The prompts collect messages into a report, which comes back with a code for the outcome.
 * The prompts and hooks refer to local variables of that function, so the session must not outlive
 * the call.
 */
#include "calibration/calibration_command.h"

#include <map>
#include <memory>

#include "calibration/builtin_swatches.h"
#include "calibration/calibration_ops.h"
#include "calibration/ink_bitmap_file.h"
#include "graphics/swatch_sheets.h"
#include "job/plugin_instance.h"
#include "platform/prompts.h"
#include "profiles/request_record.h"
#include "profiles/ti2_chart.h"

namespace kr {
namespace {

// The position of a name is the RequestField number it fills, as RunCalibrationCommand casts the
// index; a new or moved field needs the same change here. The null at the end marks the stop for
// users of RequestAnswerNames.
constexpr const char* kRequestNames[kRequestSlotCount + 1] = {
    "business", "contact", "street", "city", "country", "phone", "fax", "email", "printer-model", "printer-type",
    "resolution", "ink-type", "ink-set", "media-type", "ink-maker", "ink-brand", "ink-code", "media-maker",
    "media-description", "media-brand", "media-code", nullptr};

using AnswerMap = std::map<std::string, std::string>;

// Splits at line feeds and then at the first '=', so a value may contain '=' itself. Lines without
// '=' are passed over, and a repeated name keeps its last value.
AnswerMap ParseAnswers(const std::string& text) {
  AnswerMap m;
  std::size_t at = 0;
  while (at <= text.size()) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    const std::string line = text.substr(at, end - at);
    const std::size_t eq = line.find('=');
    if (eq != std::string::npos) m[line.substr(0, eq)] = line.substr(eq + 1);
    at = end + 1;
  }
  return m;
}

// Answers every question from the map; messages are kept for the report.
class AnswerPrompts final : public Prompts {
 public:
  explicit AnswerPrompts(const AnswerMap& a) : A_(a) {}
  std::string Report;

  void Note(const std::string& t) {
    if (!t.empty()) Report += NormaliseLineBreaks(t) + "\n";
  }
  Answer Message(const std::string& text, MessageKind kind, Buttons buttons, Answer def) override {
    // A retry would repeat the step with nobody there to change anything first, so the answer is
    // Abort.
    if (buttons == Buttons::AbortRetry) {
      Note(text);
      return Answer::Abort;
    }
    if (kind == MessageKind::Confirmation && buttons == Buttons::YesNo) {
      // Tied to the wording of the question in CustomPart2: if that text changes, the question
      // falls through to the Yes below and the mail answer is no longer looked at.
      if (text.starts_with("Do you Want to Email")) return Get("mail") == "yes" ? Answer::Yes : Answer::No;
      return Answer::Yes;  // the command itself is the operator's yes
    }
    Note(text);
    return def;
  }
  std::optional<std::string> Input(const std::string& caption, const std::string&, const std::string& def) override {
    // The captions must match those the session passes to Input; an unknown one looks up the empty
    // name and normally gets the default.
    const char* key = caption == "Enter Gamma"                ? "gamma"
                      : caption == "Enter Ink Combination"    ? "ink"
                      : caption == "testcolor"                ? "entry"
                      : caption == "Calculate Ink Separation" ? "ink-code"
                                                              : "";
    const auto it = A_.find(key);
    return it != A_.end() ? it->second : def;
  }
  std::optional<std::string> OpenFile(const FileDialogOptions&) override {
    const auto it = A_.find("open");
    // No file counts as a cancelled dialog, except that ColourPatches then goes on to ask for a
    // gamma.
    if (it == A_.end() || it->second.empty()) return std::nullopt;
    return it->second;
  }
  std::optional<std::string> SaveFile(const FileDialogOptions& o) override {
    const auto it = A_.find(o.Title == "Save Profile Information" ? "bin" : "listing");
    if (it != A_.end() && !it->second.empty()) return it->second;
    // Joined without a separator, so InitialDir has to end in one.
    return o.InitialDir + o.FileName;
  }
  std::optional<std::string> ChooseFolder(const std::string&, const std::string&) override { return std::nullopt; }
  std::optional<std::uint32_t> ChooseColour(std::uint32_t) override { return std::nullopt; }

 private:
  std::string Get(const char* k) const {
    const auto it = A_.find(k);
    return it == A_.end() ? std::string() : it->second;
  }
  const AnswerMap& A_;
};

}  // namespace

const char* const* RequestAnswerNames() { return kRequestNames; }

CalibrateReport RunCalibrationCommand(Plugin& plugin, const std::string& command, const std::string& answers) {
  const CalibrationOpInfo* info = FindCalibrationOp(command);
  if (!info) return {kCalibrateUnknown, "no calibration operation named \"" + command + "\""};
  const AnswerMap a = ParseAnswers(answers);
  AnswerPrompts prompts(a);
  CalibrationHooks hooks;
  hooks.ProfileWizard = [&](ProfileRequest& r) {
    for (std::size_t i = 0; i < kRequestSlotCount; ++i) {
      const auto it = a.find(std::string("request.") + kRequestNames[i]);
      if (it != a.end()) r.Set(static_cast<RequestField>(i), it->second);
    }
    // Returning false makes RunWizard report the operation as cancelled, so the note tells the
    // caller why.
    if (!RequestSummary(r)) {
      prompts.Note(std::string(kRequestIncompleteText) + " (request.business and request.email are required)");
      return false;
    }
    return true;
  };
  std::string sheetError;
  const auto sheet = a.find("sheet");
  if (sheet != a.end() && !sheet->second.empty()) {
    hooks.SheetReady = [&](const KRBitmap& s, const KRBitmap* b) {
      if (b) {
        sheetError = "a swatch sheet is two images and is not saved as a patch file";
        return;
      }
      WriteInkBitmapFile(sheet->second, s);
    };
  }
  CalibrationSession session(plugin, prompts, hooks);
  // On the command line the profile of Print Profile's sheet is the one given.
  if (info->Op == CalibrationOp::PrintProfile && a.count("open")) session.LastProfileFile = a.at("open");
  CalibrationResult r = session.Run(info->Op);
  if (!sheetError.empty()) prompts.Note(sheetError);
  if (r.Outcome == CalibrationOutcome::Done) {
    for (const std::string& f : r.Files) prompts.Note("wrote " + f);
    if (sheet != a.end() && !sheet->second.empty() && sheetError.empty()) prompts.Note("wrote " + sheet->second);
    const auto ti2 = a.find("ti2");
    if (info->Op == CalibrationOp::PrintProfile && ti2 != a.end() && !ti2->second.empty()) {
      try {
        std::vector<PatchInks> patches;
        for (const std::string& line : BuiltinSwatchLines()) {
          PatchInks p{};
          // A line that does not parse becomes a patch without ink instead of being skipped, so
          // patch positions in the chart still match the swatch lines.
          if (!ParseSwatchAmounts(line, p)) p = {};
          patches.push_back(p);
        }
        const int inkSet = plugin.Settings.InkSet;
        Ti2Options o;
        o.Inks = inkSet == 1 || inkSet == 3 ? ChartInks::Cmykog : ChartInks::Cmyk;
        // The sheet's own first heading names what was printed.
        const SettingsBlock& st = plugin.Settings;
        const std::string& file = session.LastProfileFile;
        // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, which keeps the whole
        // name.
        o.Descriptor = SwatchHeading1({.ProfileFile = file.substr(file.find_last_of('/') + 1),
                                       .X1 = st.GcrSettings.X1, .Y1 = st.GcrSettings.Y1, .X2 = st.GcrSettings.X2,
                                       .Y2 = st.GcrSettings.Y2, .XResolution = st.XResolution,
                                       .YResolution = st.YResolution},
                                      1);
        WriteTi2File(ti2->second, patches, o);
        prompts.Note("wrote " + ti2->second);
      } catch (const std::exception& e) {
        prompts.Note(e.what());
        // The sheet is already printed at this point; the code still says failed because the
        // requested chart was not completed.
        return {kCalibrateFailed, prompts.Report};
      }
    }
  }
  const int code = r.Outcome == CalibrationOutcome::Done        ? kCalibrateDone
                   : r.Outcome == CalibrationOutcome::Cancelled ? kCalibrateCancelled
                                                                : kCalibrateFailed;
  return {code, prompts.Report};
}

}  // namespace kr
