// The C boundary: argument marshalling and the failure guards, nothing else.
// No exception ever leaves an export: guarded exports turn failures into their
// result; the others record the message for Plugin_LastError.
#include <algorithm>
#include <cstring>
#include <exception>
#include <new>
#include <string>

#include "base/errors.h"
#include "base/short_string.h"
#include "calibration/calibration_command.h"
#include "job/bitmaps.h"
#include "job/plugin_instance.h"
#include "platform/spooler.h"
#include "records/printer_info.h"
#include "roland_cj70.h"
#include "ui/choose_plugin_data.h"
#include "ui/qt_app.h"
#include "ui/soft_proof.h"

namespace {

// Owned here: LoadPlugin creates it and UnloadPlugin deletes it. It stays null when the
// constructor of Plugin throws, so code that does not go through Instance() has to test it first.
kr::Plugin* g_plugin = nullptr;
// Read only while g_plugin is null: Instance() throws it and Plugin_LastError reports it.
std::string g_startFailure;

// Runs while the library is being loaded, before the host can call an export. No caller could
// catch an exception here, so a failure is kept as text and surfaces at the first call that needs
// the plug-in.
__attribute__((constructor)) void LoadPlugin() {
  try {
    g_plugin = new kr::Plugin();
    kr::ui::InstallQtUi(*g_plugin);
  } catch (const std::exception& e) {
    g_startFailure = e.what();
  } catch (...) {
    g_startFailure = "The driver failed to start";
  }
}

// The library's static objects are destroyed after UnloadPlugin when the host
// unloads the library, but before it when the process exits with the library
// still loaded. This one's destructor tells the two apart.
bool g_processExiting = false;
// Has no data of its own; only the moment of its destruction matters, because UnloadPlugin reads
// the flag it sets.
struct ExitWatch {
  ~ExitWatch() { g_processExiting = true; }
} g_exitWatch;

__attribute__((destructor)) void UnloadPlugin() {
  // At process exit nothing needs tearing down, and the services the plug-in
  // would use for it are gone already.
  if (g_processExiting) return;
  delete g_plugin;
  // Cleared so that the null tests in this file hold from here on, including the one in
  // RecordFailure.
  g_plugin = nullptr;
  kr::ui::ShutdownQtUi();  // after the windows the plug-in owned
}

// Throws rather than returning null, so it belongs inside Guard or GuardVoid, which turn the
// exception into the export's fallback result.
kr::Plugin& Instance() {
  if (!g_plugin) throw kr::Error(g_startFailure.empty() ? "The driver failed to start" : g_startFailure);
  return *g_plugin;
}

// Keeps just the latest message, each failure replacing the one before. Without a plug-in the text
// is dropped, and Plugin_LastError answers with the start failure instead.
void RecordFailure(const char* what) {
  if (g_plugin) g_plugin->LastError = what;
}

// Runs fn; on failure records the message and returns `fallback`.
template <typename R, typename F>
R Guard(R fallback, F&& fn) noexcept {
  // The fallback differs between exports: PreparePrintJob, StartDoc and PrintRow give 1 after an
  // exception, ChoosePluginData and SpoolPrintJob give 0. Check the export's own value before
  // copying a call.
  try {
    return fn();
  } catch (const std::exception& e) {
    RecordFailure(e.what());
  } catch (...) {
    RecordFailure("Unknown failure");
  }
  return fallback;
}

// For exports with no result, or with a result that does not depend on success. The host learns of
// the failure only through Plugin_LastError.
template <typename F>
void GuardVoid(F&& fn) noexcept {
  try {
    fn();
  } catch (const std::exception& e) {
    RecordFailure(e.what());
  } catch (...) {
    RecordFailure("Unknown failure");
  }
}

// An input short string, copied (length byte + characters) before use.
std::string InShort(const std::uint8_t* s) { return s ? kr::ReadShortString(s) : std::string(); }

// A null destination is skipped, so callers may pass the host's pointer on unchecked.
void OutShort(std::uint8_t* out, const std::string& text) {
  if (out) kr::WriteShortString(out, text);
}

}  // namespace

extern "C" {

void Query_Printer(KRPrinterInfo* info) {
  GuardVoid([&] {
    // Tested before Instance(), so a null pointer returns quietly and records no failure, even
    // when the plug-in did not start.
    if (!info) return;
    kr::FillPrinterInfo(reinterpret_cast<std::uint8_t*>(info), Instance().Settings);
  });
}

void Initialize_Plugin(void) {
  GuardVoid([] { Instance().InitializePlugin(); });
}

void Finalize_Plugin(void) {
  GuardVoid([] { Instance().FinalizePlugin(); });
}

void Plugin_Load_Profile(void) {
  GuardVoid([] { Instance().LoadProfile(); });
}

void Plugin_Free_Profile(void) {
  GuardVoid([] { Instance().FreeProfile(); });
}

void Set_Plugin_Preview(KRBitmap* bitmap) {
  GuardVoid([&] { Instance().SetPluginPreview(bitmap); });
}

// The size is returned whatever happens, so a host can pass null first to learn how large a buffer
// to allocate. After a failed copy the result is the same; only the recorded message shows it.
int32_t Get_Plugin_Data(KRSettingsBlock* buffer) {
  GuardVoid([&] {
    if (buffer) Instance().Settings.CopyTo(reinterpret_cast<std::uint8_t*>(buffer));
  });
  return kr::kSettingsBlockSize;
}

void Set_Plugin_Data(const void* data, int32_t size) {
  GuardVoid([&] { Instance().SetPluginData(static_cast<const std::uint8_t*>(data), size); });
}

uint8_t Choose_Plugin_Data(int32_t selector) {
  return Guard<uint8_t>(0, [&]() -> uint8_t { return kr::ui::ChoosePluginData(Instance(), selector) ? 1 : 0; });
}

uint8_t Set_Plugin_Datatype(int32_t code, const uint8_t* value) {
  return Guard<uint8_t>(0, [&]() -> uint8_t { return Instance().SetPluginDatatype(code, InShort(value)) ? 1 : 0; });
}

void Get_Plugin_Datatype(int32_t code, uint8_t* value) {
  // Sets the length byte to zero first, so the host reads an empty string, not stale bytes, if the
  // lookup throws.
  if (value) value[0] = 0;
  GuardVoid([&] { OutShort(value, Instance().GetPluginDatatype(code)); });
}

// The second argument is ignored. Null is returned when the call throws.
KRBitmap* Get_GMA_Data(int32_t request, int32_t, int32_t width, int32_t height) {
  return Guard<KRBitmap*>(nullptr, [&] { return kr::ui::GetGmaData(Instance(), request, width, height); });
}

void Get_GMA_Desc(int32_t, uint8_t* text) { OutShort(text, "Not implimented yet"); }

void Get_Plugin_Settings(KRJobStatus* buffer) {
  GuardVoid([&] {
    if (buffer) Instance().GetPluginSettings(reinterpret_cast<std::uint8_t*>(buffer));
  });
}

int32_t Plugin_Status(void) {
  // Gives 1 when there is no plug-in to ask, otherwise the job's own status.
  return Guard<int32_t>(1, [] { return Instance().Job.Status; });
}

int32_t Plugin_CustomEvent(int32_t, int32_t) { return 0; }

uint8_t Prepare_PrintJob(int32_t sourceWidth, int32_t sourceHeight, int32_t outputWidth, int32_t outputHeight,
                         int32_t colourMode, const uint8_t* jobName) {
  // The job name is copied by InShort inside the guard, so a failure while copying it also ends in
  // the fallback 1.
  return Guard<uint8_t>(1, [&]() -> uint8_t {
    return Instance().PreparePrintJob(sourceWidth, sourceHeight, outputWidth, outputHeight, colourMode,
                                      InShort(jobName))
               ? 1
               : 0;
  });
}

int32_t Plugin_OpenPrinter(void) {
  return Guard<int32_t>(1, [] { return Instance().OpenPrinter(); });
}

uint8_t Plugin_StartDoc(const uint8_t* documentName) {
  return Guard<uint8_t>(1, [&]() -> uint8_t { return Instance().StartDoc(InShort(documentName)) ? 1 : 0; });
}

// Returns 0 even when StartPage throws, as the cut exports below do; the result says nothing about
// success.
int32_t Plugin_StartPage(int32_t page) {
  GuardVoid([&] { Instance().StartPage(page); });
  return 0;
}

// The sixth argument is ignored; the plug-in gets the four channel pointers, the length and the
// row number.
uint8_t Plugin_PrintRow(const uint8_t* ch1, const uint8_t* ch2, const uint8_t* ch3, const uint8_t* ch4,
                        int32_t length, int32_t, int32_t row) {
  return Guard<uint8_t>(1, [&]() -> uint8_t { return Instance().PrintRow(ch1, ch2, ch3, ch4, length, row) ? 1 : 0; });
}

void Plugin_EndPage(void) {
  GuardVoid([] { Instance().EndPage(); });
}

int32_t Plugin_StartCut(void) {
  GuardVoid([] { Instance().StartCut(); });
  return 0;
}

int32_t Plugin_PrintVector(int32_t flags, double first, double second) {
  GuardVoid([&] { Instance().PrintVector(flags, first, second); });
  return 0;
}

void Plugin_EndCut(void) {
  GuardVoid([] { Instance().EndCut(); });
}

void Plugin_EndDoc(void) {
  GuardVoid([] { Instance().EndDoc(); });
}

void Plugin_ClosePrinter(void) {
  GuardVoid([] { Instance().ClosePrinter(); });
}

void Finalize_PrintJob(void) {
  GuardVoid([] { Instance().FinalizePrintJob(); });
}

uint8_t Plugin_Rip_BMP(KRBitmap* bitmap, int32_t colourMode, const int32_t* resolution, int32_t applyGma,
                       const uint8_t* jobName, const uint8_t* documentName) {
  return Guard<uint8_t>(1, [&]() -> uint8_t {
    return Instance().RipBitmap(bitmap, colourMode, resolution, applyGma, InShort(jobName), InShort(documentName))
               ? 1
               : 0;
  });
}

uint8_t Plugin_SpoolPrintJob(const char* fileName) {
  return Guard<uint8_t>(0, [&]() -> uint8_t {
    // Unlike the job and document names, this is a zero-terminated string, so InShort is not used
    // and null needs its own test. Throwing inside the guard records the message and returns 0.
    if (!fileName) throw kr::Error("No print file named");
    return Instance().SpoolPrintJob(fileName) ? 1 : 0;
  });
}

void Insert_SpotColor(int32_t centre1, int32_t centre2, int32_t centre3, int32_t radius, int32_t L, int32_t a,
                      int32_t b) {
  GuardVoid([&] { Instance().InsertSpotColor(centre1, centre2, centre3, radius, L, a, b); });
}

uint8_t Force_InkColor(int32_t request, int32_t ink, int32_t centre1, int32_t centre2, int32_t centre3,
                       int32_t radius) {
  return Guard<uint8_t>(0, [&]() -> uint8_t {
    return Instance().ForceInkColor(request, ink, centre1, centre2, centre3, radius) ? 1 : 0;
  });
}

void Plugin_FreeBitmap(KRBitmap* bitmap) { kr::FreeBitmap(bitmap); }

void Plugin_InkDots(int64_t dots[8]) {
  if (!dots) return;
  // Cleared before the plug-in is looked at, so the host gets zeros when there is none.
  for (int p = 0; p < 8; ++p) dots[p] = 0;
  if (!g_plugin) return;
  // While an engine exists its running counts are used; afterwards the counts kept in LastInkDots.
  const auto d = g_plugin->Engine ? g_plugin->Engine->InkedDots() : g_plugin->LastInkDots;
  // Bounded by both sizes: with four counts, entries 4 to 7 keep the zeros set above.
  for (int p = 0; p < 8 && p < static_cast<int>(d.size()); ++p) dots[p] = d[static_cast<std::size_t>(p)];
}

void Plugin_OutputJob(KROutputJob* job) {
  if (!job) return;
  // With no plug-in the host therefore receives an all-zero record with empty strings.
  std::memset(job, 0, sizeof *job);
  if (!g_plugin) return;
  const kr::OutputJobState& s = g_plugin->LastOutputJob;
  std::string reasons;
  // Joins with commas and no trailing one: "a" and "b" become "a,b", and an empty list stays "".
  for (const std::string& r : s.Reasons) reasons += (reasons.empty() ? "" : ",") + r;
  job->JobId = s.JobId;
  job->State = static_cast<int32_t>(s.State);
  job->BytesSent = s.BytesSent;
  job->PrinterStopped = s.PrinterStopped ? 1 : 0;
  OutShort(job->Queue, s.Queue);
  OutShort(job->Reasons, reasons);
  OutShort(job->Message, s.JobMessage);
  OutShort(job->PrinterMessage, s.PrinterMessage);
}

int32_t Plugin_Calibrate(const char* operation, const char* answers, char* report, int32_t reportSize) {
  // Terminated up front, so the report is an empty string if the command throws.
  if (report && reportSize > 0) report[0] = 0;
  int32_t code = kr::kCalibrateFailed;
  GuardVoid([&] {
    kr::ui::EnsureApplication();  // the sheets' text needs one
    const kr::CalibrateReport r =
        kr::RunCalibrationCommand(Instance(), operation ? operation : "", answers ? answers : "");
    // Stored before the report is copied; until here the result is kCalibrateFailed, which is what
    // an exception leaves.
    code = r.Code;
    if (report && reportSize > 0) {
      // One byte is held back for the terminator: with reportSize 10 and 25 characters of text, 9
      // are copied and report[9] is 0. A size of 1 gives just the terminator.
      const std::size_t n = std::min(r.Text.size(), static_cast<std::size_t>(reportSize - 1));
      std::memcpy(report, r.Text.data(), n);
      report[n] = 0;
    }
  });
  return code;
}

void Plugin_LastError(uint8_t text[256]) {
  if (!text) return;
  text[0] = 0;
  if (!g_plugin) {
    OutShort(text, g_startFailure);
    return;
  }
  OutShort(text, g_plugin->LastError);
  // Reading consumes the message, so a second call gives "" until something fails again. The start
  // failure above is not cleared and is repeated on each call.
  g_plugin->LastError.clear();
}

}  // extern "C"
