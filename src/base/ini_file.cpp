#include "base/ini_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

#include "base/errors.h"
#include "base/numeric.h"

namespace kr {

namespace {

bool IsSectionHeader(std::string_view line, std::string_view* name) {
  std::string_view t = Trim(line);
  if (t.size() < 2 || t.front() != '[') return false;
  const auto close = t.find(']');
  if (close == std::string_view::npos) return false;
  if (name) *name = Trim(t.substr(1, close - 1));
  return true;
}

// Key of a "key=value" line; false for comments, blanks and lines without '='.
bool SplitKey(std::string_view line, std::string_view* key, std::string_view* value) {
  std::string_view t = Trim(line);
  if (t.empty() || t.front() == ';' || t.front() == '[') return false;
  const auto eq = line.find('=');
  if (eq == std::string_view::npos) return false;
  if (key) *key = Trim(line.substr(0, eq));
  if (value) {
    std::string_view v = line.substr(eq + 1);
    if (!v.empty() && v.back() == '\r') v.remove_suffix(1);
    *value = v;
  }
  return true;
}

std::string ErrnoText() { return std::strerror(errno); }

}  // namespace

bool ReadWholeFile(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  if (in.bad()) return false;
  out = ss.str();
  return true;
}

void WriteFileAtomically(const std::string& path, std::string_view data, unsigned mode) {
  const auto slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  std::random_device rd;
  const std::string tmp = path + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(rd() & 0xFFFFFF);
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) throw IoError("Cannot write \"" + path + "\": " + ErrnoText());
  ::fchmod(fd, mode);  // independent of the umask
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      const std::string err = ErrnoText();
      ::close(fd);
      ::unlink(tmp.c_str());
      throw IoError("Cannot write \"" + path + "\": " + err);
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    const std::string err = ErrnoText();
    ::unlink(tmp.c_str());
    throw IoError("Cannot write \"" + path + "\": " + err);
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    const std::string err = ErrnoText();
    ::unlink(tmp.c_str());
    throw IoError("Cannot write \"" + path + "\": " + err);
  }
  // Make the rename itself durable.
  const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
}

IniFile::IniFile(std::string path) : Path_(std::move(path)) {
  std::string text;
  if (!Path_.empty() && ReadWholeFile(Path_, text)) Parse(text);
}

IniFile IniFile::FromText(std::string_view text, std::string path) {
  IniFile f{std::string()};
  f.Path_ = std::move(path);
  f.Parse(text);
  return f;
}

void IniFile::Parse(std::string_view text) {
  Lines_.clear();
  std::size_t start = 0;
  while (start < text.size()) {
    auto nl = text.find('\n', start);
    if (nl == std::string_view::npos) nl = text.size();
    std::string_view line = text.substr(start, nl - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    Lines_.emplace_back(line);
    start = nl + 1;
  }
}

int IniFile::FindSection(std::string_view section) const {
  std::string_view name;
  for (std::size_t i = 0; i < Lines_.size(); ++i)
    if (IsSectionHeader(Lines_[i], &name) && SameText(name, Trim(section))) return static_cast<int>(i);
  return -1;
}

int IniFile::SectionEnd(int sectionLine) const {
  std::size_t i = static_cast<std::size_t>(sectionLine) + 1;
  while (i < Lines_.size() && !IsSectionHeader(Lines_[i], nullptr)) ++i;
  return static_cast<int>(i);
}

int IniFile::FindKey(int sectionLine, std::string_view key) const {
  if (sectionLine < 0) return -1;
  const int end = SectionEnd(sectionLine);
  std::string_view k;
  for (int i = sectionLine + 1; i < end; ++i)
    if (SplitKey(Lines_[static_cast<std::size_t>(i)], &k, nullptr) && SameText(k, Trim(key))) return i;
  return -1;
}

std::string IniFile::ReadString(std::string_view section, std::string_view key, std::string_view def) const {
  const int line = FindKey(FindSection(section), key);
  if (line < 0) return std::string(def);
  std::string_view value;
  SplitKey(Lines_[static_cast<std::size_t>(line)], nullptr, &value);
  return std::string(value);
}

std::int32_t IniFile::ReadInteger(std::string_view section, std::string_view key, std::int32_t def) const {
  const int line = FindKey(FindSection(section), key);
  if (line < 0) return def;
  return ParseInt(ReadString(section, key, "")).value_or(def);
}

double IniFile::ReadFloat(std::string_view section, std::string_view key, double def) const {
  const int line = FindKey(FindSection(section), key);
  if (line < 0) return def;
  return ParseFloat(ReadString(section, key, "")).value_or(def);
}

bool IniFile::ReadBool(std::string_view section, std::string_view key, bool def) const {
  return ReadInteger(section, key, def ? 1 : 0) != 0;
}

bool IniFile::SectionExists(std::string_view section) const { return FindSection(section) >= 0; }

bool IniFile::ValueExists(std::string_view section, std::string_view key) const {
  return FindKey(FindSection(section), key) >= 0;
}

std::vector<std::string> IniFile::Sections() const {
  std::vector<std::string> out;
  std::string_view name;
  for (const auto& l : Lines_)
    if (IsSectionHeader(l, &name)) out.emplace_back(name);
  return out;
}

std::vector<std::string> IniFile::Keys(std::string_view section) const {
  std::vector<std::string> out;
  const int s = FindSection(section);
  if (s < 0) return out;
  const int end = SectionEnd(s);
  std::string_view k;
  for (int i = s + 1; i < end; ++i)
    if (SplitKey(Lines_[static_cast<std::size_t>(i)], &k, nullptr)) out.emplace_back(k);
  return out;
}

void IniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  std::string line = std::string(Trim(key)) + "=" + std::string(value);
  // Line breaks would split the value into other keys; keep it on one line.
  for (char& c : line)
    if (c == '\n' || c == '\r') c = ' ';
  int s = FindSection(section);
  if (s < 0) {
    if (!Lines_.empty() && !Trim(Lines_.back()).empty()) Lines_.emplace_back();
    std::string header = "[";
    header += Trim(section);
    header += ']';
    Lines_.push_back(std::move(header));
    Lines_.push_back(std::move(line));
    Modified_ = true;
    return;
  }
  const int k = FindKey(s, key);
  if (k >= 0) {
    if (Lines_[static_cast<std::size_t>(k)] != line) {
      Lines_[static_cast<std::size_t>(k)] = std::move(line);
      Modified_ = true;
    }
    return;
  }
  // Append after the section's last non-blank line.
  int end = SectionEnd(s);
  while (end - 1 > s && Trim(Lines_[static_cast<std::size_t>(end - 1)]).empty()) --end;
  Lines_.insert(Lines_.begin() + end, std::move(line));
  Modified_ = true;
}

void IniFile::WriteInteger(std::string_view section, std::string_view key, std::int32_t value) {
  WriteString(section, key, std::to_string(value));
}

void IniFile::WriteFloat(std::string_view section, std::string_view key, double value) {
  WriteString(section, key, FormatGeneral(value));
}

void IniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
  WriteString(section, key, value ? "1" : "0");
}

void IniFile::DeleteKey(std::string_view section, std::string_view key) {
  const int k = FindKey(FindSection(section), key);
  if (k >= 0) {
    Lines_.erase(Lines_.begin() + k);
    Modified_ = true;
  }
}

void IniFile::EraseSection(std::string_view section) {
  for (int s = FindSection(section); s >= 0; s = FindSection(section)) {
    Lines_.erase(Lines_.begin() + s, Lines_.begin() + SectionEnd(s));
    Modified_ = true;
  }
}

std::string IniFile::Text() const {
  std::string out;
  for (const auto& l : Lines_) {
    out += l;
    out += '\n';
  }
  return out;
}

void IniFile::Save(bool force) {
  if (!Modified_ && !force) return;
  if (Path_.empty()) throw IoError("Cannot write an INI file without a name");
  unsigned mode = 0644;
  struct stat st {};
  if (::stat(Path_.c_str(), &st) == 0) mode = st.st_mode & 07777;
  WriteFileAtomically(Path_, Text(), mode);
  Modified_ = false;
}

}  // namespace kr
