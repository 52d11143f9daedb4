/*
 * Keeps typed values in an INI file that several processes may share. Reads load the file afresh,
 * find the encoded section and name, check the type tag and decode what follows. Writes all go
 * through Modify, which takes the lock, loads the current file, applies the caller's change and
 * saves it. Nothing is cached between calls, so each read sees what other processes have saved.
 */
#include "platform/registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/errors.h"
#include "base/ini_file.h"
#include "base/numeric.h"
#include "platform/folders.h"

namespace kr {

namespace {

// The tag in front of each stored value gives its type. Reading a value as the other type yields
// nothing instead of misread data.
constexpr const char* kStringTag = "sz:";
constexpr const char* kBinaryTag = "hex:";

// Names and string values are stored percent-encoded, so '=', brackets, line
// breaks, leading blanks and any byte survive the INI syntax.
std::string Encode(std::string_view s, bool isName) {
  // With isName, "a=b " becomes "a%3Db%20"; as a value it becomes "a=b%20", since only a name must
  // hide the '=' that ends it. Blanks stay readable inside the text but are encoded at either end.
  // The unsigned char keeps both hex indexes within 0 to 15 for bytes above 0x7F.
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    const bool plain = (c >= 0x21 && c < 0x7F && c != '%' && c != '=' && c != '[' && c != ']' && c != ';') ||
                       (c == ' ' && i != 0 && i + 1 != s.size());
    if (plain || (!isName && c == '=')) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Reverses Encode: "%3D" gives 3 * 16 + 13 = 61, which is '='. A cut-off escape such as "%4" or a
// non-hex digit rejects the whole text, so no half-decoded value gets out.
std::optional<std::string> Decode(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    if (i + 2 >= s.size()) return std::nullopt;
    const int h = HexDigit(s[i + 1]), l = HexDigit(s[i + 2]);
    if (h < 0 || l < 0) return std::nullopt;
    out += static_cast<char>(h * 16 + l);
    i += 2;
  }
  return out;
}

std::string SectionOf(std::string_view key) { return Encode(key, true); }

// An exclusive advisory lock on a file beside the store; the store itself is
// replaced by rename, so it cannot carry the lock.
class StoreLock {
 public:
  StoreLock(const std::string& storePath, bool exclusive) {
    const std::string lockPath = storePath + ".lock";
    // O_CLOEXEC matters for the lock: a started program that inherited this descriptor would share
    // the lock and keep it held after the destructor closes our copy.
    Fd_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (Fd_ < 0 && exclusive)
      throw IoError("Cannot write \"" + storePath + "\": " + std::strerror(errno));
    if (Fd_ >= 0)
      while (::flock(Fd_, exclusive ? LOCK_EX : LOCK_SH) != 0 && errno == EINTR) {
      }
  }
  ~StoreLock() {
    if (Fd_ >= 0) ::close(Fd_);  // closing releases the lock
  }
  StoreLock(const StoreLock&) = delete;
  StoreLock& operator=(const StoreLock&) = delete;

 private:
  int Fd_ = -1;
};

// A bare file name or a file directly under the root needs no folder. The 0700 mode is set only on
// a folder made here; one that already exists keeps its mode.
void EnsureParent(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos || slash == 0) return;
  const std::string dir = path.substr(0, slash);
  if (DirectoryExists(dir)) return;
  if (!ForceDirectories(dir)) throw IoError("Cannot write \"" + path + "\": cannot create its folder");
  ::chmod(dir.c_str(), 0700);
}

// Runs one read-change-write cycle. The folder must come first because the lock file is created in
// it, and the lock must be held before the file is loaded, or another process's save in between
// would be overwritten with old contents.
template <typename Fn>
void Modify(const std::string& path, Fn&& change) {
  EnsureParent(path);
  StoreLock lock(path, true);
  // Temporary files of writers that were killed part-way.
  const auto slash = path.rfind('/');
  // Done under the lock, so no other writer that goes through Modify can have a temporary file in
  // use here.
  RemoveStaleTemporaryFiles(slash == std::string::npos ? "." : path.substr(0, slash + 1));
  IniFile ini(path);
  change(ini);
  // A change that altered nothing leaves the file and its mode as they are.
  if (ini.Modified()) {
    ini.Save();
    ::chmod(path.c_str(), 0600);
  }
}

}  // namespace

// KESTRANE_REGISTRY names the file itself, while the other variables name a base folder:
// HOME=/home/u gives /home/u/.config/KestraneRip/registry.ini. A variable set to an empty string
// counts as unset.
std::string RegistryStore::DefaultPath() {
  if (const char* p = std::getenv("KESTRANE_REGISTRY"); p && *p) return p;
  std::string base;
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x) {
    base = x;
  } else if (const char* h = std::getenv("HOME"); h && *h) {
    base = std::string(h) + "/.config";
  } else {
    base = "/tmp";
  }
  return base + "/KestraneRip/registry.ini";
}

RegistryStore::RegistryStore(std::string path) : Path_(std::move(path)) {}

// Takes no lock: a save replaces the file by rename, so a reader finds either the old or the new
// file whole. A missing value, another type's tag and a bad escape all return nullopt, while a
// stored empty string returns an empty string.
std::optional<std::string> RegistryStore::ReadString(std::string_view key, std::string_view name) const {
  IniFile ini(Path_);
  const std::string section = SectionOf(key), enc = Encode(name, true);
  if (!ini.ValueExists(section, enc)) return std::nullopt;
  const std::string raw = ini.ReadString(section, enc, "");
  if (raw.rfind(kStringTag, 0) != 0) return std::nullopt;
  return Decode(std::string_view(raw).substr(std::strlen(kStringTag)));
}

std::optional<std::vector<std::uint8_t>> RegistryStore::ReadBinary(std::string_view key,
                                                                   std::string_view name) const {
  IniFile ini(Path_);
  const std::string section = SectionOf(key), enc = Encode(name, true);
  if (!ini.ValueExists(section, enc)) return std::nullopt;
  const std::string raw = ini.ReadString(section, enc, "");
  if (raw.rfind(kBinaryTag, 0) != 0) return std::nullopt;
  std::string_view hex = std::string_view(raw).substr(std::strlen(kBinaryTag));
  while (!hex.empty() && (hex.back() == ' ' || hex.back() == '\r')) hex.remove_suffix(1);
  // Two digits make one byte: "hex:0AFF" gives 0x0A and 0xFF, and "hex:" alone gives an empty
  // vector, not nullopt. An odd count or one bad digit rejects the whole value.
  if (hex.size() % 2 != 0) return std::nullopt;
  std::vector<std::uint8_t> out(hex.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const int h = HexDigit(hex[2 * i]), l = HexDigit(hex[2 * i + 1]);
    if (h < 0 || l < 0) return std::nullopt;
    out[i] = static_cast<std::uint8_t>(h * 16 + l);
  }
  return out;
}

// Lists names of both value types, since the tags are not looked at. Names that do not decode are
// skipped, and of names that SameText holds equal the first one is kept.
std::vector<std::string> RegistryStore::ValueNames(std::string_view key) const {
  IniFile ini(Path_);
  std::vector<std::string> out;
  for (const auto& k : ini.Keys(SectionOf(key)))
    if (auto d = Decode(k))
      if (std::none_of(out.begin(), out.end(), [&](const std::string& o) { return SameText(o, *d); }))
        out.push_back(*d);  // a name given twice (hand-edited file) is one value
  return out;
}

void RegistryStore::WriteString(std::string_view key, std::string_view name, std::string_view value) {
  Modify(Path_, [&](IniFile& ini) {
    ini.WriteString(SectionOf(key), Encode(name, true), std::string(kStringTag) + Encode(value, false));
  });
}

void RegistryStore::WriteStrings(std::string_view key,
                                 const std::vector<std::pair<std::string, std::string>>& values) {
  Modify(Path_, [&](IniFile& ini) {
    for (const auto& [name, value] : values)
      ini.WriteString(SectionOf(key), Encode(name, true), std::string(kStringTag) + Encode(value, false));
  });
}

namespace {
// With size 0 the data pointer is never read and the result is the bare tag, which ReadBinary
// turns back into an empty vector.
std::string BinaryText(const std::uint8_t* data, std::size_t size) {
  static const char* hex = "0123456789ABCDEF";
  std::string text = kBinaryTag;
  text.reserve(text.size() + size * 2);
  for (std::size_t i = 0; i < size; ++i) {
    text += hex[data[i] >> 4];
    text += hex[data[i] & 15];
  }
  return text;
}
}  // namespace

void RegistryStore::WriteBinary(std::string_view key, std::string_view name, const std::uint8_t* data,
                                std::size_t size) {
  // The text is built before Modify, so the lock is not held during the conversion.
  const std::string text = BinaryText(data, size);
  Modify(Path_, [&](IniFile& ini) { ini.WriteString(SectionOf(key), Encode(name, true), text); });
}

void RegistryStore::WriteBinaryAndString(std::string_view key, std::string_view binaryName,
                                         const std::uint8_t* data, std::size_t size, std::string_view stringName,
                                         std::string_view value) {
  const std::string text = BinaryText(data, size);
  Modify(Path_, [&](IniFile& ini) {
    ini.WriteString(SectionOf(key), Encode(binaryName, true), text);
    ini.WriteString(SectionOf(key), Encode(stringName, true), std::string(kStringTag) + Encode(value, false));
  });
}

void RegistryStore::DeleteValue(std::string_view key, std::string_view name) {
  Modify(Path_, [&](IniFile& ini) { ini.DeleteKey(SectionOf(key), Encode(name, true)); });
}

void RegistryStore::DeleteKey(std::string_view key) {
  Modify(Path_, [&](IniFile& ini) { ini.EraseSection(SectionOf(key)); });
}

// Holds the same ".lock" file as Modify. Each open takes its own flock, even within one process,
// so calling a write method of a store on this path while holding a RegistryLock would wait
// forever.
RegistryLock::RegistryLock(const std::string& storePath) {
  EnsureParent(storePath);
  const std::string lockPath = storePath + ".lock";
  Fd_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (Fd_ < 0) throw IoError("Cannot write \"" + storePath + "\": " + std::strerror(errno));
  while (::flock(Fd_, LOCK_EX) != 0 && errno == EINTR) {
  }
}

RegistryLock::~RegistryLock() {
  if (Fd_ >= 0) ::close(Fd_);
}

// Keeps everything up to the last slash of the default path, so moving the registry by environment
// variable moves these files too. A path without a slash gives "./" plus the name.
std::string PrivateProfilePath(const std::string& fileName) {
  const std::string reg = RegistryStore::DefaultPath();
  const auto slash = reg.rfind('/');
  return (slash == std::string::npos ? std::string(".") : reg.substr(0, slash)) + "/" + fileName;
}

}  // namespace kr
