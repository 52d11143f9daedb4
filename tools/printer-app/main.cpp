// kestrane-printer-app: the Roland CJ70 as a driverless IPP Everywhere printer.
//   kestrane-printer-app server [-o server-port=N] [-o log-level=...]
//   kestrane-printer-app add -d NAME -v socket://HOST:9100 -m roland_cj70
//   kestrane-printer-app devices | drivers | submit | status | shutdown
// State (printers, defaults, spool) lives in $XDG_STATE_HOME/kestrane-printer-app
// (~/.local/state/...; /var/lib/kestrane-printer-app for root without XDG_STATE_HOME).
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

#include "driver_host.h"
#include "kr_build_info.h"
#include "pappl_hooks.h"
#include "printer_app.h"

namespace kestrane {

void SetUpImageFilters(pappl_system_t* system);

namespace {

constexpr const char* kAppName = "kestrane-printer-app";
constexpr const char* kVersion = KR_VERSION;

std::string g_stateFile;

std::string DefaultPluginPath() {
  if (const char* p = std::getenv("KESTRANE_PLUGIN"); p && *p) return p;
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    // Installed beside the programs, or in the build tree.
    for (const char* rel : {KR_REL_BIN_TO_LIB, "../lib"}) {
      const auto beside = (exe.parent_path() / rel / "libRoland_CJ70.so").lexically_normal();
      if (std::filesystem::exists(beside, ec)) return beside.string();
    }
  }
  return "libRoland_CJ70.so";
}

// $XDG_STATE_HOME/kestrane-printer-app, ~/.local/state/..., or /var/lib/... for root.
std::string StateFolder(int numOptions, cups_option_t* options) {
  if (const char* d = cupsGetOption("state-directory", numOptions, options)) return d;
  if (const char* x = std::getenv("XDG_STATE_HOME"); x && *x == '/') return std::string(x) + "/" + kAppName;
  if (::getuid() == 0) return std::string("/var/lib/") + kAppName;
  const char* home = std::getenv("HOME");
  if (!home || !*home) throw std::runtime_error("neither XDG_STATE_HOME nor HOME is set");
  return std::string(home) + "/.local/state/" + kAppName;
}

pappl_loglevel_t LogLevel(const char* v) {
  if (!v) return PAPPL_LOGLEVEL_WARN;
  const std::string s = v;
  if (s == "fatal") return PAPPL_LOGLEVEL_FATAL;
  if (s == "error") return PAPPL_LOGLEVEL_ERROR;
  if (s == "info") return PAPPL_LOGLEVEL_INFO;
  if (s == "debug") return PAPPL_LOGLEVEL_DEBUG;
  return PAPPL_LOGLEVEL_WARN;
}

void OnPrinterCreated(pappl_printer_t* printer, void*) { AddSettingsPage(papplPrinterGetSystem(printer), printer); }

pappl_pr_driver_t g_drivers[] = {{kDriverName, kDriverDescription, "MFG:Roland;MDL:CJ70;", nullptr}};

pappl_system_t* SystemCallback(int numOptions, cups_option_t* options, void*) {
  std::string state;
  try {
    state = StateFolder(numOptions, options);
    std::filesystem::create_directories(state + "/spool");
    std::filesystem::create_directories(state + "/streams");
    ::chmod(state.c_str(), 0700);
    ::chmod((state + "/streams").c_str(), 0700);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: cannot use the state folder: %s\n", kAppName, e.what());
    return nullptr;
  }
  int port = 0;
  if (const char* v = cupsGetOption("server-port", numOptions, options)) {
    char* end = nullptr;
    errno = 0;
    const long p = std::strtol(v, &end, 10);
    if (errno || *end || p < 0 || p > 65535) {
      std::fprintf(stderr, "%s: bad server-port \"%s\"\n", kAppName, v);
      return nullptr;
    }
    port = static_cast<int>(p);
  }
  const char* logfile = cupsGetOption("log-file", numOptions, options);
  const std::string defaultLog = state + "/" + kAppName + ".log";
  pappl_soptions_t soptions = PAPPL_SOPTIONS_MULTI_QUEUE | PAPPL_SOPTIONS_WEB_INTERFACE;
  if (const char* v = cupsGetOption("server-options", numOptions, options)) {
    const std::string s = v;
    if (s.find("web-remote") != std::string::npos) soptions |= PAPPL_SOPTIONS_WEB_REMOTE;
    if (s.find("web-security") != std::string::npos) soptions |= PAPPL_SOPTIONS_WEB_SECURITY;
    if (s.find("web-log") != std::string::npos) soptions |= PAPPL_SOPTIONS_WEB_LOG;
    if (s.find("no-tls") != std::string::npos) soptions |= PAPPL_SOPTIONS_NO_TLS;
    if (s.find("dnssd-host") != std::string::npos) soptions |= PAPPL_SOPTIONS_DNSSD_HOST;
  }
  // The built-in device schemes come first (PAPPL adds them on first use and
  // lists what it has when the system is made), then the driver's stand-in.
  papplDeviceIsSupported("socket://localhost");
  AddUnreachableScheme();
  pappl_system_t* system =
      papplSystemCreate(soptions, kAppName, port, "_print,_universal", (state + "/spool").c_str(),
                        logfile ? logfile : defaultLog.c_str(), LogLevel(cupsGetOption("log-level", numOptions, options)),
                        cupsGetOption("auth-service", numOptions, options), false);
  if (!system) return nullptr;
  if (const char* v = cupsGetOption("admin-group", numOptions, options)) papplSystemSetAdminGroup(system, v);
  if (const char* v = cupsGetOption("server-hostname", numOptions, options)) papplSystemSetHostName(system, v);
  if (!cupsGetOption("private-server", numOptions, options))
    papplSystemAddListeners(system, cupsGetOption("listen-hostname", numOptions, options));
  papplSystemSetPrinterDrivers(system, static_cast<int>(std::size(g_drivers)), g_drivers, AutoAddCallback,
                               OnPrinterCreated, DriverCallback, nullptr);
  SetUpImageFilters(system);
  papplSystemSetFooterHTML(system, "Roland CJ70 printer application");
  static std::string streams;
  streams = state + "/streams";
  g_stateFile = state + "/" + kAppName + ".state";
  papplSystemLoadState(system, g_stateFile.c_str());
  papplSystemSetSaveCallback(system, reinterpret_cast<pappl_save_cb_t>(papplSystemSaveState),
                             const_cast<char*>(g_stateFile.c_str()));
  ::setenv("KESTRANE_PRINTER_APP_STREAMS", streams.c_str(), 1);
  return system;
}

}  // namespace

namespace {
std::mutex g_hostMutex;
std::unique_ptr<DriverHost> g_host;
}  // namespace

DriverHost& Host() {
  static std::string failure;
  std::lock_guard lock(g_hostMutex);
  auto& host = g_host;
  if (!host) {
    if (!failure.empty()) throw std::runtime_error(failure);
    try {
      host = std::make_unique<DriverHost>(DefaultPluginPath());
      if (const char* s = std::getenv("KESTRANE_PRINTER_APP_STREAMS")) host->SetWorkFolder(s);
    } catch (const std::exception& e) {
      failure = e.what();
      throw;
    }
  }
  return *host;
}

// Unloads the plug-in while the program still runs (as every host does before
// it exits): the plug-in's own clean-up needs its state still in place.
void UnloadHost() {
  std::lock_guard lock(g_hostMutex);
  g_host.reset();
}

}  // namespace kestrane

int main(int argc, char** argv) {
  // A service shows no windows: the plug-in's forms and status displays stay
  // closed, whatever session the server was started from.
  ::unsetenv("DISPLAY");
  ::unsetenv("WAYLAND_DISPLAY");
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  ::setenv("KESTRANE_QUIET", "1", 1);
  const int rc = papplMainloop(argc, argv, kestrane::kVersion, nullptr,
                               static_cast<int>(std::size(kestrane::g_drivers)), kestrane::g_drivers,
                               kestrane::AutoAddCallback, kestrane::DriverCallback, nullptr, nullptr,
                               kestrane::SystemCallback, nullptr, nullptr);
  kestrane::UnloadHost();
  return rc;
}
