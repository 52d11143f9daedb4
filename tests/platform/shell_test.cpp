/*
 * Checks how other programs are started: splitting a command text into words, spawning, choosing
 * an editor, and building the addresses of CUPS queue pages. One test runs real programs; those
 * for the editor and the missing queue install a recording shell, so nothing opens on the desktop.
 * The shell, the environment and the server name kept by libcups are shared by the whole process,
 * so scope objects restore the first two and the CUPS tests reset the third before using it.
 */
#include "platform/shell.h"

#include <cups/cups.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace kr {
namespace {

TEST(Shell, CommandWordsSplitLikeAPlainShellCommandWithoutExpanding) {
  struct Case {
    std::string Text;
    std::vector<std::string> Words;
  };
  // Quotes and backslashes group characters and vanish, while "$HOME;rm" stays literal text. Two
  // quotes with nothing between them give one empty word; an empty text gives none.
  const Case cases[] = {
      {"vi", {"vi"}},
      {"  code   --wait ", {"code", "--wait"}},
      {"'my editor' -n", {"my editor", "-n"}},
      {"\"C:\\\\x \\\"y\\\"\" z", {"C:\\x \"y\"", "z"}},
      {"emacs\\ client -c", {"emacs client", "-c"}},
      {"gvim -f $HOME;rm -rf ~", {"gvim", "-f", "$HOME;rm", "-rf", "~"}},
      {"''", {""}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitCommandWords(c.Text), c.Words) << c.Text;
}

TEST(Shell, SpawnPassesArgumentsVerbatimAndReportsExitStatus) {
  // An array and not a pointer to a literal, because mkdtemp writes the final name into it.
  char dir[] = "/tmp/kr-shell-XXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  PosixShell sh;
  char cwd[4096];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(::chdir(dir), 0);
  // A name a shell would split and run as two commands stays one file name.
  SpawnResult r = sh.Spawn({"touch", "a; touch b"}, true);
  EXPECT_TRUE(r.Started);
  EXPECT_EQ(r.ExitCode, 0);
  struct stat st{};
  EXPECT_EQ(::stat("a; touch b", &st), 0);
  EXPECT_NE(::stat("b", &st), 0);
  // The rmdir at the end removes empty folders only, so the file has to go first.
  std::remove("a; touch b");
  ASSERT_EQ(::chdir(cwd), 0);

  r = sh.Spawn({"false"}, true);
  // A program that runs and fails counts as started, with its exit code; one that cannot be found
  // does not.
  EXPECT_TRUE(r.Started);
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_FALSE(r.Error.empty());

  r = sh.Spawn({"kr-no-such-program-anywhere"}, true);
  EXPECT_FALSE(r.Started);
  EXPECT_NE(r.Error.find("kr-no-such-program-anywhere"), std::string::npos) << r.Error;

  r = sh.Spawn({"true"}, false);
  EXPECT_TRUE(r.Started);
  EXPECT_FALSE(sh.Spawn({}, false).Started);
  ::rmdir(dir);
}

// Installs a recording shell for its lifetime. `Rec` is taken before ownership moves to SetShell
// and must not be used after the scope ends.
struct ShellScope {
  ShellScope() {
    auto s = std::make_unique<RecordingShell>();
    Rec = s.get();
    Old = SetShell(std::move(s));
  }
  ~ShellScope() { SetShell(std::move(Old)); }
  RecordingShell* Rec;
  std::unique_ptr<Shell> Old;
};

// Sets a variable, or unsets it for a null value, and restores it at the end. `Had` tells a
// variable that was empty from one that was not set.
struct EnvScope {
  EnvScope(const char* name, const char* value) : Name(name) {
    if (const char* v = std::getenv(name)) Old = v, Had = true;
    if (value) ::setenv(name, value, 1); else ::unsetenv(name);
  }
  ~EnvScope() {
    if (Had) ::setenv(Name, Old.c_str(), 1); else ::unsetenv(Name);
  }
  const char* Name;
  std::string Old;
  bool Had = false;
};

TEST(Shell, TheEditorComesFromVisualThenEditorThenTheDesktop) {
  struct Case {
    const char* Visual;
    const char* Editor;
    std::vector<std::string> Argv;
  };
  // An empty or blank variable counts as not set, so the third case reaches xdg-open.
  const Case cases[] = {
      {"code --wait", "vi", {"code", "--wait", "/tmp/Monitors.ini"}},
      {nullptr, "'my editor' -n", {"my editor", "-n", "/tmp/Monitors.ini"}},
      {"", "  ", {"xdg-open", "/tmp/Monitors.ini"}},
      {nullptr, nullptr, {"xdg-open", "/tmp/Monitors.ini"}},
  };
  for (const Case& c : cases) {
    ShellScope shell;
    EnvScope v("VISUAL", c.Visual), e("EDITOR", c.Editor);
    EXPECT_TRUE(EditTextFile("/tmp/Monitors.ini").Started);
    ASSERT_EQ(shell.Rec->Calls.size(), 1u);
    EXPECT_EQ(shell.Rec->Calls[0], c.Argv);
    EXPECT_FALSE(shell.Rec->Waited[0]);
  }
}

TEST(Shell, QueuePagesOfTheCupsWebInterface) {
  {
    cupsSetServer(nullptr);
    EnvScope s("CUPS_SERVER", "printhost:8631");
    EXPECT_EQ(CupsQueuePageUrl("CJ70"), "http://printhost:8631/printers/CJ70");
    EXPECT_EQ(CupsQueuePageUrl("My Queue&x=1"), "http://printhost:8631/printers/My%20Queue%26x%3D1");
    EXPECT_EQ(CupsQueueOptionsUrl("CJ70"),
              "http://printhost:8631/admin/?op=set-printer-options&printer_name=CJ70");
  }
  cupsSetServer(nullptr);  // libcups keeps the server it read; read it again
  // A socket path cannot stand in a web address, so the host becomes localhost, with the port from
  // IPP_PORT.
  EnvScope s("CUPS_SERVER", "/run/cups/cups.sock"), p("IPP_PORT", "631");
  EXPECT_EQ(CupsQueuePageUrl("CJ70"), "http://localhost:631/printers/CJ70");
}

TEST(Shell, AQueueThatIsNotThereOpensNothing) {
  ShellScope shell;
  cupsSetServer(nullptr);
  EnvScope s("CUPS_SERVER", "127.0.0.1:1");  // nothing listens: the list is empty
  EXPECT_FALSE(OpenPrinterWindow("CJ70"));
  EXPECT_FALSE(OpenPrinterProperties("CJ70"));
  EXPECT_TRUE(shell.Rec->Calls.empty());
  // Shows that the recorder does record, so the empty list above means that nothing was opened.
  EXPECT_TRUE(OpenWithDefaultApplication("/tmp/manual.pdf").Started);
  EXPECT_EQ(shell.Rec->Calls.back(), (std::vector<std::string>{"xdg-open", "/tmp/manual.pdf"}));
}

}  // namespace
}  // namespace kr
