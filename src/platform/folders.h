// System folders shared with the host, the host program folder and the
// temporary folder. Folder texts always end with '/'.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/registry.h"

namespace kr {

// The ten value names: DocumentDir, ImageDir, EMFDir, ProfileDir, DataDir,
// CacheDir, TempDir, RipDir, CutDir, SpoolDir.
inline constexpr const char* kFolderNames[10] = {"DocumentDir", "ImageDir", "EMFDir",  "ProfileDir", "DataDir",
                                                 "CacheDir",    "TempDir",  "RipDir", "CutDir",     "SpoolDir"};

// Folder of the executable that loaded the library ($KESTRANE_HOST_DIR overrides), ending in '/';
// for an installed program, the package's data folder (see HostFolderOfProgram).
std::string HostProgramFolder();
// The host folder of a program in `programFolder`: the package's data folder
// beside it in an installed tree (bin/../share/roland-cj70/) when that exists,
// else the program folder itself; ending in '/'.
std::string HostFolderOfProgram(const std::string& programFolder);
// $TMPDIR when set, else /tmp/kestrane-<uid> (created 0700), ending in '/'.
std::string TemporaryFolder();

std::string SystemFolder(RegistryStore& reg, std::string_view name);
std::string DefaultSystemFolder(std::string_view name);
void StoreSystemFolder(RegistryStore& reg, std::string_view name, std::string text);
// "~" and "~/..." with $HOME in front; other texts unchanged.
std::string ExpandFolderText(const std::string& text);
// Stores several folders (value name, text) as StoreSystemFolder does, "~"
// expanded, in one write under the store's lock. Throws Error, storing
// nothing, when a non-empty text is not an absolute path.
void StoreSystemFolders(RegistryStore& reg, const std::vector<std::pair<std::string, std::string>>& folders);

bool DirectoryExists(const std::string& path);
// Creates the folder with its missing parents; false when that fails.
bool ForceDirectories(const std::string& path);
// Creates (0700) or checks a private folder: refuses with Error when it is a
// symlink, not a directory, or owned by another user. Returns it ending in '/'.
std::string EnsurePrivateFolder(const std::string& path);

// A profile name without a folder part means HostProgramFolder() + "Profiles/" + name
// (cut to 255 characters); others are returned unchanged.
std::string CompleteProfileName(const std::string& name);

}  // namespace kr
