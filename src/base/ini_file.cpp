/*
 * Keeps an INI file in memory as its own lines grouped by section, so that Text can give back
 * comments, blanks and order. Parse fills Sections_ and then builds two indexes, section name to
 * position and key to line, which the lookups go through; a change that shifts indexed lines or
 * sections must rebuild them. Edits only touch memory and set Modified_; Save writes them through
 * WriteFileAtomically, which syncs a temporary file before renaming it over the target. The file
 * helpers report a failed read by return value and a failed write or rename by IoError.
 */
#include "base/ini_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

#include "base/errors.h"
#include "base/numeric.h"

namespace kr {

namespace {

// Text after the first ']' is ignored, so "[ Main ] x" is the section "Main". The name is a view
// into the line and lives only as long as the line's text.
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
    // Only the key is trimmed: "a = b" gives the key "a" and the value " b".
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

int OpenRegularFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return -1;
  struct stat st {};
  // The check is made on the open descriptor, not on the path, so the file tested is the one that
  // will be read.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    // Set after close, which may change errno itself.
    errno = EINVAL;
    return -1;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

bool ReadRegularFile(const std::string& path, std::string& out) {
  const int fd = OpenRegularFile(path);
  if (fd < 0) return false;
  // Collected here first, so that out keeps its old content when a read fails halfway.
  std::string data;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    data.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  out = std::move(data);
  return true;
}

int RemoveStaleTemporaryFiles(const std::string& folder) {
  DIR* d = ::opendir(folder.empty() ? "." : folder.c_str());
  if (!d) return 0;
  int removed = 0;
  const std::string base = folder.empty() || folder.back() == '/' ? folder : folder + "/";
  while (const dirent* e = ::readdir(d)) {
    const std::string_view name(e->d_name);
    // The last ".tmp" counts, as the name before it may contain one too: "a.tmp.ini.tmp123-45"
    // leaves the tail "123-45".
    const auto at = name.rfind(".tmp");
    if (at == std::string_view::npos || at == 0) continue;
    const std::string_view tail = name.substr(at + 4);
    const auto dash = tail.find('-');
    if (dash == std::string_view::npos || dash == 0 || dash + 1 == tail.size()) continue;
    const auto digits = [](std::string_view t) {
      return std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    // At most nine digits are taken for the process id, so stol cannot overflow and the value fits
    // a 32-bit pid_t.
    if (!digits(tail.substr(0, dash)) || !digits(tail.substr(dash + 1)) || dash > 9) continue;
    const pid_t pid = static_cast<pid_t>(std::stol(std::string(tail.substr(0, dash))));
    // Signal 0 sends nothing and only tests for the process. Only ESRCH proves that it is gone;
    // EPERM, for instance, means that it runs under another user. Files of the current process are
    // left alone, as they may still be in use.
    if (pid <= 0 || pid == ::getpid() || ::kill(pid, 0) == 0 || errno != ESRCH) continue;
    const std::string path = base + std::string(name);
    struct stat st {};
    // lstat does not follow links, so a symbolic link with a matching name is skipped.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid()) continue;
    if (::unlink(path.c_str()) == 0) ++removed;
  }
  ::closedir(d);
  return removed;
}

std::string WriteTemporaryFile(const std::string& path, std::string_view data, unsigned mode) {
  std::random_device rd;
  // Placed beside the target because rename cannot cross file systems.
  const std::string tmp = path + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(rd() & 0xFFFFFF);
  // O_EXCL makes open fail if the name is already taken, so another writer's temporary file is not
  // overwritten.
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) throw IoError("Cannot write \"" + path + "\": " + ErrnoText());
  ::fchmod(fd, mode);  // independent of the umask
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      // The text is taken before close and unlink, which can change errno.
      const std::string err = ErrnoText();
      ::close(fd);
      ::unlink(tmp.c_str());
      throw IoError("Cannot write \"" + path + "\": " + err);
    }
    // write may accept fewer bytes than asked; the loop goes on from the first unwritten one.
    done += static_cast<std::size_t>(n);
  }
  // The data has to be on disk before the rename, or a crash could leave the target name pointing
  // at an incomplete file.
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    const std::string err = ErrnoText();
    ::unlink(tmp.c_str());
    throw IoError("Cannot write \"" + path + "\": " + err);
  }
  return tmp;
}

void CommitTemporaryFile(const std::string& temporary, const std::string& path) {
  const auto slash = path.rfind('/');
  // The folder to sync: "a.ini" gives ".", "/a.ini" gives "/" and "/x/a.ini" gives "/x".
  const std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    const std::string err = ErrnoText();
    ::unlink(temporary.c_str());
    throw IoError("Cannot write \"" + path + "\": " + err);
  }
  // Make the rename itself durable.
  const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Failing to open or sync the folder is not reported, because the new file is already in place
  // by then.
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
}

void WriteFileAtomically(const std::string& path, std::string_view data, unsigned mode) {
  CommitTemporaryFile(WriteTemporaryFile(path, data, mode), path);
}

IniFile::IniFile(std::string path) : Path_(std::move(path)) {
  std::string text;
  // Parse runs even without a file, since it creates Sections_[0], which the other methods take
  // for granted.
  if (!Path_.empty() && ReadRegularFile(Path_, text)) Parse(text);
  else Parse({});
}

IniFile IniFile::FromText(std::string_view text, std::string path) {
  // Built with an empty path so that nothing is read from disk; the real path is set afterwards
  // and serves Save.
  IniFile f{std::string()};
  f.Path_ = std::move(path);
  f.Parse(text);
  return f;
}

void IniFile::Section::Reindex() {
  Keys.clear();
  std::string_view k;
  for (std::size_t i = 0; i < Lines.size(); ++i)
    if (SplitKey(Lines[i], &k, nullptr)) Keys.emplace(UpperCase(k), i);  // keeps the first
}

void IniFile::ReindexSections() {
  SectionIndex_.clear();
  // Starts at 1, so the lines before the first header cannot be found by name. emplace keeps the
  // first of several sections with one name; the later ones are not looked up but still appear in
  // Text.
  for (std::size_t i = 1; i < Sections_.size(); ++i) SectionIndex_.emplace(Sections_[i].Name, i);
}

void IniFile::Parse(std::string_view text) {
  Sections_.assign(1, Section{});
  std::size_t start = 0;
  std::string_view name;
  while (start < text.size()) {
    auto nl = text.find('\n', start);
    if (nl == std::string_view::npos) nl = text.size();
    std::string_view line = text.substr(start, nl - start);
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);  // CR LF and stray CRs
    if (IsSectionHeader(line, &name)) {
      Section s;
      s.Header = std::string(line);
      s.Name = UpperCase(name);
      Sections_.push_back(std::move(s));
    } else {
      Sections_.back().Lines.emplace_back(line);
    }
    // A final line end adds no empty line. Text ends each line with LF, so CR LF input comes back
    // as LF.
    start = nl + 1;
  }
  for (Section& s : Sections_) s.Reindex();
  ReindexSections();
}

const IniFile::Section* IniFile::Find(std::string_view section) const {
  const auto it = SectionIndex_.find(UpperCase(Trim(section)));
  // The pointer goes stale once Sections_ grows or shrinks.
  return it == SectionIndex_.end() ? nullptr : &Sections_[it->second];
}

IniFile::Section* IniFile::Find(std::string_view section) {
  return const_cast<Section*>(static_cast<const IniFile*>(this)->Find(section));
}

namespace {

// The value of the key's first line in a section, nullptr when absent.
const std::string* KeyLine(const std::vector<std::string>& lines,
                           const std::unordered_map<std::string, std::size_t>& keys, std::string_view key) {
  const auto it = keys.find(UpperCase(Trim(key)));
  return it == keys.end() ? nullptr : &lines[it->second];
}

}  // namespace

std::string IniFile::ReadString(std::string_view section, std::string_view key, std::string_view def) const {
  const Section* s = Find(section);
  const std::string* line = s ? KeyLine(s->Lines, s->Keys, key) : nullptr;
  if (!line) return std::string(def);
  std::string_view value;
  // Cannot fail here, as the key index holds only lines that SplitKey accepted.
  SplitKey(*line, nullptr, &value);
  return std::string(value);
}

std::int32_t IniFile::ReadInteger(std::string_view section, std::string_view key, std::int32_t def) const {
  if (!ValueExists(section, key)) return def;
  return ParseInt(ReadString(section, key, "")).value_or(def);
}

double IniFile::ReadFloat(std::string_view section, std::string_view key, double def) const {
  if (!ValueExists(section, key)) return def;
  return ParseFloat(ReadString(section, key, "")).value_or(def);
}

bool IniFile::ReadBool(std::string_view section, std::string_view key, bool def) const {
  // The default travels as 1 or 0, so a value that is not a number still yields def.
  return ReadInteger(section, key, def ? 1 : 0) != 0;
}

bool IniFile::SectionExists(std::string_view section) const { return Find(section) != nullptr; }

bool IniFile::ValueExists(std::string_view section, std::string_view key) const {
  const Section* s = Find(section);
  return s && KeyLine(s->Lines, s->Keys, key);
}

std::vector<std::string> IniFile::Sections() const {
  std::vector<std::string> out;
  std::string_view name;
  for (std::size_t i = 1; i < Sections_.size(); ++i)
    if (IsSectionHeader(Sections_[i].Header, &name)) out.emplace_back(name);
  return out;
}

std::vector<std::string> IniFile::Keys(std::string_view section) const {
  std::vector<std::string> out;
  const Section* s = Find(section);
  if (!s) return out;
  std::string_view k;
  for (const auto& l : s->Lines)
    if (SplitKey(l, &k, nullptr)) out.emplace_back(k);
  return out;
}

void IniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  std::string line = std::string(Trim(key)) + "=" + std::string(value);
  // Line breaks would split the value into other keys; keep it on one line.
  for (char& c : line)
    if (c == '\n' || c == '\r') c = ' ';
  Section* s = Find(section);
  if (!s) {
    Section& last = Sections_.back();
    const bool fileEmpty = Sections_.size() == 1 && last.Lines.empty();
    // Sets the new section off with one blank line, unless the file is empty or already ends in a
    // blank line.
    if (!fileEmpty && (last.Lines.empty() ? Sections_.size() > 1 : !Trim(last.Lines.back()).empty()))
      last.Lines.emplace_back();
    Section n;
    n.Header = "[" + std::string(Trim(section)) + "]";
    n.Name = UpperCase(Trim(section));
    Sections_.push_back(std::move(n));
    SectionIndex_.emplace(Sections_.back().Name, Sections_.size() - 1);
    // Fetched after push_back, which may move the sections and leave the reference last dangling.
    s = &Sections_.back();
    s->Lines.push_back(std::move(line));
    s->Keys.emplace(UpperCase(Trim(key)), 0);
    Modified_ = true;
    return;
  }
  const std::string upper = UpperCase(Trim(key));
  const auto it = s->Keys.find(upper);
  if (it != s->Keys.end()) {
    // Writing the same text again does not set Modified_, so Save can skip the file.
    if (s->Lines[it->second] != line) {
      s->Lines[it->second] = std::move(line);
      Modified_ = true;
    }
    // Later lines with the same key would come back when this one is deleted.
    std::string_view k;
    const std::size_t first = it->second;
    bool dropped = false;
    // Goes backwards so that an erase does not shift lines still to be visited. With first = 2 and
    // 5 lines it visits 4, then 3, and leaves the first line alone.
    for (std::size_t i = s->Lines.size(); i-- > first + 1;)
      if (SplitKey(s->Lines[i], &k, nullptr) && SameText(k, Trim(key))) {
        s->Lines.erase(s->Lines.begin() + static_cast<std::ptrdiff_t>(i));
        dropped = true;
      }
    if (dropped) {
      // The erased lines shifted those behind them, so the stored line numbers no longer hold.
      s->Reindex();
      Modified_ = true;
    }
    return;
  }
  // Append after the section's last non-blank line.
  std::size_t end = s->Lines.size();
  while (end > 0 && Trim(s->Lines[end - 1]).empty()) --end;
  // The blank lines that separate this section from the next stay at its end: "a=1", "" becomes
  // "a=1", the new line, "".
  s->Lines.insert(s->Lines.begin() + static_cast<std::ptrdiff_t>(end), std::move(line));
  s->Keys.emplace(upper, end);  // only blank lines follow, so no other index moves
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
  Section* s = Find(section);
  if (!s || !s->Keys.count(UpperCase(Trim(key)))) return;
  std::string_view k;
  // Comments and blank lines survive, since SplitKey rejects them.
  std::erase_if(s->Lines, [&](const std::string& l) { return SplitKey(l, &k, nullptr) && SameText(k, Trim(key)); });
  s->Reindex();
  Modified_ = true;
}

void IniFile::EraseSection(std::string_view section) {
  const std::string name = UpperCase(Trim(section));
  const auto before = Sections_.size();
  // Starts after Sections_[0], whose Name is empty and would otherwise match an empty section
  // name. Every section of the name goes; a later duplicate would otherwise take the place of the
  // first.
  Sections_.erase(std::remove_if(Sections_.begin() + 1, Sections_.end(),
                                 [&](const Section& s) { return s.Name == name; }),
                  Sections_.end());
  if (Sections_.size() != before) {
    ReindexSections();
    Modified_ = true;
  }
}

std::string IniFile::Text() const {
  std::string out;
  for (std::size_t i = 0; i < Sections_.size(); ++i) {
    if (i > 0) {
      out += Sections_[i].Header;
      out += '\n';
    }
    for (const auto& l : Sections_[i].Lines) {
      out += l;
      out += '\n';
    }
  }
  return out;
}

void IniFile::Save(bool force) {
  if (!Modified_ && !force) return;
  if (Path_.empty()) throw IoError("Cannot write an INI file without a name");
  unsigned mode = 0644;
  struct stat st {};
  // An existing file keeps its permission bits, because the rename puts a new file in its place.
  if (::stat(Path_.c_str(), &st) == 0) mode = st.st_mode & 07777;
  WriteFileAtomically(Path_, Text(), mode);
  // Cleared only after the write succeeded; when it throws, the changes still count as unsaved and
  // Save can be tried again.
  Modified_ = false;
}

}  // namespace kr
