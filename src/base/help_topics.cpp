/*
 * Reads one topic out of the help text and finds the manual and the help file on disk.
 * FindHelpTopic goes over the text twice: IniFile supplies the keys, then a small state machine
 * collects the body, whose lines need not look like INI lines. The help file path is process-wide
 * state behind a mutex, reached only through SetHelpFilePath and HelpFilePath.
 */
#include "base/help_topics.h"

#include <sys/stat.h>

#include <fstream>
#include <mutex>
#include <sstream>

#include "base/ini_file.h"
#include "base/numeric.h"

namespace kr {

namespace {

// Lines of the text, each without its line end (LF, CR LF or a stray CR at the end).
template <typename Fn>
void ForEachLine(std::string_view text, Fn&& fn) {
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t nl = text.find('\n', at);
    if (nl == std::string_view::npos) nl = text.size();
    std::string_view line = text.substr(at, nl - at);
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // The callback returns false to stop the walk early.
    if (!fn(line)) return;
    at = nl + 1;
  }
}

std::mutex& PathMutex() {
  static std::mutex m;
  return m;
}
std::string& PathText() {
  static std::string p;
  return p;
}

}  // namespace

std::optional<HelpTopic> FindHelpTopic(std::string_view text, std::string_view topic) {
  const IniFile ini = IniFile::FromText(text);
  HelpTopic t;
  t.Title = ini.ReadString(topic, "Title", "");
  // A missing section, a missing key and an empty Title all end here, because the default is empty
  // too.
  if (t.Title.empty()) return std::nullopt;
  t.Key = ini.ReadString(topic, "Key", "");
  t.Pdf = ini.ReadString(topic, "PDF", "");

  const std::string header = "[" + std::string(topic) + "]";
  enum { Header, Open, Body } state = Header;
  bool first = true;
  ForEachLine(text, [&](std::string_view line) {
    switch (state) {
      case Header:
        if (SameText(Trim(line), header)) state = Open;
        return true;
      case Open:
        if (line == "{") state = Body;
        return true;
      case Body:
        if (line == "}") return false;
        // The flag, not an empty Body, marks the first line, so leading blank lines survive: ""
        // then "a" gives "\na".
        if (!first) t.Body += '\n';
        t.Body += line;
        first = false;
        return true;
    }
    return false;
  });
  return t;
}

std::optional<HelpTopic> LoadHelpTopic(const std::string& path, std::string_view topic) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return FindHelpTopic(text.str(), topic);
}

std::optional<std::string> HelpDocumentPath(std::string_view pdfValue, const std::string& dataDir) {
  const std::string_view value = Trim(pdfValue);
  // "manual.pdf 12" gives "manual.pdf"; without a blank, find_first_of returns npos and substr
  // takes the whole value.
  const std::string name(value.substr(0, value.find_first_of(" \t")));
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
      name.find('\\') != std::string::npos || dataDir.empty())
    return std::nullopt;
  const std::string path = (dataDir.back() == '/' ? dataDir : dataDir + "/") + name;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return path;
}

void SetHelpFilePath(std::string path) {
  std::lock_guard lock(PathMutex());
  PathText() = std::move(path);
}

std::string HelpFilePath(const std::string& programFolder) {
  std::lock_guard lock(PathMutex());
  // The copy is made while the lock is held, so a concurrent SetHelpFilePath cannot change the
  // text under the caller.
  if (!PathText().empty()) return PathText();
  // The name is appended directly, so programFolder must end with a separator.
  return programFolder + "helpfile.ini";
}

}  // namespace kr
