// orvane: the printer profile compiler.
//
//   orvane PROFILE [--linearise] [--threads N] [--quiet]
//   orvane import-cgats FILE --out PROFILE [--ink-set N] [--resolution DPI]
//                       [--media NAME] [--ink-limit PERCENT] [--desc TEXT] [--force]
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>

#include "base/errors.h"
#include "base/ini_file.h"
#include "base/numeric.h"
#include "cgats.h"
#include "compiler.h"
#include "parallel.h"
#include "tool_cli.h"

namespace fs = std::filesystem;
using namespace kr;
using namespace kr::orvane;
using kr::tool::FileError;
using kr::tool::UsageError;

namespace {

// Numbers are read as the profile files write them (a point, whatever the locale).
int WholeNumber(const std::string& option, const std::string& text) {
  // The option's name becomes the start of the message, so callers pass it as the user types it,
  // such as "--threads".
  const auto n = ParseInt(text);
  if (!n) throw UsageError(option + " needs a whole number, not \"" + text + "\"");
  return *n;
}

// Command line of the compile command. The parser writes into these fields through references, so
// the object must outlive the parse. Threads stays text: an empty string then means "not given",
// and a bad number gets the message of WholeNumber.
struct CompileArgs {
  std::string Profile;
  bool Linearise = false;
  bool Quiet = false;
  std::string Threads;
};

// Command line of import-cgats. The numeric options stay text until ImportCommand converts them;
// an empty one leaves the value that ImportOptions starts with.
struct ImportArgs {
  std::string Input, Output;
  std::string InkSet, Resolution, InkLimit;
  ImportOptions Options;  // media and description as given
  bool Force = false;
};

// A file that must be there to be read: "FILE: message" when it is not.
void NeedReadableFile(const std::string& path, const std::string& what, const CLI::App& app) {
  // With an error_code the status call reports a missing file as a type instead of throwing, which
  // leaves room for the hint below.
  std::error_code ec;
  const auto st = fs::status(path, ec);
  if (st.type() == fs::file_type::not_found) {
    std::string message = "no such " + what;
    if (const std::string hint = kr::tool::CommandHint(app, path); !hint.empty()) message += " (" + hint + ")";
    throw FileError(path, message);
  }
  // A folder can pass the access test, so it has to be caught before it.
  if (st.type() == fs::file_type::directory) throw FileError(path, "is a folder, not a " + what);
  if (::access(path.c_str(), R_OK) != 0) throw FileError(path, "cannot be read: " + std::error_code(errno, std::generic_category()).message());
}

// Checks the command line before it looks at the file, so a usage mistake is reported first.
// Failures leave as exceptions through the function that main hands to kr::tool::Run; a return
// means success.
int CompileCommand(const CompileArgs& a, const CLI::App& app) {
  if (a.Profile.empty()) throw UsageError("no profile given");
  CompileOptions o;
  o.Threads = DefaultThreadCount();
  if (!a.Threads.empty()) {
    o.Threads = WholeNumber("--threads", a.Threads);
    if (o.Threads < 1) throw UsageError("--threads must be 1 or more");
  }
  o.Linearise = a.Linearise;
  o.ShowProgress = !a.Quiet;
  // Progress is drawn on standard error, so that stream is tested; sending the report to a file
  // does not change the answer.
  o.Terminal = isatty(STDERR_FILENO) != 0;
  NeedReadableFile(a.Profile, "profile", app);
  const auto start = std::chrono::steady_clock::now();
  CompileResult r;
  // The handler for IoError has to stand before the one for Error, because handlers are tried in
  // order and the second would put the profile's name in front of a message that already names its
  // file.
  try {
    r = CompileProfile(a.Profile, o);
  } catch (const IoError&) {
    throw;  // names its file already
  } catch (const Error& e) {
    throw FileError(a.Profile, e.what());
  }
  // Warnings are printed with --quiet too; that flag silences the progress and the report.
  for (const std::string& w : r.Warnings) std::cerr << "orvane: warning: " << a.Profile << ": " << w << "\n";
  if (!a.Quiet) {
    PrintReport(std::cout, a.Profile, r);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::cout << "  " << FormatFixed(s, 1) << " s on " << o.Threads << " threads\n";
  }
  return 0;
}

// Works on a copy of the parsed options, converts the numbers first and touches the output last,
// after the whole profile text has been made.
int ImportCommand(const ImportArgs& a, const CLI::App& app) {
  ImportOptions o = a.Options;
  if (!a.InkSet.empty()) o.InkSet = WholeNumber("--ink-set", a.InkSet);
  if (!a.Resolution.empty()) o.Resolution = WholeNumber("--resolution", a.Resolution);
  if (!a.InkLimit.empty()) {
    const auto f = ParseFloat(a.InkLimit);
    if (!f) throw UsageError("--ink-limit needs a number, not \"" + a.InkLimit + "\"");
    o.InkLimit = *f;
  }
  NeedReadableFile(a.Input, "measurement file", app);
  std::string text;
  if (!ReadWholeFile(a.Input, text)) throw FileError(a.Input, "cannot be read");
  // Tested before the conversion, so a refused output costs no work.
  if (fs::exists(a.Output) && !a.Force) throw FileError(a.Output, "exists; use --force to replace it");
  std::string profile;
  try {
    // The file name without folder and extension goes along as a name: "data/paper.ti3" gives
    // "paper".
    profile = ProfileFromCgats(text, fs::path(a.Input).stem().string(), o);
  } catch (const Error& e) {
    const std::string what = e.what();
    // Option errors are about the command line, the rest about the file.
    if (what.rfind("--", 0) == 0) throw UsageError(what);
    throw FileError(a.Input, what);
  }
  // Reached only with a complete profile, so a failed conversion leaves an existing output as it
  // was, even with --force.
  WriteFileAtomically(a.Output, profile);
  std::cout << "wrote " << a.Output << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"orvane - the printer profile compiler", "orvane"};
  kr::tool::AddManners(app);
  app.set_help_all_flag("--help-all", "Show the help of every command and exit");
  CompileArgs compile;
  // Not marked as required, since import-cgats runs without it; CompileCommand reports an empty
  // one itself.
  app.add_option("PROFILE", compile.Profile,
                 "Compile the measurements in PROFILE's \"SWATCHES\" section: writes the lookup table beside it "
                 "and the gamut, curves and gamut mapping sections into it")
      ->type_name("FILE");
  app.add_flag("--linearise,--linearize", compile.Linearise,
               "Output curves that make each ink's ramp even (default identity)");
  app.add_option("--threads", compile.Threads, "Worker threads (default: one per core)")->type_name("N");
  app.add_flag("-q,--quiet", compile.Quiet, "No progress and no report");

  ImportArgs import;
  CLI::App* importCgats = app.add_subcommand(
      "import-cgats", "Make a profile from CGATS measurement data (CMYK with XYZ or L*a*b* readings)");
  importCgats->add_option("FILE", import.Input, "CGATS measurement file (.ti3, .txt)")->required()->type_name("FILE");
  importCgats->add_option("-o,--out", import.Output, "Profile to write")->required()->type_name("PROFILE");
  importCgats->add_option("--ink-set", import.InkSet, "Ink set number (default 0, CMYK)")->type_name("N");
  importCgats->add_option("--resolution", import.Resolution, "Printer resolution the data belong to (default 360)")
      ->type_name("DPI");
  // Media and description need no conversion and go straight into the options, so their defaults
  // stand when they are not given.
  importCgats->add_option("--media", import.Options.Media, "Media category (default GENERIC)")->type_name("NAME");
  importCgats->add_option("--ink-limit", import.InkLimit,
                          "Total ink limit in % (default: the file's TOTAL_INK_LIMIT, else the largest measured total)")
      ->type_name("PERCENT");
  importCgats->add_option("--desc", import.Options.Description, "Description of the profile")->type_name("TEXT");
  importCgats->add_flag("--force", import.Force, "Replace an existing PROFILE");

  // A value here is the exit code of a run that ends with the parsing; an empty result means there
  // is a command to carry out.
  if (const auto rc = kr::tool::Parse(app, argc, argv)) return *rc;
  kr::tool::ExitOnInterrupt("orvane");
  return kr::tool::Run("orvane", [&] {
    // The subcommand tests true once it was given on the command line; without it the program
    // compiles.
    if (*importCgats) return ImportCommand(import, app);
    return CompileCommand(compile, app);
  });
}
