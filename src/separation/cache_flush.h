// Where the cached ink tables live and how the operator clears them. One
// folder for the writer, the free-room check and the flush.
#pragma once

#include <string>

namespace kr {

// The ink-table cache folder: `tempFolder` (empty: TemporaryFolder()) +
// "KestraneRip/". Not created here.
std::string InkTableCacheFolder(const std::string& tempFolder = {});

struct CacheFlushResult {
  bool FolderFound = false;  // the cache folder exists
  int Deleted = 0;           // "~KR#*.tmp" files deleted (their ".chk" files are not counted)
};

// Deletes the cache files of the cache folder: names "~KR#*.tmp" that are
// regular files owned by this user, each with its "~KR#*.chk". Symbolic links
// are never followed or removed, nor are other files. A missing folder gives
// FolderFound = false. Throws Error when the folder is a symbolic link, not a
// folder or another user's, or cannot be read.
CacheFlushResult FlushInkTableCache(const std::string& tempFolder = {});

}  // namespace kr
