// The context-help file: INI-like text, one section per topic, keys "Title",
// "Key" and "PDF", and a body between a line "{" and a line "}".
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kr {

struct HelpTopic {
  std::string Title;  // the window title; a topic without one does not exist
  std::string Key;    // the shortcut line
  std::string Pdf;    // the manual reference: a document name, optionally followed by a page
  std::string Body;   // plain or rich text, lines joined by '\n'
};

// The topic from the help file's text; nothing when it has no Title. The header is
// found without regard to case; "{" and "}" must be whole lines (a CR before the
// line end is no part of the line); a missing "}" takes the lines to the end.
std::optional<HelpTopic> FindHelpTopic(std::string_view text, std::string_view topic);
// The same from a file; a missing or unreadable file has no topics.
std::optional<HelpTopic> LoadHelpTopic(const std::string& path, std::string_view topic);

// The document a "PDF" value names (its first word): DataDir + the name when it is
// a bare file name (no folder part, not "." or "..") of a regular file there;
// nothing otherwise.
std::optional<std::string> HelpDocumentPath(std::string_view pdfValue, const std::string& dataDir);

// The process's help file: empty until the settings dialog sets it, then used as
// given; while empty, the program folder's "helpfile.ini".
void SetHelpFilePath(std::string path);
std::string HelpFilePath(const std::string& programFolder);

}  // namespace kr
