// INI text files: sections and keys case-insensitive, values the raw text after
// the first '='. A missing file, section or key reads as the caller's default.
// Writing a key keeps every other line and the order; a new key is appended to
// the end of its section, a new section to the end of the file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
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
  struct Line {
    std::string Text;  // raw line without the line break
  };
  int FindSection(std::string_view section) const;  // index of header line, -1
  int FindKey(int sectionLine, std::string_view key) const;
  int SectionEnd(int sectionLine) const;  // index one past the last line of the section
  void Parse(std::string_view text);

  std::string Path_;
  std::vector<std::string> Lines_;
  bool Modified_ = false;
};

// Writes `data` to `path` atomically: a temporary file beside it, fsync, rename.
// `mode` is the new file's permission bits. Throws IoError on failure.
void WriteFileAtomically(const std::string& path, std::string_view data, unsigned mode = 0644);
// Reads a whole file; false when it cannot be read.
bool ReadWholeFile(const std::string& path, std::string& out);

}  // namespace kr
