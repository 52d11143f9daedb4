/*
 * Removes cached ink-table files together with their validation files. The folder is checked by
 * path and then opened once; the listing and the deletions work relative to that descriptor, so
 * they stay in one directory even if its path is renamed meanwhile. Names are first gathered by
 * pattern, and type and owner are checked just before each removal.
 */
#include "separation/cache_flush.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

#include "base/errors.h"
#include "platform/folders.h"
#include "separation/ink_tables.h"

namespace kr {

namespace {

bool IsCacheName(std::string_view name) {
  // A length above 8 requires at least one character between prefix and suffix, so a bare
  // "~KR#.tmp" is rejected.
  return name.size() > 8 && name.substr(0, 4) == "~KR#" && name.substr(name.size() - 4) == ".tmp";
}

// A regular file of this user, the entry itself (a link is not followed).
bool OwnRegularFile(int dir, const std::string& name) {
  struct stat st {};
  return ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
         st.st_uid == ::getuid();
}

}  // namespace

std::string InkTableCacheFolder(const std::string& tempFolder) {
  std::string base = tempFolder.empty() ? TemporaryFolder() : tempFolder;
  if (base.empty() || base.back() != '/') base += '/';
  return base + kCacheFolderName + "/";
}

CacheFlushResult FlushInkTableCache(const std::string& tempFolder) {
  CacheFlushResult result;
  std::string folder = InkTableCacheFolder(tempFolder);
  // With its trailing slash, lstat would follow a link to the target and the link test below could
  // not see it.
  folder.pop_back();
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0) {
    if (errno == ENOENT) return result;
    throw Error("Cannot use the folder \"" + folder + "\": " + std::strerror(errno));
  }
  result.FolderFound = true;
  if (S_ISLNK(st.st_mode)) throw Error("Refusing to use the folder \"" + folder + "\": it is a symbolic link");
  if (!S_ISDIR(st.st_mode)) throw Error("Refusing to use \"" + folder + "\": it is not a folder");
  if (st.st_uid != ::getuid())
    throw Error("Refusing to use the folder \"" + folder + "\": it belongs to another user");

  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir < 0) throw Error("Cannot read the folder \"" + folder + "\": " + std::strerror(errno));
  // Names first, deletions after: the listing is not changed while it is read.
  std::vector<std::string> names;
  // fdopendir takes over the descriptor it gets and closedir closes it, so a duplicate is used and
  // dir stays open for the deletions.
  const int listing = ::dup(dir);
  DIR* d = listing >= 0 ? ::fdopendir(listing) : nullptr;
  if (!d) {
    // Saved first, because the close calls may overwrite errno.
    const int e = errno;
    if (listing >= 0) ::close(listing);
    ::close(dir);
    throw Error("Cannot read the folder \"" + folder + "\": " + std::strerror(e));
  }
  while (const dirent* e = ::readdir(d))
    if (IsCacheName(e->d_name)) names.emplace_back(e->d_name);
  ::closedir(d);

  for (const std::string& name : names) {
    if (!OwnRegularFile(dir, name)) continue;
    // A failed deletion is skipped without an error; it is not counted and its ".chk" file stays.
    if (::unlinkat(dir, name.c_str(), 0) != 0) continue;
    ++result.Deleted;
    const std::string check = name.substr(0, name.size() - 4) + ".chk";
    if (OwnRegularFile(dir, check)) ::unlinkat(dir, check.c_str(), 0);
  }
  ::close(dir);
  return result;
}

}  // namespace kr
