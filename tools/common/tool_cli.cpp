/*
 * Gives command-line tools built on CLI11 the same messages and exit statuses. Parse reports a bad
 * command line through Message and Suggestion, which both read what the failed parse left in the
 * app: the subcommands chosen and the arguments left over. Closest does the spelling match behind
 * every hint. Run wraps the tool's work and turns exceptions into statuses, while ExitOnInterrupt
 * covers signals, handing the tool's name to the handler through a global.
 */
#include "tool_cli.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <iostream>
#include <set>

#include "kr_build_info.h"

namespace kr::tool {

namespace {

std::string Lower(std::string s) {
  // The cast to unsigned char is needed because tolower is undefined for negative char values
  // other than EOF.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Optimal string alignment distance: insertions, deletions, substitutions and
// swaps of two neighbours each cost 1.
std::size_t EditDistance(const std::string& a, const std::string& b) {
  const std::size_t n = a.size(), m = b.size();
  // d[i][j] is the distance between the first i characters of a and the first j of b; row and
  // column 0 stand for the empty prefix.
  std::vector<std::vector<std::size_t>> d(n + 1, std::vector<std::size_t>(m + 1));
  for (std::size_t i = 0; i <= n; ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= m; ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= n; ++i)
    for (std::size_t j = 1; j <= m; ++j) {
      const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      // A swap builds on the prefixes two shorter, hence the i > 1 and j > 1 guard. "pirnt" to
      // "print" costs 1 here instead of 2 substitutions.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  return d[n][m];
}

// The app and the subcommands chosen on the command line, outermost first.
std::vector<const CLI::App*> Chain(const CLI::App& app) {
  std::vector<const CLI::App*> chain{&app};
  for (;;) {
    // Without a filter CLI11 returns only the subcommands that were parsed; the first one is
    // followed at each level.
    const auto subs = chain.back()->get_subcommands();
    if (subs.empty()) break;
    chain.push_back(subs.front());
  }
  return chain;
}

std::vector<std::string> SubcommandNames(const CLI::App& app) {
  std::vector<std::string> names;
  // Passing a filter makes CLI11 list the declared subcommands, parsed or not. Option groups are
  // subcommands with an empty name, so they are dropped.
  for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; }))
    if (!sub->get_name().empty()) names.push_back(sub->get_name());
  return names;
}

// "did you mean ...?" for the first word of the command line that no option
// or command of the chosen chain knows but one of them nearly spells.
std::string Suggestion(const CLI::App& app, int argc, char** argv) {
  const auto chain = Chain(app);
  std::set<std::string> known;
  std::vector<std::string> longNames;
  for (const CLI::App* a : chain)
    for (const CLI::Option* o : a->get_options()) {
      for (const std::string& l : o->get_lnames()) known.insert("--" + l), longNames.push_back("--" + l);
      for (const std::string& s : o->get_snames()) known.insert("-" + s);
    }
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word == "--") break;
    if (word.rfind("--", 0) == 0) {
      // Only the part before '=' is compared: "--scael=2" is looked up as "--scael".
      const std::string name = word.substr(0, word.find('='));
      if (known.count(name)) continue;
      if (const auto best = Closest(name, longNames)) return "did you mean " + *best + "?";
    } else if (!word.empty() && word[0] != '-') {
      if (std::string hint = CommandHint(*chain.back(), word); !hint.empty()) return hint;
    }
  }
  return {};
}

// The parser's message; for arguments nobody expected, listed in the order
// they were given (the parser lists them backwards).
std::string Message(const CLI::App& app, const CLI::ParseError& e, int argc, char** argv) {
  if (!dynamic_cast<const CLI::ExtrasError*>(&e)) return e.what();
  std::set<std::string> extras;
  for (const CLI::App* a : Chain(app))
    for (const std::string& x : a->remaining()) extras.insert(x);
  std::string list;
  int count = 0;
  // Walking argv restores the given order. Erasing each match means a repeated argument is listed
  // once: "a b a" gives "a b".
  for (int i = 1; i < argc; ++i)
    if (extras.erase(argv[i])) list += std::string(count++ ? " " : "") + argv[i];
  if (count == 0) return e.what();
  return (count == 1 ? "unexpected argument: " : "unexpected arguments: ") + list;
}

// Holds the caller's pointer, not a copy, so the string must live as long as the handlers are
// installed.
const char* g_interruptedTool = "";

// _exit skips destructors and atexit handlers and leaves stdio buffers unflushed.
void OnInterrupt(int) {
  // Only async-signal-safe calls here.
  const char suffix[] = ": interrupted\n";
  ssize_t ignored = ::write(STDERR_FILENO, g_interruptedTool, std::strlen(g_interruptedTool));
  ignored = ::write(STDERR_FILENO, suffix, sizeof suffix - 1);
  (void)ignored;
  ::_exit(kExitInterrupted);
}

}  // namespace

// The version text is built at once, so the app must have its name before this call.
void AddManners(CLI::App& app) {
  app.set_version_flag("--version", app.get_name() + " " + KR_VERSION, "Show the version and exit");
  app.footer("Exit status: 0 success, 1 error, 2 usage error, 130 interrupted.");
}

// An empty result means the tool should carry on; a value is the exit status to return.
std::optional<int> Parse(CLI::App& app, int argc, char** argv) {
  try {
    app.parse(argc, argv);
    return std::nullopt;
  } catch (const CLI::ParseError& e) {
    // CLI11 also throws for --help and --version, with exit code 0; app.exit prints their text.
    if (e.get_exit_code() == 0) {
      app.exit(e);
      return kExitOk;
    }
    std::cerr << app.get_name() << ": " << Message(app, e, argc, argv) << "\n";
    if (const std::string hint = Suggestion(app, argc, argv); !hint.empty())
      std::cerr << app.get_name() << ": " << hint << "\n";
    std::cerr << "Run with --help for more information.\n";
    return kExitUsage;
  }
}

// Exceptions not derived from std::exception pass through to the caller.
int Run(const std::string& tool, const std::function<int()>& body) {
  try {
    return body();
  } catch (const UsageError& e) {
    std::cerr << tool << ": " << e.what() << "\nRun with --help for more information.\n";
    return kExitUsage;
  } catch (const std::exception& e) {
    std::cerr << tool << ": " << e.what() << "\n";
    return kExitError;
  }
}

void ExitOnInterrupt(const char* tool) {
  // Set before the handlers are installed, so a signal arriving right after finds the name.
  g_interruptedTool = tool;
  struct sigaction sa {};
  sa.sa_handler = OnInterrupt;
  sigemptyset(&sa.sa_mask);
  ::sigaction(SIGINT, &sa, nullptr);
  ::sigaction(SIGTERM, &sa, nullptr);
}

std::optional<std::string> Closest(const std::string& word, const std::vector<std::string>& candidates) {
  const std::string w = Lower(word);
  // Leading dashes don't count towards the length that sets the limit. "--jsno" has 4 letters, so
  // 1 edit is allowed, and the swap to "--json" just fits. A word of dashes only has 0 letters.
  const std::size_t letters = w.size() - std::min(w.find_first_not_of('-'), w.size());
  const std::size_t limit = letters <= 4 ? 1 : (letters <= 8 ? 2 : 3);
  std::optional<std::string> best, prefixed;
  // Starting one above the limit lets the strict comparison accept distances up to the limit; on a
  // tie the earlier candidate stays.
  std::size_t bestDistance = limit + 1, prefixCount = 0;
  for (const std::string& c : candidates) {
    const std::string lc = Lower(c);
    if (lc == w) return c;
    // Catches abbreviations too far off for the edit limit: "--res" is 7 insertions from
    // "--resolution". It counts only if no close spelling was found and exactly one candidate
    // starts with the word.
    if (letters >= 3 && lc.rfind(w, 0) == 0) prefixed = c, ++prefixCount;
    const std::size_t d = EditDistance(w, lc);
    if (d < bestDistance) bestDistance = d, best = c;
  }
  if (best) return best;
  if (prefixCount == 1) return prefixed;
  return std::nullopt;
}

std::string CommandHint(const CLI::App& app, const std::string& word) {
  const auto best = Closest(word, SubcommandNames(app));
  // Closest ignores case but this comparison doesn't, so "Print" still gets a hint for "print".
  if (!best || *best == word) return {};
  return "did you mean the command " + *best + "?";
}

}  // namespace kr::tool
