// What every tool does with --help, --version, a mistyped option and errors:
// the real executables, run as a user runs them.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "kr_build_info.h"

// Runs the built command-line programs in a scratch folder and checks their exit codes, messages
// and leftover files. The fixture makes and removes that folder around each test; Tool() runs one
// program through the shell and returns its exit code and both output streams, which the
// assertions then read. A table holds what differs from tool to tool, so one loop can check the
// common rules. The interrupt test starts its program with posix_spawn instead, because it needs
// the process id, and for that call environ is declared here.
extern char** environ;
namespace fs = std::filesystem;

namespace {

struct ToolRun {
  // Holds -1 when the shell itself did not exit normally, so it can't be mistaken for an exit
  // status of 0 to 255.
  int Code;
  std::string Out, Err;
};

fs::path BuildDir() {
  // The variable wins over the path compiled in, so one test binary can be pointed at another
  // build tree.
  const char* b = std::getenv("KR_BUILD_DIR");
  return b ? b : KR_TEST_BUILD_DIR;
}

// A file that can't be opened gives an empty string, so a missing file and an empty one look alike
// to the caller.
std::string Slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

class ToolManners : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id plus test name keeps parallel runs apart; the removal below clears what an
    // earlier process with the same id may have left.
    Dir = fs::temp_directory_path() / ("kr-manners-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(Dir);
    // The tools run in a subfolder so that out, err and the registry file, which lie beside it,
    // don't count when a test asks whether the folder is empty.
    fs::create_directories(Dir / "cwd");
  }
  void TearDown() override { fs::remove_all(Dir); }

  // Runs build/bin/TOOL ARGS in a scratch working folder.
  ToolRun Tool(const std::string& tool, const std::string& args) {
    // The paths are quoted here, but args goes in as it stands so that the shell splits it; a
    // caller must quote any path it puts there.
    const std::string cmd = "cd '" + (Dir / "cwd").string() + "' && KESTRANE_REGISTRY='" +
                            (Dir / "registry.ini").string() + "' '" + (BuildDir() / "bin" / tool).string() + "' " +
                            args + " >'" + (Dir / "out").string() + "' 2>'" + (Dir / "err").string() + "'";
    const int status = std::system(cmd.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, Slurp(Dir / "out"), Slurp(Dir / "err")};
  }
  fs::path Dir;
};

struct Manners {
  const char* Tool;
  const char* Typo;        // a mistyped option
  const char* Suggestion;  // what the tool proposes for it
};

// Three typos swap two neighbouring letters and --plgin drops one, so both kinds of slip are
// tried.
const Manners kTools[] = {
    {"orvane", "--lineraise", "did you mean --linearise?"},
    {"make-chart", "--hlep", "did you mean --help?"},
    {"screengen", "--pmg", "did you mean --pgm?"},
    {"kestrane", "--plgin", "did you mean --plugin?"},
};

}  // namespace

TEST_F(ToolManners, HelpVersionAndUsageErrorsOnEveryTool) {
  for (const Manners& t : kTools) {
    SCOPED_TRACE(t.Tool);
    ToolRun r = Tool(t.Tool, "--help");
    EXPECT_EQ(r.Code, 0) << r.Err;
    EXPECT_NE(r.Out.find(std::string("Usage: ") + t.Tool), std::string::npos) << r.Out;
    EXPECT_NE(r.Out.find("Exit status: 0 success, 1 error, 2 usage error, 130 interrupted."), std::string::npos);
    EXPECT_TRUE(fs::is_empty(Dir / "cwd")) << "--help wrote a file";

    r = Tool(t.Tool, "--version");
    EXPECT_EQ(r.Code, 0) << r.Err;
    // Compared whole: name, one space, version and newline, with nothing before or after.
    EXPECT_EQ(r.Out, std::string(t.Tool) + " " + KR_VERSION + "\n");

    r = Tool(t.Tool, "--no-such-option x");
    EXPECT_EQ(r.Code, 2);
    // rfind with position 0 can match only at the start, which makes this a prefix test.
    EXPECT_EQ(r.Err.rfind(std::string(t.Tool) + ": ", 0), 0u) << r.Err;
    EXPECT_NE(r.Err.find("--no-such-option"), std::string::npos) << r.Err;
    // An option that resembles no known one must not draw a suggestion.
    EXPECT_EQ(r.Err.find("did you mean"), std::string::npos) << r.Err;

    r = Tool(t.Tool, std::string(t.Typo) + " x");
    EXPECT_EQ(r.Code, 2);
    EXPECT_NE(r.Err.find(std::string(t.Tool) + ": " + t.Suggestion), std::string::npos) << r.Err;

    r = Tool(t.Tool, "");  // the required file is missing
    EXPECT_EQ(r.Code, 2) << r.Err;
    EXPECT_TRUE(fs::is_empty(Dir / "cwd"));
  }
}

TEST_F(ToolManners, OrvaneSubcommandHelpAndFileErrors) {
  ToolRun r = Tool("orvane", "import-cgats --help");
  EXPECT_EQ(r.Code, 0) << r.Err;
  EXPECT_NE(r.Out.find("Usage: orvane import-cgats"), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("--ink-limit"), std::string::npos) << r.Out;

  const std::string missing = (Dir / "missing.ti3").string();
  r = Tool("orvane", "import-cgats '" + missing + "' --out p.icc");
  EXPECT_EQ(r.Code, 1);
  // Full equality also proves that nothing else, such as a usage hint, reaches the error stream.
  EXPECT_EQ(r.Err, "orvane: " + missing + ": no such measurement file\n");

  // The input is still missing, yet the code is 2 and not 1: the lack of --out has to be noticed
  // before the file is looked for.
  r = Tool("orvane", "import-cgats '" + missing + "'");  // no --out
  EXPECT_EQ(r.Code, 2);

  r = Tool("orvane", "import-cgat x.ti3 --out p.icc");  // a command mistyped
  EXPECT_EQ(r.Code, 2) << r.Err;
  EXPECT_NE(r.Err.find("did you mean the command import-cgats?"), std::string::npos) << r.Err;
  r = Tool("orvane", "--thread 3 x");  // unexpected arguments in the order given, and the likely option
  EXPECT_EQ(r.Code, 2);
  EXPECT_EQ(r.Err, "orvane: unexpected arguments: --thread x\norvane: did you mean --threads?\n"
                   "Run with --help for more information.\n");
  r = Tool("orvane", "import-cgat");  // the same, taken for a profile
  EXPECT_EQ(r.Code, 1) << r.Err;
  EXPECT_EQ(r.Err, "orvane: import-cgat: no such profile (did you mean the command import-cgats?)\n");

  // A file that is not CGATS: the message names the file once.
  std::ofstream(Dir / "cwd" / "junk.ti3") << "not a measurement file\n";
  // The temporary stream above closes at the end of its own statement, so the text is on disk
  // before the tool starts.
  r = Tool("orvane", "import-cgats junk.ti3 --out p.icc");
  EXPECT_EQ(r.Code, 1);
  EXPECT_EQ(r.Err.rfind("orvane: junk.ti3: ", 0), 0u) << r.Err;
  // The prefix "orvane: junk.ti3: " is 8 + 8 + 2 = 18 characters long, so the search starts just
  // behind it and finds only a second mention.
  EXPECT_EQ(r.Err.find("junk.ti3", 18), std::string::npos) << r.Err;
  EXPECT_FALSE(fs::exists(Dir / "cwd" / "p.icc"));

  // Option values the importer refuses are usage errors.
  r = Tool("orvane", "import-cgats junk.ti3 --out p.icc --ink-set 9");
  // The same junk file gave 1 above; 2 here means the bad option value is reported ahead of the
  // bad content.
  EXPECT_EQ(r.Code, 2) << r.Err;
  r = Tool("orvane", "junk.ti3 --threads 0");
  EXPECT_EQ(r.Code, 2) << r.Err;
  r = Tool("orvane", "'" + Dir.string() + "'");
  EXPECT_EQ(r.Code, 1);
  EXPECT_EQ(r.Err, "orvane: " + Dir.string() + ": is a folder, not a profile\n");
}

TEST_F(ToolManners, MakeChartWritesItsChartAndNamesAFileItCannotWrite) {
  ToolRun r = Tool("make-chart", "chart.png");
  ASSERT_EQ(r.Code, 0) << r.Err;
  // A PNG file starts with one non-text byte and then these three letters, hence the offset of 1.
  EXPECT_EQ(Slurp(Dir / "cwd" / "chart.png").substr(1, 3), "PNG");
  r = Tool("make-chart", "no/such/folder/chart.png");
  EXPECT_EQ(r.Code, 1);
  // (Qt may add its own notes about the session before it.)
  const std::string message = "make-chart: no/such/folder/chart.png: cannot be written\n";
  // The size test must come first: with a shorter text the unsigned subtraction would wrap and
  // substr would throw.
  EXPECT_TRUE(r.Err.size() >= message.size() && r.Err.substr(r.Err.size() - message.size()) == message) << r.Err;
}

TEST_F(ToolManners, InterruptedToolsExitWith130) {
  // make-chart blocks opening a FIFO nobody reads: a stable moment to press Ctrl-C.
  const fs::path fifo = Dir / "chart.png";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string exe = (BuildDir() / "bin" / "make-chart").string();
  // The array borrows the characters of exe and fifo, so both must outlive the spawn; the null
  // ends the list.
  std::vector<char*> argv{const_cast<char*>(exe.c_str()), const_cast<char*>(fifo.c_str()), nullptr};
  pid_t pid = 0;
  // Started without a shell between, so pid is the tool's own and the signal reaches it directly.
  ASSERT_EQ(::posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv.data(), environ), 0);
  // Leaves time to start and reach the blocking open; a signal that came before the tool handles
  // SIGINT would end it by default action and fail the check below.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  ::kill(pid, SIGINT);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  // The tool must catch the signal and exit by itself; 130 is 128 plus SIGINT's number, 2.
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 130);
}
