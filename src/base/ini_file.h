// INI text files: sections and keys case-insensitive, values the raw text after
// the first '='. A missing file, section or key reads as the caller's default.
// Writing a key keeps every other line and the order; a new key is appended to
// the end of its section, a new section to the end of the file.
// A key given twice in a section (a hand-edited file) reads as its first line;
// writing it replaces that line and drops the later duplicates, deleting it
// removes every one, so what was last written is what reads back.
// Lookups go through indexes built once per load, so reading every key of a
// section is linear in its size.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kr {

class IniFile {
 public:
  // Loads `path` when it exists (an unreadable or missing file reads as empty).
  explicit IniFile(std::string path);
  // An in-memory file from text (for tests and for parsing a buffer).
  static IniFile FromText(std::string_view text, std::string path = {});

  const std::string& Path() const { return Path_; }

  std::string ReadString(std::string_view section, std::string_view key, std::string_view def) const;
  // Delphi-style typed reads: a value that does not convert yields the default.
  std::int32_t ReadInteger(std::string_view section, std::string_view key, std::int32_t def) const;
  double ReadFloat(std::string_view section, std::string_view key, double def) const;
  bool ReadBool(std::string_view section, std::string_view key, bool def) const;  // integer != 0

  bool SectionExists(std::string_view section) const;
  bool ValueExists(std::string_view section, std::string_view key) const;
  std::vector<std::string> Sections() const;
  std::vector<std::string> Keys(std::string_view section) const;

  void WriteString(std::string_view section, std::string_view key, std::string_view value);
  void WriteInteger(std::string_view section, std::string_view key, std::int32_t value);
  void WriteFloat(std::string_view section, std::string_view key, double value);  // general notation
  void WriteBool(std::string_view section, std::string_view key, bool value);     // "1" / "0"
  void DeleteKey(std::string_view section, std::string_view key);
  void EraseSection(std::string_view section);

  bool Modified() const { return Modified_; }
  std::string Text() const;
  // Writes the file atomically (temporary file in the same folder, fsync, rename).
  // Throws IoError naming the file on failure. Does nothing when unmodified unless `force`.
  void Save(bool force = false);

 private:
  // One section: its header line (empty for the lines before the first header)
  // and its lines; `Keys` maps the upper-cased key to its first line.
  struct Section {
    std::string Header;
    std::string Name;  // upper-cased, trimmed
    std::vector<std::string> Lines;
    std::unordered_map<std::string, std::size_t> Keys;
    void Reindex();
  };
  const Section* Find(std::string_view section) const;
  Section* Find(std::string_view section);
  void ReindexSections();
  void Parse(std::string_view text);

  std::string Path_;
  std::vector<Section> Sections_;  // Sections_[0] holds the lines before the first header
  std::unordered_map<std::string, std::size_t> SectionIndex_;  // name -> first section of that name
  bool Modified_ = false;
};

// Writes `data` to `path` atomically: a temporary file beside it, fsync, rename.
// `mode` is the new file's permission bits. Throws IoError on failure.
void WriteFileAtomically(const std::string& path, std::string_view data, unsigned mode = 0644);
// The two halves of WriteFileAtomically, for writers that must put several files
// in place together: WriteTemporaryFile writes and syncs "<path>.tmp<pid>-<n>"
// and returns its name; CommitTemporaryFile renames it over `path`. Both throw
// IoError naming `path` (the temporary file is removed on failure).
std::string WriteTemporaryFile(const std::string& path, std::string_view data, unsigned mode = 0644);
void CommitTemporaryFile(const std::string& temporary, const std::string& path);
// Reads a whole file; false when it cannot be read.
bool ReadWholeFile(const std::string& path, std::string& out);
// The same for data files (profiles, tables, settings): only a regular file is
// read. It is opened without blocking, so a FIFO or device named where a file
// belongs is refused at once instead of hanging the reader.
bool ReadRegularFile(const std::string& path, std::string& out);
// Opens `path` for reading when it is a regular file (see ReadRegularFile);
// -1 otherwise, with errno set (EINVAL for a file of another kind).
int OpenRegularFile(const std::string& path);

// Removes the temporary files that WriteFileAtomically left in `folder` when
// its process was killed: names "<name>.tmp<pid>-<n>" of this user whose
// process no longer runs. Returns how many were removed.
int RemoveStaleTemporaryFiles(const std::string& folder);

}  // namespace kr
