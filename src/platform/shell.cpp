/*
 * Starts programs directly from argument vectors and builds the web addresses of print queues. The
 * helpers for files, editors and queue pages all end in GetShell().Spawn, so installing another
 * Shell redirects every one of them. Queue pages take one step more: the printer name is matched
 * to a real queue, which is then encoded into the address. Spawn either waits or remembers the
 * child for a later Reap. The service mutex guards only the installed pointer, not the calls made
 * on it.
 */
#include "platform/shell.h"

#include <cups/cups.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <strings.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/output_channel.h"

extern char** environ;

namespace kr {

namespace {

// Waits for a started child and records how it ended in `r`.
void WaitForExit(pid_t pid, const std::string& program, SpawnResult& r) {
  // A signal handled by this process can interrupt waitpid while the child still runs, so EINTR
  // waits again. If the child was killed or the wait failed, ExitCode keeps its initial -1 and
  // only Error tells what happened.
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      r.Error = "Cannot wait for " + program + ": " + std::strerror(errno);
      return;
    }
  }
  if (WIFEXITED(status)) {
    r.ExitCode = WEXITSTATUS(status);
    // 127 is what a failed exec in the child reports on older C libraries.
    if (r.ExitCode != 0) r.Error = program + " ended with exit status " + std::to_string(r.ExitCode);
  } else {
    r.Error = program + " was stopped by signal " + std::to_string(WTERMSIG(status));
  }
}

}  // namespace

// Does not block: children still running are left to go on.
PosixShell::~PosixShell() { Reap(); }

void PosixShell::Reap() {
  // With WNOHANG, 0 means still running. A pid means the child has now been collected, and -1 that
  // there is nothing to collect; both drop off the list, so a reused pid is not waited for later.
  std::vector<int> still;
  for (int pid : Running_)
    if (::waitpid(pid, nullptr, WNOHANG) == 0) still.push_back(pid);
  Running_ = std::move(still);
}

SpawnResult PosixShell::Spawn(const std::vector<std::string>& argv, bool wait) {
  Reap();
  SpawnResult r;
  if (argv.empty() || argv[0].empty()) {
    r.Error = "No program to start";
    return r;
  }
  // The pointers borrow the strings in argv, which must stay unchanged until the spawn returns.
  // The list must end in a null pointer.
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawnp returns the error number itself, so messages use rc and not errno.
  const int rc = ::posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ);
  if (rc != 0) {
    r.Error = "Cannot start " + argv[0] + ": " + std::strerror(rc);
    return r;
  }
  r.Started = true;
  if (!wait) {
    Running_.push_back(pid);
    r.ExitCode = -1;
    return r;
  }
  WaitForExit(pid, argv[0], r);
  return r;
}

SpawnResult PosixShell::SpawnCapturing(const std::vector<std::string>& argv, std::size_t limit) {
  SpawnResult r;
  if (argv.empty() || argv[0].empty()) {
    r.Error = "No program to start";
    return r;
  }
  int fds[2];
  // O_CLOEXEC keeps the original pipe ends out of started programs. A stray copy of the write end
  // would delay the end of file that the read loop waits for. The copies made by adddup2 on 1 and
  // 2 do stay open in the child.
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    r.Error = "Cannot start " + argv[0] + ": " + std::strerror(errno);
    return r;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // A child that tries to read input gets end of file at once instead of waiting on ours.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    r.Error = "Cannot start " + argv[0] + ": " + std::strerror(rc);
    return r;
  }
  r.Started = true;
  char buf[4096];
  // Ends when the last holder of the write end closes it, which is why our own copy is closed
  // above. A background process started by the child counts as a holder too.
  for (;;) {
    const ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    r.Output.append(buf, static_cast<std::size_t>(n));
    // Keeps the tail: with a limit of 65536, a full buffer plus 4096 new bytes loses its first
    // 4096.
    if (r.Output.size() > limit) r.Output.erase(0, r.Output.size() - limit);
  }
  ::close(fds[0]);
  // Waiting must follow the reading. A child that fills the pipe blocks until someone reads, so
  // waiting first could hang both sides.
  WaitForExit(pid, argv[0], r);
  return r;
}

SpawnResult RecordingShell::Spawn(const std::vector<std::string>& argv, bool wait) {
  Calls.push_back(argv);
  Waited.push_back(wait);
  // SpawnCapturing is inherited from Shell and calls this with wait true, so it is recorded as a
  // waited call.
  if (Results.empty()) return SpawnResult{true, wait ? 0 : -1, {}, {}};
  SpawnResult r = Results.front();
  Results.erase(Results.begin());
  return r;
}

namespace {
struct ShellService {
  std::mutex Mutex;
  std::unique_ptr<Shell> Installed;
};
ShellService& Service() {
  static ShellService s;
  return s;
}
}  // namespace

Shell& GetShell() {
  ShellService& s = Service();
  std::lock_guard lock(s.Mutex);
  if (!s.Installed) s.Installed = std::make_unique<PosixShell>();
  return *s.Installed;
}

// Returns null if no shell was installed or asked for yet. Destroying the returned shell
// invalidates references GetShell gave out for it.
std::unique_ptr<Shell> SetShell(std::unique_ptr<Shell> s) {
  ShellService& svc = Service();
  std::lock_guard lock(svc.Mutex);
  std::unique_ptr<Shell> old = std::move(svc.Installed);
  svc.Installed = s ? std::move(s) : std::make_unique<PosixShell>();
  return old;
}

std::vector<std::string> SplitCommandWords(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  // Separates "no word yet" from "an empty word", so '' yields one empty argument while a run of
  // blanks yields none. Quoted and plain parts that touch join: a"b c"d is the single word "ab
  // cd".
  bool inWord = false;
  char quote = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quote) {
      if (c == quote) {
        quote = 0;
      } else if (c == '\\' && quote == '"' && i + 1 < text.size() &&
                 (text[i + 1] == '"' || text[i + 1] == '\\')) {
        word += text[++i];
      } else {
        word += c;
      }
    } else if (c == '\'' || c == '"') {
      quote = c;
      inWord = true;
    } else if (c == '\\' && i + 1 < text.size()) {
      word += text[++i];
      inWord = true;
    } else if (c == ' ' || c == '\t' || c == '\n') {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  // An unclosed quote runs to the end of the text and still gives a word.
  if (inWord) words.push_back(word);
  return words;
}

SpawnResult OpenWithDefaultApplication(const std::string& target) {
  return GetShell().Spawn({"xdg-open", target}, false);
}

SpawnResult EditTextFile(const std::string& file) {
  for (const char* var : {"VISUAL", "EDITOR"}) {
    const char* v = std::getenv(var);
    if (!v || !*v) continue;
    std::vector<std::string> argv = SplitCommandWords(v);
    // A variable holding only blanks is passed over like an unset one. Once a command is found its
    // result is final: a failed start does not try the next choice.
    if (argv.empty()) continue;
    argv.push_back(file);
    return GetShell().Spawn(argv, false);
  }
  return OpenWithDefaultApplication(file);
}

namespace {

std::string PercentEncode(const std::string& s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // Works byte by byte, so each byte of a UTF-8 letter gets its own escape: "ü 1" becomes
  // "%C3%BC%201". The unsigned type keeps the hex index in range.
  for (unsigned char c : s) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
        c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// The web interface of the configured server; a local socket means this host.
std::string CupsBaseUrl() {
  const char* server = cupsServer();
  // An IPv6 address has colons of its own, so in "[::1]" only "]:" marks a port. A plain "print1"
  // gets the CUPS port appended.
  std::string host = server && *server && server[0] != '/' ? server : "localhost";
  // A server setting may carry its own port ("host:8631").
  const bool hasPort = host.front() == '[' ? host.find("]:") != std::string::npos
                                             : host.find(':') != std::string::npos;
  if (!hasPort) host += ":" + std::to_string(ippPort());
  return "http://" + host;
}

// The queue's own spelling of `name`, or empty.
std::string FindQueue(const std::string& name) {
  for (const std::string& q : PrinterList())
    if (::strcasecmp(q.c_str(), name.c_str()) == 0) return q;
  return {};
}

// Passing the address builder as a pointer lets both windows share the lookup. True means only
// that the opener was started, not that a page appeared.
bool OpenQueuePage(const std::string& printerName, std::string (*url)(const std::string&)) {
  const std::string queue = FindQueue(printerName);
  if (queue.empty()) return false;
  return OpenWithDefaultApplication(url(queue)).Started;
}

}  // namespace

std::string CupsQueuePageUrl(const std::string& queue) { return CupsBaseUrl() + "/printers/" + PercentEncode(queue); }

std::string CupsQueueOptionsUrl(const std::string& queue) {
  return CupsBaseUrl() + "/admin/?op=set-printer-options&printer_name=" + PercentEncode(queue);
}

std::string CupsAddPrinterUrl() { return CupsBaseUrl() + "/admin/?op=add-printer"; }

bool OpenPrinterWindow(const std::string& printerName) { return OpenQueuePage(printerName, &CupsQueuePageUrl); }

bool OpenPrinterProperties(const std::string& printerName) {
  return OpenQueuePage(printerName, &CupsQueueOptionsUrl);
}

}  // namespace kr
