// The profile folder as the profile browser sees it: which files are listed
// and under which group texts, whether a profile is compiled, where the
// compiler is, bringing a new profile file in safely, and the cached pictures.
// No widgets here; the browser form (ui/tfgetprofile.h) shows what this finds.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kr {

// Lower-case all, then upper-case the first character and every character
// after a space, '"', '\'', '(', '-' or '.': "semi-gloss paper" -> "Semi-Gloss Paper".
std::string TitleCase(const std::string& text);

// The five group levels: printer, media, ink, ink set, resolution (output category).
inline constexpr int kGroupLevels = 5;

// One profile file as the browser reads it.
struct ListedProfile {
  enum class State {
    Listed,      // a colour profile with every group value: shown in the tree
    NotListed,   // another kind ("TRC", an ICC file...) or a group value missing
    Unreadable,  // cannot be opened or read, or holds binary data: shown as such
  };
  State Kind = State::NotListed;
  std::string File;         // full name
  std::string Description;  // "Profile_Desc", default: the name without folder and extension
  bool Generic = true;      // "Generic_Profile"
  // Display texts of the groups: title case, the ink set upper-cased.
  std::array<std::string, kGroupLevels> Groups;
  std::string Problem;  // why it is unreadable
};

// Reads one file; never throws.
ListedProfile ReadListedProfile(const std::string& file);

// The "*.icc" files of `folder` (extension in any case, regular files or
// links to them, and unreadable entries), full names in name order.
std::vector<std::string> ProfileFolderFiles(const std::string& folder);

// The compiled table the profile names or has beside it (empty: none), and
// whether it is there and belongs to this profile (a table whose recorded
// checksum differs is stale, not compiled).
std::string CompiledTableOf(const std::string& profile);
bool IsProfileCompiled(const std::string& profile);

// Where the compiler is looked for: the program's own folder, then each
// folder of `Path` (':'-separated), then the profile folder, where a copy is
// used only when it and its folder belong to the user and nobody else can
// write them (a planted program must never run).
struct CompilerSearch {
  std::string ProgramFolder;  // default: the folder of the running program
  std::string Path;           // default: $PATH
  std::string ProfileFolder;
};
inline constexpr const char* kCompilerName = "orvane";
CompilerSearch DefaultCompilerSearch(const std::string& profileFolder);
// The full name of the compiler, or empty when there is none to trust.
std::string LocateCompiler(const CompilerSearch& where);

// Brings `source` into `profileFolder` under its own name. When the target
// exists, its profile and its compiled table are kept as backups (the
// profile's name with ".bak", the table's name + ".bak"); so is any table the
// new profile would pick up, so the new profile shows as not compiled. Only
// tables in the profile folder are moved. The
// copy is written to a temporary name first and renamed over the target only
// when whole; on any failure the folder is as it was. Throws IoError naming
// the file that failed.
struct IntroduceResult {
  std::string Target;
  bool Replaced = false;            // an existing profile was moved to its backup
  std::vector<std::string> Backups;  // the backup files written
  bool SameFile = false;            // the source was the target itself: nothing copied
};
IntroduceResult IntroduceProfile(const std::string& source, const std::string& profileFolder);
// The target and the backups IntroduceProfile would write and replace, to ask first.
std::string IntroduceTarget(const std::string& source, const std::string& profileFolder);
std::vector<std::string> IntroduceBackupsReplaced(const std::string& source, const std::string& profileFolder);

// The picture shipped in the profile folder for profiles without a table.
inline constexpr const char* kNotFoundPictureName = "NotFound.PrvBMP";

// Deletes the cached files of the profile folder: "*.~fa" and "*.PrvBmp" (any
// case), regular files and links only, keeping the shipped "NotFound.PrvBMP".
// Returns the number deleted; `failed` gets the files that could not be.
int FlushProfileCache(const std::string& profileFolder, std::vector<std::string>* failed = nullptr);

}  // namespace kr
