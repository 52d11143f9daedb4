/*
 * Loads a printer plug-in once and runs one-page jobs through it. Constructing a PageJob takes the
 * host's mutex, saves the plug-in's settings, installs the job's own and brings the plug-in as far
 * as an open page. Row then feeds source rows in order, and Finish unwinds the stages that were
 * reached and puts the settings back. The first failure text is kept in error_ and decides what
 * Row and Finish return.
 */
#include "driver_host.h"

#include <dlfcn.h>

#include <filesystem>
#include <stdexcept>

#include "platform/folders.h"
#include "platform/registry.h"

namespace kestrane {

DriverHost::DriverHost(const std::string& pluginPath) {
  api_.Load(pluginPath);
  api_.Need(api_.Set_Plugin_Datatype, "Set_Plugin_Datatype")(23, ShortArg("0").get());
  api_.Need(api_.Initialize_Plugin, "Initialize_Plugin")();
  api_.LastError();  // a start-up note is not a reason to refuse jobs
  api_.Need(api_.Get_Plugin_Data, "Get_Plugin_Data")(&base_);
  // Looks up the entry points a page job calls now, so a plug-in lacking one is refused at load
  // and not halfway through a page.
  for (const char* name : {"Prepare_PrintJob", "Plugin_OpenPrinter", "Plugin_StartDoc", "Plugin_StartPage",
                           "Plugin_PrintRow", "Plugin_EndPage", "Plugin_EndDoc", "Plugin_ClosePrinter",
                           "Finalize_PrintJob", "Set_Plugin_Data", "Plugin_StartCut", "Plugin_PrintVector",
                           "Plugin_EndCut", "Plugin_Status"})
    if (!::dlsym(api_.Handle, name)) throw std::runtime_error(pluginPath + " does not export " + name);
  kr::RegistryStore reg;
  profileFolder_ = kr::SystemFolder(reg, "ProfileDir");
  cutFolder_ = kr::SystemFolder(reg, "CutDir");
  workFolder_ = kr::TemporaryFolder();
}

DriverHost::~DriverHost() { api_.Unload(); }

// The lock is taken before the job's first plug-in call and kept until Finish, so a second PageJob
// on the same host waits here. A thread must not build one while it still holds an unfinished one.
PageJob::PageJob(DriverHost& host, const JobChoices& choices, const PageSpec& page, StreamPump::Sink sink)
    : host_(host), lock_(host.Lock()), page_(page) {
  PluginApi& api = host_.Api();
  if (page.SourceWidth <= 0 || page.SourceHeight <= 0 || page.OutputWidth <= 0 || page.OutputHeight <= 0)
    throw std::runtime_error("the page has no pixels");
  if (!choices.CutPath.empty()) cut_ = ReadCutPath(choices.CutPath);
  // Finish writes this copy back, which is what keeps the choices below limited to this job.
  api.Get_Plugin_Data(&saved_);
  KRSettingsBlock s = host_.BaseSettings();
  ApplyToBlock(s, choices);
  s.XResolution = page.XResolution;
  s.YResolution = page.YResolution;
  api.Set_Plugin_Data(&s, sizeof s);
  pump_ = std::make_unique<StreamPump>(host_.WorkFolder(), std::move(sink));
  // Zero means refusal here, the opposite of the job calls further down, where non-zero means
  // failure.
  auto set = [&](int code, const std::string& value) {
    if (!api.Set_Plugin_Datatype(code, ShortArg(value).get()))
      throw std::runtime_error("the driver refused setting " + std::to_string(code) + " = \"" + value + "\"");
  };
  try {
    // The first element of ProfileName is the length and the text starts at index 1: a length of 3
    // takes elements 1 to 3.
    std::string profile(reinterpret_cast<const char*>(s.ProfileName + 1), s.ProfileName[0]);
    if (!choices.ProfilePath.empty()) {
      set(10, choices.ProfilePath);
      profile = choices.ProfilePath;
    } else if (s.ProfileName[0] == 0) {
      // No profile anywhere: the bundled sample profile, as kestrane prints.
      const std::string sample = kr::CompleteProfileName(kSampleProfile);
      std::error_code ec;
      if (std::filesystem::is_regular_file(sample, ec)) {
        set(10, sample);
        profile = sample;
      }
    }
    if (page.ColourMode == 2) {
      // CIELab (a colour-managed image) is separated only through a printer
      // profile; without one the page would print blank and look successful.
      std::error_code ec;
      if (profile.empty() || !std::filesystem::is_regular_file(kr::CompleteProfileName(profile), ec))
        throw std::runtime_error("a CIELab image needs a printer profile, and " +
                                 (profile.empty() ? std::string("none is set") : "the profile " + profile + " is missing"));
    }
    set(14, pump_->Path());
    // The caller supplies three planes but the row call takes four, so the fourth is a row of
    // zeros as wide as the source.
    black_.assign(static_cast<std::size_t>(page.SourceWidth), 0);
    // Set before the call, so Finish also finalises a job whose preparation failed. opened_ and
    // started_ work the same way.
    prepared_ = true;
    if (api.Prepare_PrintJob(page.SourceWidth, page.SourceHeight, page.OutputWidth, page.OutputHeight, page.ColourMode,
                             ShortArg(page.Name).get())) {
      const std::string why = api.LastError();
      throw std::runtime_error("the job could not be prepared" + (why.empty() ? "" : ": " + why));
    }
    opened_ = true;
    const bool openFailed = api.Plugin_OpenPrinter() != 0;
    pump_->Release();
    if (openFailed) {
      const std::string why = api.LastError();
      throw std::runtime_error("the output could not be opened" + (why.empty() ? "" : ": " + why));
    }
    started_ = true;
    if (api.Plugin_StartDoc(ShortArg(page.Name).get())) {
      const std::string why = pump_->Failed() ? pump_->Error() : api.LastError();
      throw std::runtime_error("writing the job header failed" + (why.empty() ? "" : ": " + why));
    }
    api.Plugin_StartPage(1);
  } catch (const std::exception& e) {
    // A constructor that throws never gets its destructor run, so the job must be unwound here.
    // Fail comes first so that this reason wins over errors met while closing.
    Fail(e.what());
    Finish(true);
    throw std::runtime_error(error_);
  }
}

PageJob::~PageJob() {
  if (!finished_) Finish(true);
}

void PageJob::Fail(const std::string& what) {
  if (error_.empty()) error_ = what;
}

// Output row r shows source row (h - 1) × r div (H - 1); a one-row output shows row 0.
int PageJob::SourceOf(int r) const {
  const int h = page_.SourceHeight, H = page_.OutputHeight;
  // With h = 3 and H = 5, output rows 0 to 4 show source rows 0, 0, 1, 1, 2; with h = 5 and H = 3
  // they show 0, 2, 4. The product is formed in 64 bits to avoid overflow, and H = 1 would divide
  // by zero.
  return H > 1 ? static_cast<int>(static_cast<long long>(h - 1) * r / (H - 1)) : 0;
}

bool PageJob::Row(const std::uint8_t* blue, const std::uint8_t* green, const std::uint8_t* red) {
  if (Failed() || finished_) return false;
  PluginApi& api = host_.Api();
  const int w = page_.SourceWidth;
  bool separated = false;
  // The mapping never decreases, so one forward pass is enough. A source row that no output row
  // shows skips the loop and is only counted.
  while (nextRow_ < page_.OutputHeight && SourceOf(nextRow_) == sourceRow_) {
    // Row number -1 separates the colours, once per source row; the call below then prints each
    // output row that repeats it.
    if (!separated && api.Plugin_PrintRow(blue, green, red, black_.data(), w, page_.OutputWidth, -1)) {
      Fail("separating a row failed" + [&] { auto e = api.LastError(); return e.empty() ? e : ": " + e; }());
      return false;
    }
    separated = true;
    if (api.Plugin_PrintRow(blue, green, red, black_.data(), w, page_.OutputWidth, nextRow_)) {
      Fail(pump_->Failed() ? pump_->Error() : "writing row " + std::to_string(nextRow_) + " failed");
      return false;
    }
    ++nextRow_;
    // The stream can break even though the plug-in reported success, so it is checked after each
    // row.
    if (pump_->Failed()) {
      Fail(pump_->Error());
      return false;
    }
  }
  ++sourceRow_;
  return true;
}

bool PageJob::Finish(bool stopped) {
  if (finished_) return !Failed();
  finished_ = true;
  PluginApi& api = host_.Api();
  if (started_) {
    api.Plugin_EndPage();
    // A stopped or failed page gets no contour, since the cut would follow an incomplete image.
    if (!cut_.empty() && !stopped && !Failed()) {
      api.Plugin_StartCut();
      // The plug-in writes the second coordinate first: (y, x) puts x first.
      for (const CutCommand& c : cut_) api.Plugin_PrintVector(c.Move ? 6 : 0, c.Y, c.X);
      api.Plugin_EndCut();
    }
    api.Plugin_EndDoc();
  }
  if (opened_) api.Plugin_ClosePrinter();
  if (prepared_) api.Finalize_PrintJob();
  if (const std::string late = api.LastError(); !late.empty()) Fail(late);
  if (pump_) {
    pump_->Release();
    if (!pump_->Finish()) Fail(pump_->Error());
  }
  // Reported only when nothing else went wrong: a caller that hands in too few source rows learns
  // here how far the page got.
  if (!stopped && !Failed() && nextRow_ < page_.OutputHeight)
    Fail("the page ended after " + std::to_string(nextRow_) + " of " + std::to_string(page_.OutputHeight) + " rows");
  // Restored before the unlock, because the next job reads the plug-in's settings as soon as it
  // has the lock.
  api.Set_Plugin_Data(&saved_, sizeof saved_);
  if (lock_.owns_lock()) lock_.unlock();
  return !Failed();
}

}  // namespace kestrane
