// orvane: the printer profile compiler.
//
//   orvane PROFILE [--linearise] [--threads N] [--quiet]
//   orvane import-cgats FILE --out PROFILE [--ink-set N] [--resolution DPI]
//                       [--media NAME] [--ink-limit PERCENT] [--desc TEXT] [--force]
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "base/errors.h"
#include "base/ini_file.h"
#include "base/numeric.h"
#include "cgats.h"
#include "compiler.h"
#include "parallel.h"

namespace fs = std::filesystem;
using namespace kr;
using namespace kr::orvane;

namespace {

const char kUsage[] =
    "Usage:\n"
    "  orvane PROFILE [--linearise] [--threads N] [--quiet]\n"
    "      Compile the measurements in PROFILE's \"SWATCHES\" section: writes the lookup\n"
    "      table beside it and the gamut, curves and gamut mapping sections into it.\n"
    "      --linearise  output curves that make each ink's ramp even (default identity)\n"
    "  orvane import-cgats FILE --out PROFILE [--ink-set N] [--resolution DPI]\n"
    "                      [--media NAME] [--ink-limit PERCENT] [--desc TEXT] [--force]\n"
    "      Make a profile from CGATS measurement data (CMYK with XYZ or L*a*b* readings).\n"
    "      --ink-set N      ink set number (default 0, CMYK)\n"
    "      --resolution DPI printer resolution the data belongs to (default 360)\n"
    "      --media NAME     media category (default GENERIC)\n"
    "      --ink-limit PCT  total ink limit in % (default: the file's TOTAL_INK_LIMIT,\n"
    "                       else the largest measured total)\n"
    "      --force          replace an existing PROFILE\n";

struct UsageError : Error {
  using Error::Error;
};

int IntArg(const std::string& opt, const std::string& v) {
  const auto n = ParseInt(v);
  if (!n) throw UsageError(opt + " needs a whole number, not \"" + v + "\"");
  return *n;
}

int ImportCommand(const std::vector<std::string>& args) {
  std::string input, output;
  ImportOptions o;
  bool force = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&]() -> const std::string& {
      if (i + 1 >= args.size()) throw UsageError(a + " needs a value");
      return args[++i];
    };
    if (a == "--out" || a == "-o") output = value();
    else if (a == "--ink-set") o.InkSet = IntArg(a, value());
    else if (a == "--resolution") o.Resolution = IntArg(a, value());
    else if (a == "--media") o.Media = value();
    else if (a == "--desc") o.Description = value();
    else if (a == "--force") force = true;
    else if (a == "--ink-limit") {
      const std::string& v = value();
      const auto f = ParseFloat(v);
      if (!f) throw UsageError("--ink-limit needs a number, not \"" + v + "\"");
      o.InkLimit = *f;
    } else if (!a.empty() && a[0] == '-') throw UsageError("unknown option " + a);
    else if (input.empty()) input = a;
    else throw UsageError("more than one input file");
  }
  if (input.empty()) throw UsageError("import-cgats needs the measurement file");
  if (output.empty()) throw UsageError("import-cgats needs --out PROFILE");
  std::string text;
  if (!ReadWholeFile(input, text)) throw IoError("Cannot read \"" + input + "\".");
  if (fs::exists(output) && !force) throw Error("\"" + output + "\" exists; use --force to replace it.");
  const std::string profile = ProfileFromCgats(text, fs::path(input).stem().string(), o);
  WriteFileAtomically(output, profile);
  std::cout << "wrote " << output << "\n";
  return 0;
}

int CompileCommand(const std::vector<std::string>& args) {
  std::string profile;
  CompileOptions o;
  o.Threads = DefaultThreadCount();
  bool quiet = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--linearise" || a == "--linearize") o.Linearise = true;
    else if (a == "--quiet" || a == "-q") quiet = true;
    else if (a == "--threads") {
      if (i + 1 >= args.size()) throw UsageError("--threads needs a value");
      o.Threads = IntArg(a, args[++i]);
      if (o.Threads < 1) throw UsageError("--threads must be 1 or more");
    } else if (!a.empty() && a[0] == '-' && a.size() > 1) throw UsageError("unknown option " + a);
    else if (profile.empty()) profile = a;
    else throw UsageError("more than one profile");
  }
  if (profile.empty()) throw UsageError("no profile given");
  o.ShowProgress = !quiet;
  o.Terminal = isatty(STDERR_FILENO) != 0;
  const auto start = std::chrono::steady_clock::now();
  const CompileResult r = CompileProfile(profile, o);
  if (!quiet) {
    PrintReport(std::cout, profile, r);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::cout << "  " << FormatFixed(s, 1) << " s on " << o.Threads << " threads\n";
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  try {
    if (args.empty()) throw UsageError("no profile given");
    if (args[0] == "--help" || args[0] == "-h") {
      std::cout << kUsage;
      return 0;
    }
    if (args[0] == "import-cgats") return ImportCommand({args.begin() + 1, args.end()});
    return CompileCommand(args);
  } catch (const UsageError& e) {
    std::cerr << "orvane: " << e.what() << "\n" << kUsage;
    return 2;
  } catch (const std::exception& e) {
    std::cerr << "orvane: " << e.what() << "\n";
    return 1;
  }
}
