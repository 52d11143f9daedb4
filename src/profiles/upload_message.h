// The profile upload message: a complete, unsent MIME message (multipart/mixed,
// one UTF-8 text part and one Base64 attachment) written to TempDir and handed
// to the user's mail program, so a profile information file can be mailed to
// the maker's profiling service.
//
// Use from the calibration work ("Custom Profile (Part 2.)"):
//   RegistryStore reg;
//   UploadResult r = SendProfileUpload(reg, bodyText, binFilePath);
//   // r.File: the message; r.Handed: a mail program was started; r.Message:
//   // the text to show the operator (the file's path when nothing opened it).
// SendProfileUpload throws Error with a message for the operator when no upload
// address is set, a header text holds a line break, or the attachment cannot
// be read; IoError when the message cannot be written.
//
// Settings (registry key "software\KestraneRip", both empty by default):
//   "ProfileUploadAddress"  the address the message goes to (empty: no sending)
//   "ProfileSalesContact"   the sender text, "Name <address>"
#pragma once

#include <cstdint>
#include <ctime>
#include <span>
#include <string>
#include <string_view>

namespace kr {

class RegistryStore;

inline constexpr const char* kUploadAddressValue = "ProfileUploadAddress";
inline constexpr const char* kSalesContactValue = "ProfileSalesContact";
inline constexpr const char* kUploadMessageName = "mimedata.eml";

struct UploadMessageInput {
  std::string Sender;    // S: "Name <address>"; empty: the upload address
  std::string Address;   // U: the upload address (no angle brackets)
  std::string Body;      // B: UTF-8 text, any line ends
  std::string FileName;  // the attachment's name (no folder)
  std::span<const std::uint8_t> Data;  // the attachment's bytes (not copied: keep them alive)
  std::time_t Date = 0;  // the "Date:" header, local time
};

// The message text, CR LF line ends throughout. Throws Error when the address
// is empty, or the sender, address or file name holds a CR or LF.
std::string ComposeUploadMessage(const UploadMessageInput& in);

// RFC 5322 date ("Fri, 25 Dec 2026 04:29:43 +0100"), English names whatever the locale.
std::string MailDate(std::time_t t);

// Writes `message` as folder + "mimedata.eml", created new (O_EXCL, 0600,
// never through a symlink); when that name is taken by something that is not
// this user's own regular file, under a unique name "mimedata-XXXXXX.eml".
// Returns the path. Throws IoError naming the file.
std::string WriteUploadMessageFile(const std::string& folder, std::string_view message);

struct UploadResult {
  std::string File;
  bool Handed = false;
  std::string Message;
};

// Reads the settings and the attachment, writes the message to TempDir and
// starts `xdg-email --attach FILE` through the shell service (not waited for).
UploadResult SendProfileUpload(RegistryStore& reg, std::string_view body, const std::string& attachmentPath);

}  // namespace kr
