/*
 * Manages a folder of profiles: lists them with their grouping texts, tells whether each has a
 * matching compiled table, finds the compiler program, copies new profiles in and clears cached
 * pictures. IntroduceProfile writes the copy to a temporary file, moves aside what MovesFor names,
 * then commits, and undoes the moves on failure. IntroduceBackupsReplaced uses the same MovesFor
 * list without touching the disk, so a caller can ask before older backups are lost. Failures on
 * single profiles are reported as a state or an empty name, while a failed introduction throws.
 */
#include "profiles/profile_library.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "base/errors.h"
#include "base/ini_file.h"
#include "profiles/profile_file.h"
#include "separation/profile_transform.h"

namespace kr {

namespace fs = std::filesystem;

namespace {

// Only ASCII letters change, whatever the locale, so the bytes of UTF-8 names pass through intact.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string LowerText(std::string s) {
  for (char& c : s) c = Lower(c);
  return s;
}

bool EndsWithNoCase(const std::string& name, const std::string& tail) {
  return name.size() >= tail.size() && LowerText(name.substr(name.size() - tail.size())) == LowerText(tail);
}

// Keeps the final slash, so FolderOf + NameOf gives the path back; a bare name has an empty
// folder.
std::string FolderOf(const std::string& file) {
  const auto slash = file.rfind('/');
  return slash == std::string::npos ? std::string() : file.substr(0, slash + 1);
}

std::string NameOf(const std::string& file) {
  const auto slash = file.rfind('/');
  return slash == std::string::npos ? file : file.substr(slash + 1);
}

// An empty folder stays empty, meaning the current one; a slash added to it would name the root.
std::string WithSlash(std::string s) {
  if (!s.empty() && s.back() != '/') s += '/';
  return s;
}

// The name with its last extension replaced ("a/b.icc" -> "a/b.bak").
std::string WithExtension(const std::string& file, const std::string& ext) {
  const auto slash = file.rfind('/');
  const auto dot = file.rfind('.');
  // A dot before the last slash belongs to a folder: "a.d/b" becomes "a.d/b.bak", not "a.bak".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return file + ext;
  return file.substr(0, dot) + ext;
}

// Reads a regular file whole; false with `why` set otherwise.
bool ReadText(const std::string& file, std::string& text, std::string& why) {
  const int fd = OpenRegularFile(file);
  if (fd < 0) {
    why = errno == EINVAL ? "is not a regular file" : std::string("cannot be read: ") + std::strerror(errno);
    return false;
  }
  text.clear();
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    // A read interrupted by a signal has delivered nothing and is simply repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // The message is built before the file is closed, as closing may change errno.
      why = std::string("cannot be read: ") + std::strerror(errno);
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return true;
}

// Follows links, so a link to a regular file counts as a file.
bool IsFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Looks at the entry itself, so even a link that points nowhere counts and is moved aside or
// reported like a file.
bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

bool Executable(const std::string& path) { return IsFile(path) && ::access(path.c_str(), X_OK) == 0; }

// Owned by this user (or, for a folder, by root) and writable by nobody else.
bool PrivateToUser(const std::string& path, bool allowRoot) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return false;
  const bool owner = st.st_uid == ::geteuid() || (allowRoot && st.st_uid == 0);
  return owner && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// The table a profile text names, as a file of `folder` (`target` is the
// profile's final name, for the ".LUT" beside it).
std::string TableNamedBy(const std::string& text, const std::string& target) {
  // The text is parsed under the target's name because the profile need not be there yet. A bare
  // table name is placed beside the target, one with a slash is taken as written, and without a
  // key "a.icc" leads to "a.LUT".
  std::string lut = IniFile::FromText(text, target).ReadString(kLookupTablesSection, kLutKey, "");
  if (!lut.empty()) return lut.find('/') == std::string::npos ? FolderOf(target) + lut : lut;
  return WithExtension(target, ".LUT");
}

}  // namespace

// A letter is raised at the start and after a space, quote, opening bracket, hyphen or full stop:
// "SEMI-GLOSS paper" becomes "Semi-Gloss Paper".
std::string TitleCase(const std::string& text) {
  std::string s = LowerText(text);
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (i == 0) {
      s[i] = Upper(s[i]);
      continue;
    }
    const char prev = s[i - 1];
    if (prev == ' ' || prev == '"' || prev == '\'' || prev == '(' || prev == '-' || prev == '.') s[i] = Upper(s[i]);
  }
  return s;
}

// Problems end up in the result rather than in an exception, so one bad file does not stop a
// listing. A profile of another category returns early with Kind at its default.
ListedProfile ReadListedProfile(const std::string& file) {
  ListedProfile p;
  p.File = file;
  std::string text;
  if (!ReadText(file, text, p.Problem)) {
    p.Kind = ListedProfile::State::Unreadable;
    return p;
  }
  if (text.find('\0') != std::string::npos) {
    p.Kind = ListedProfile::State::Unreadable;
    p.Problem = "holds binary data, not a printer profile";
    return p;
  }
  const IniFile ini = IniFile::FromText(text, file);
  if (ini.ReadString(kSearchInfoSection, kProfileCategoryKey.Key, "") != kColourProfileCategory) return p;
  const char* keys[kGroupLevels] = {kPrinterCategoryKey.Key, kMediaCategoryKey.Key, kInkCategoryKey.Key,
                                    kInkSetKey.Key, kOutputCategoryKey.Key};
  // One empty group is enough to keep the profile from being Listed, yet the remaining fields are
  // still filled in.
  bool complete = true;
  for (int i = 0; i < kGroupLevels; ++i) {
    const std::string v = ini.ReadString(kSearchInfoSection, keys[i], "");
    if (v.empty()) complete = false;
    std::string shown = v;
    // The ink set, at position 3 of `keys`, is shown in capitals and the others in title case.
    // Spellings that differ only in ASCII case thus fall into one group.
    if (i == 3)
      for (char& c : shown) c = Upper(c);
    else
      shown = TitleCase(v);
    p.Groups[static_cast<std::size_t>(i)] = shown;
  }
  p.Generic = ini.ReadBool(kSearchInfoSection, kGenericProfileKey, true);
  const std::string name = NameOf(file);
  // Without a description the file name stands in, less its extension: "Gloss.icc" is shown as
  // "Gloss".
  p.Description = ini.ReadString(kProfileInfoSection, kProfileDesc.Key, WithExtension(name, ""));
  if (complete) p.Kind = ListedProfile::State::Listed;
  return p;
}

// Selects by name alone; whether an entry can be read as a profile is left to ReadListedProfile.
std::vector<std::string> ProfileFolderFiles(const std::string& folder) {
  std::vector<std::string> files;
  std::error_code ec;
  for (fs::directory_iterator it(folder.empty() ? "." : folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (EndsWithNoCase(name, kProfileExtension)) files.push_back(WithSlash(folder) + name);
  }
  std::sort(files.begin(), files.end());
  return files;
}

// A profile whose table cannot be determined gives an empty name, which callers take as no table.
std::string CompiledTableOf(const std::string& profile) {
  try {
    return ProfileLutFile(profile);
  } catch (const std::exception&) {
    return {};
  }
}

bool IsProfileCompiled(const std::string& profile) {
  const std::string table = CompiledTableOf(profile);
  if (table.empty() || !IsFile(table)) return false;
  try {
    CheckLutChecksum(profile, table);
  } catch (const std::exception&) {
    return false;  // a table left from another profile of that name
  }
  return true;
}

CompilerSearch DefaultCompilerSearch(const std::string& profileFolder) {
  CompilerSearch s;
  std::error_code ec;
  // On Linux this link names the running program, so its folder is found however the program was
  // started. On failure ProgramFolder is not set here.
  const auto exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) s.ProgramFolder = WithSlash(exe.parent_path().string());
  if (const char* p = std::getenv("PATH")) s.Path = p;
  s.ProfileFolder = profileFolder;
  return s;
}

// The first hit wins: the program's own folder, then the absolute entries of Path in order, then
// the profile folder under stricter conditions. Empty means no compiler was found.
std::string LocateCompiler(const CompilerSearch& where) {
  if (!where.ProgramFolder.empty()) {
    const std::string c = WithSlash(where.ProgramFolder) + kCompilerName;
    if (Executable(c)) return c;
  }
  std::size_t start = 0;
  // Position Path.size() is still valid for substr and gives an empty entry, which is skipped.
  // "/usr/bin::/opt/bin" yields "/usr/bin", an empty entry and "/opt/bin".
  while (start <= where.Path.size()) {
    const auto colon = where.Path.find(':', start);
    const std::string dir = where.Path.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    // A relative entry would depend on whatever the current folder is.
    if (!dir.empty() && dir.front() == '/') {
      const std::string c = WithSlash(dir) + kCompilerName;
      if (Executable(c)) return c;
    }
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  if (!where.ProfileFolder.empty()) {
    const std::string folder = WithSlash(where.ProfileFolder);
    const std::string c = folder + kCompilerName;
    struct stat st {};
    // In the profile folder the compiler must be a regular file itself, not a link, and belong to
    // this user; the folder may also belong to root. Neither may be writable by group or others.
    if (::lstat(c.c_str(), &st) == 0 && S_ISREG(st.st_mode) && Executable(c) && PrivateToUser(c, false) &&
        PrivateToUser(folder, true))
      return c;
  }
  return {};
}

std::string IntroduceTarget(const std::string& source, const std::string& profileFolder) {
  return WithSlash(profileFolder) + NameOf(source);
}

namespace {

// Compares file identity, not spelling, so a link or another path to the same file counts. A
// target that does not exist gives false.
bool SameFile(const std::string& a, const std::string& b) {
  std::error_code ec;
  return fs::equivalent(a, b, ec) && !ec;
}

// The files IntroduceProfile moves aside, (from, to), in order.
std::vector<std::pair<std::string, std::string>> MovesFor(const std::string& target, const std::string& newText) {
  std::vector<std::pair<std::string, std::string>> moves;
  // Only tables in the profile folder itself: one named elsewhere may be
  // shared or on another file system, and is not this profile's to move.
  const std::string folder = FolderOf(target);
  // Skips names that are empty, absent or in another folder, and a source already listed, since a
  // second rename of it would fail. Folders are compared as text.
  auto add = [&](const std::string& from, const std::string& to) {
    if (from.empty() || !Exists(from) || FolderOf(from) != folder) return;
    for (const auto& m : moves)
      if (m.first == from) return;
    moves.emplace_back(from, to);
  };
  // For an old "a.icc" with table "a.LUT" the moves are "a.icc" to "a.bak" and "a.LUT" to
  // "a.LUT.bak". The table keeps its extension so that the two backups do not share a name.
  if (Exists(target)) {
    const std::string oldTable = CompiledTableOf(target);
    add(target, WithExtension(target, ".bak"));
    if (!oldTable.empty() && oldTable != target) add(oldTable, oldTable + ".bak");
  }
  // A table already where the new profile looks would make it look compiled.
  const std::string newTable = TableNamedBy(newText, target);
  // Often the same file as the old table; `add` then drops the repeat.
  if (newTable != target) add(newTable, newTable + ".bak");
  return moves;
}

}  // namespace

std::vector<std::string> IntroduceBackupsReplaced(const std::string& source, const std::string& profileFolder) {
  const std::string target = IntroduceTarget(source, profileFolder);
  std::string text, why;
  // Nothing would be replaced in either case: IntroduceProfile returns at once for the same file
  // and throws for a source it cannot read.
  if (SameFile(source, target) || !ReadText(source, text, why)) return {};
  std::vector<std::string> replaced;
  for (const auto& m : MovesFor(target, text))
    if (Exists(m.second)) replaced.push_back(m.second);
  return replaced;
}

IntroduceResult IntroduceProfile(const std::string& source, const std::string& profileFolder) {
  IntroduceResult r;
  const std::string name = NameOf(source);
  // A path ending in a slash has an empty last part and would make the folder itself the target.
  if (name.empty() || name == "." || name == "..") throw IoError("\"" + source + "\" is not a file name");
  r.Target = IntroduceTarget(source, profileFolder);
  // Must come before any move, or the source itself would be renamed to its own backup.
  if (SameFile(source, r.Target)) {
    r.SameFile = true;
    return r;
  }
  std::string text, why;
  if (!ReadText(source, text, why)) throw IoError("\"" + source + "\" " + why);
  // The whole copy first, under a temporary name: nothing else changes until it is there.
  const std::string temporary = WriteTemporaryFile(r.Target, text);
  const auto moves = MovesFor(r.Target, text);
  std::vector<std::pair<std::string, std::string>> done;
  auto undo = [&] {
    // Newest first, the reverse of the order in which the moves were made. The temporary copy goes
    // too, so both failure paths below need only this call.
    for (auto it = done.rbegin(); it != done.rend(); ++it) ::rename(it->second.c_str(), it->first.c_str());
    ::unlink(temporary.c_str());
  };
  for (const auto& m : moves) {
    // An earlier backup of the same name is replaced (the caller asked first);
    // rename keeps it until the new one is in place.
    if (::rename(m.first.c_str(), m.second.c_str()) != 0) {
      // Saved before `undo`, whose own calls may overwrite errno.
      const std::string err = std::strerror(errno);
      undo();
      throw IoError("Cannot back up \"" + m.first + "\" as \"" + m.second + "\": " + err);
    }
    done.push_back(m);
    r.Backups.push_back(m.second);
    // Set only when the profile itself was moved; a leftover table alone adds a backup but
    // replaces no profile.
    if (m.first == r.Target) r.Replaced = true;
  }
  // The target name is free by now, as any old profile has been moved. If the commit fails, the
  // old files return to their names before the exception goes on.
  try {
    CommitTemporaryFile(temporary, r.Target);
  } catch (const std::exception&) {
    undo();
    throw;
  }
  return r;
}

// Returns how many files were removed; those that could not be are added to `failed` when it is
// given. A folder that cannot be opened gives 0.
int FlushProfileCache(const std::string& profileFolder, std::vector<std::string>* failed) {
  int count = 0;
  std::error_code ec;
  for (fs::directory_iterator it(profileFolder.empty() ? "." : profileFolder, ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!EndsWithNoCase(name, ".~fa") && !EndsWithNoCase(name, ".PrvBmp")) continue;
    if (LowerText(name) == LowerText(kNotFoundPictureName)) continue;  // shipped, not cached
    std::error_code sec;
    // The link's own type is asked for, so a link is removed without touching what it points to,
    // and folders with such names are left alone.
    const auto type = it->symlink_status(sec).type();
    if (type != fs::file_type::regular && type != fs::file_type::symlink) continue;
    if (fs::remove(it->path(), sec))
      ++count;
    else if (failed)
      failed->push_back(it->path().string());
  }
  return count;
}

}  // namespace kr
