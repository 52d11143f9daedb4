// The command-line manners every tool shares.
//
// Exit codes: 0 success, 1 error, 2 usage error, 130 interrupted. Errors go to
// stderr as "TOOL: message", or "TOOL: FILE: message" when they concern a file.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace kr::tool {

inline constexpr int kExitOk = 0;
inline constexpr int kExitError = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitInterrupted = 130;

// An error about one file; what() is "FILE: message".
struct FileError : std::runtime_error {
  FileError(const std::string& file, const std::string& message) : std::runtime_error(file + ": " + message) {}
};

// An error in what the user asked for, found after parsing; exits with 2.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Adds --version (the project version) and the exit codes to the help text.
void AddManners(CLI::App& app);

// Parses the command line. Returns nothing when the program should go on;
// else the exit code: 0 after --help or --version (written to stdout), 2 after
// a usage error (written to stderr with a suggestion for a mistyped option or
// command).
std::optional<int> Parse(CLI::App& app, int argc, char** argv);

// Runs body and returns its exit code; a UsageError becomes exit 2, any other
// exception "TOOL: message" on stderr and exit 1.
int Run(const std::string& tool, const std::function<int()>& body);

// From now on Ctrl-C (SIGINT) and SIGTERM end the program at once with
// "TOOL: interrupted" and exit code 130.
void ExitOnInterrupt(const char* tool);

// The candidate nearest to word (edit distance, transpositions counted once)
// when it is close enough to be a likely typo.
std::optional<std::string> Closest(const std::string& word, const std::vector<std::string>& candidates);

// The subcommand names of app that word is a likely typo of, as a hint
// ("did you mean ...?"), or an empty text.
std::string CommandHint(const CLI::App& app, const std::string& word);

}  // namespace kr::tool
