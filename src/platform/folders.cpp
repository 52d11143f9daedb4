/*
 * Works out where a program keeps its files, drawing on stored registry values, environment
 * variables and fixed defaults under the host folder. Reads fall back in steps, from the stored
 * value to the default for that name and then to the host folder. Writes try to create a missing
 * folder first and store an empty text when that fails, which sends later reads to the default.
 * Nothing is cached, so each call looks at the environment and the disk again.
 */
#include "platform/folders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "base/errors.h"
#include "base/numeric.h"
#include "kr_build_info.h"

namespace kr {

namespace {

// Empty text becomes "/", the root, so callers for whom empty means "not set" test for that first.
std::string WithSlash(std::string s) {
  if (s.empty() || s.back() != '/') s += '/';
  return s;
}

struct FolderDefault {
  const char* Name;
  const char* Subfolder;
};
constexpr FolderDefault kDefaults[] = {
    {"DocumentDir", "Documents"}, {"ImageDir", "Images"}, {"EMFDir", "Layers"}, {"ProfileDir", "Profiles"},
    {"DataDir", "Data"},          {"CacheDir", "Cache"},  {"RipDir", "Ripped"},
};

constexpr const char* kSpoolFolder = "/var/spool/KestraneRip";
constexpr const char* kCutSpoolFolder = "/var/spool/KestraneRip/cut";

}  // namespace

bool DirectoryExists(const std::string& path) {
  if (path.empty()) return false;
  struct stat st {};
  // stat follows links, so a symbolic link to a directory counts as one here, unlike in
  // EnsurePrivateFolder.
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool ForceDirectories(const std::string& path) {
  std::error_code ec;
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  if (p.empty()) return false;
  std::filesystem::create_directories(p, ec);
  // The result rests on what exists afterwards, not on ec, so a folder that was already there
  // counts as success.
  return DirectoryExists(p);
}

std::string HostFolderOfProgram(const std::string& programFolder) {
  // Installed programs live in bin/ and find the profiles and data the
  // package installs under share/; a build tree has no such folder.
  const auto installed = (std::filesystem::path(programFolder) / KR_REL_BIN_TO_DATA).lexically_normal();
  if (DirectoryExists(installed.string())) return WithSlash(installed.string());
  return WithSlash(programFolder);
}

std::string HostProgramFolder() {
  if (const char* d = std::getenv("KESTRANE_HOST_DIR"); d && *d) return WithSlash(d);
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  // "./" makes the host folder relative to the current directory when the link cannot be read.
  if (ec) return "./";
  return HostFolderOfProgram(exe.parent_path().string());
}

std::string EnsurePrivateFolder(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  struct stat st {};
  // lstat examines the entry itself. The slashes had to go first, because "link/" would resolve to
  // the link's target.
  if (::lstat(p.c_str(), &st) != 0) {
    if (errno != ENOENT) throw Error("Cannot use the folder \"" + p + "\": " + std::strerror(errno));
    // EEXIST means someone else created the entry after the first lstat; the second lstat reads it
    // so that the checks below cover it too.
    if (::mkdir(p.c_str(), 0700) != 0 && errno != EEXIST)
      throw Error("Cannot create the folder \"" + p + "\": " + std::strerror(errno));
    if (::lstat(p.c_str(), &st) != 0)
      throw Error("Cannot use the folder \"" + p + "\": " + std::strerror(errno));
  }
  if (S_ISLNK(st.st_mode)) throw Error("Refusing to use the folder \"" + p + "\": it is a symbolic link");
  if (!S_ISDIR(st.st_mode)) throw Error("Refusing to use the folder \"" + p + "\": it is not a folder");
  if (st.st_uid != ::geteuid())
    throw Error("Refusing to use the folder \"" + p + "\": it belongs to another user");
  // 077 selects the group and other bits: mode 0755 leaves 055 and is narrowed, 0700 leaves 0 and
  // is kept.
  if ((st.st_mode & 077) != 0) ::chmod(p.c_str(), 0700);
  return WithSlash(p);
}

std::string TemporaryFolder() {
  if (const char* t = std::getenv("TMPDIR"); t && *t) return WithSlash(t);
  return EnsurePrivateFolder("/tmp/kestrane-" + std::to_string(::getuid()));
}

std::string DefaultSystemFolder(std::string_view name) {
  const std::string host = HostProgramFolder();
  std::string candidate;
  if (SameText(name, "TempDir")) {
    try {
      candidate = TemporaryFolder();
    } catch (const Error&) {
      candidate.clear();
    }
  } else if (SameText(name, "SpoolDir")) {
    candidate = kSpoolFolder;
  } else if (SameText(name, "CutDir")) {
    candidate = DirectoryExists(kCutSpoolFolder) ? kCutSpoolFolder : host + "Cutfiles";
  } else {
    for (const auto& d : kDefaults)
      if (SameText(name, d.Name)) candidate = host + d.Subfolder;
  }
  // Also catches the empty candidate left by an unknown name or a failed TemporaryFolder.
  if (!DirectoryExists(candidate)) candidate = host;
  return WithSlash(candidate);
}

std::string SystemFolder(RegistryStore& reg, std::string_view name) {
  std::string value = reg.ReadString(kRegistryKey, name).value_or("");
  // The stored value is not overwritten, so it applies again once its directory reappears.
  if (!DirectoryExists(value)) value = DefaultSystemFolder(name);
  return WithSlash(value);
}

void StoreSystemFolder(RegistryStore& reg, std::string_view name, std::string text) {
  if (!text.empty()) {
    text = WithSlash(text);
    if (!DirectoryExists(text) && !ForceDirectories(text)) text.clear();
  }
  reg.WriteString(kRegistryKey, name, text);
}

std::string ExpandFolderText(const std::string& text) {
  if (text == "~" || text.starts_with("~/")) {
    const char* home = std::getenv("HOME");
    if (home && *home) {
      std::string h = home;
      while (h.size() > 1 && h.back() == '/') h.pop_back();
      // With HOME "/", "~/a" gives "/a" rather than "//a", while "~" alone still gives "/".
      return (h == "/" && text.size() > 1 ? std::string() : h) + text.substr(1);
    }
  }
  return text;
}

void StoreSystemFolders(RegistryStore& reg, const std::vector<std::pair<std::string, std::string>>& folders) {
  std::vector<std::pair<std::string, std::string>> values;
  // This pass only expands and checks, so a bad text late in the list throws before any folder is
  // created.
  for (auto [name, text] : folders) {
    text = ExpandFolderText(text);
    if (!text.empty() && text.front() != '/')
      throw Error("The folder \"" + text + "\" for " + name + " is not an absolute path");
    values.emplace_back(name, text);
  }
  for (auto& [name, text] : values) {
    if (text.empty()) continue;
    text = WithSlash(text);
    if (!DirectoryExists(text) && !ForceDirectories(text)) text.clear();
  }
  reg.WriteStrings(kRegistryKey, values);
}

std::string CompleteProfileName(const std::string& name) {
  // A slash anywhere counts as a folder part, so "a/b" is returned as it stands.
  if (name.empty() || name.find('/') != std::string::npos) return name;
  std::string full = HostProgramFolder() + "Profiles/" + name;
  if (full.size() > 255) full.resize(255);
  return full;
}

}  // namespace kr
