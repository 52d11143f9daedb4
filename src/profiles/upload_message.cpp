/*
 * Builds a mail message with one attached file, stores it in the temporary folder and hands it to
 * the user's mail program. SendProfileUpload drives the steps: it takes address and sender from
 * the registry, reads the attachment, has ComposeUploadMessage make the text, and passes that to
 * WriteUploadMessageFile. Composing touches no files, so bad input is refused before anything is
 * written. When no mail program starts, the stored message remains and the result tells the user
 * where it is.
 */
#include "profiles/upload_message.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/base64.h"
#include "base/errors.h"
#include "base/ini_file.h"
#include "platform/folders.h"
#include "platform/registry.h"
#include "platform/shell.h"

namespace kr {

namespace {

constexpr const char* kCrLf = "\r\n";
constexpr const char* kBoundary = "----=_NextPart_000_003F_01C0433F.CFDDE3C0";

bool HasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

bool IsAscii(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// A line break would end the header line, and the rest of the text would be read as another
// header.
void RefuseLineBreaks(std::string_view what, std::string_view s) {
  if (HasLineBreak(s)) throw Error("The " + std::string(what) + " of the upload message must not contain a line break.");
}

// A quoted-string header parameter: backslash and double quote escaped.
std::string Quoted(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// A parameter (name=... / filename=...): quoted when ASCII, else as RFC 2231 UTF-8.
std::string Parameter(std::string_view name, std::string_view value) {
  if (IsAscii(value)) return std::string(name) + "=" + Quoted(value);
  static const char* hex = "0123456789ABCDEF";
  std::string out = std::string(name) + "*=utf-8''";
  // Bytes outside the listed characters become %XX: "é.icc" gives filename*=utf-8''%C3%A9.icc.
  for (char ch : value) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || std::strchr("!#$&+-.^_`|~", c)) {
      out += ch;
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// An unstructured header text: as is when ASCII, else one RFC 2047 encoded word.
std::string HeaderText(std::string_view s) {
  if (IsAscii(s)) return std::string(s);
  return "=?utf-8?B?" + Base64Encode({reinterpret_cast<const std::uint8_t*>(s.data()), s.size()}) + "?=";
}

// A sender "Name <address>": a non-ASCII display name as an encoded word.
std::string SenderText(const std::string& s) {
  // Only the display name may be encoded, since the address has to stay readable to mail programs;
  // the last '<' is taken because the name may hold one too.
  const auto lt = s.rfind('<');
  if (IsAscii(s) || lt == std::string::npos) return HeaderText(s);
  std::string name = s.substr(0, lt);
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return HeaderText(name) + " " + s.substr(lt);
}

// Splits text on CR LF, bare CR or bare LF.
std::vector<std::string> Lines(std::string_view s) {
  // Starts with one empty line, so empty text gives one line and a final break gives an empty last
  // one: "a\r\nb\n" gives "a", "b" and "".
  std::vector<std::string> out(1);
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\r' || s[i] == '\n') {
      if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ++i;
      out.emplace_back();
    } else {
      out.back() += s[i];
    }
  }
  return out;
}

// Quoted-printable (RFC 2045 6.7) of one line, soft breaks keeping lines within 76.
std::string QuotedPrintableLine(const std::string& line) {
  static const char* hex = "0123456789ABCDEF";
  std::string out, cur;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const auto c = static_cast<unsigned char>(line[i]);
    const bool last = i + 1 == line.size();
    std::string tok;
    // '=' starts an escape and so must be escaped itself; a blank or tab ending the line is
    // escaped too, as mail transport may strip it.
    if ((c >= 33 && c <= 126 && c != '=') || ((c == ' ' || c == '\t') && !last)) {
      tok = static_cast<char>(c);
    } else {
      tok = {'=', hex[c >> 4], hex[c & 15]};
    }
    // 75 leaves room for the '=' of the soft break. The token moves whole, so an escape is never
    // split: with 73 characters in cur, a 3-character token starts the next line.
    if (cur.size() + tok.size() > 75) {
      out += cur + "=" + kCrLf;
      cur.clear();
    }
    cur += tok;
  }
  return out + cur;
}

}  // namespace

std::string MailDate(std::time_t t) {
  static const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::tm tm{};
  localtime_r(&t, &tm);
  // Minutes from UTC. The sign is printed apart so that it appears once: -12600 seconds give -210,
  // then 3 and 30, written "-0330".
  const long off = tm.tm_gmtoff / 60;
  const long a = off < 0 ? -off : off;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d %c%02ld%02ld", days[tm.tm_wday % 7], tm.tm_mday,
                months[tm.tm_mon % 12], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec, off < 0 ? '-' : '+',
                a / 60, a % 60);
  return buf;
}

std::string ComposeUploadMessage(const UploadMessageInput& in) {
  if (in.Address.empty()) throw Error("No address for the profile upload is set, so the message cannot be sent.");
  RefuseLineBreaks("sender", in.Sender);
  RefuseLineBreaks("address", in.Address);
  RefuseLineBreaks("file name", in.FileName);
  if (in.Address.find_first_of("<>") != std::string::npos)
    throw Error("The address of the upload message must not contain angle brackets.");

  const std::vector<std::string> body = Lines(in.Body);
  bool plain = IsAscii(in.Body);
  // RFC 5322 allows 998 characters in a line; one longer line or one non-ASCII byte puts the whole
  // body into quoted-printable.
  for (const auto& l : body) plain = plain && l.size() <= 998;
  // The body must not hold the boundary; pick another one when it does.
  std::string boundary = kBoundary;
  // Only the body is searched: the attachment is base64, whose alphabet has no '-' or '_'.
  for (int n = 1; in.Body.find(boundary) != std::string::npos; ++n)
    boundary = std::string(kBoundary) + "." + std::to_string(n);
  const std::string sender = in.Sender.empty() ? "<" + in.Address + ">" : SenderText(in.Sender);

  std::string m;
  auto line = [&](std::string_view s) {
    m += s;
    m += kCrLf;
  };
  line("From: " + sender);
  line("To: <" + in.Address + ">");
  line("Subject: " + HeaderText(in.Sender.empty() ? std::string("Profile Upload") : "Profile Upload " + in.Sender));
  line("Date: " + MailDate(in.Date));
  line("MIME-Version: 1.0");
  line("Content-Type: multipart/mixed;");
  line("\tboundary=" + Quoted(boundary));
  line("X-Priority: 3");
  line("X-MSMail-Priority: Normal");
  line("X-Unsent: 1");
  line("X-MimeOLE: Produced By Microsoft MimeOLE V5.00.2615.200");
  line("");
  line("This is a multi-part message in MIME format.");
  line("");
  line("--" + boundary);
  line("Content-Type: text/plain;");
  line("\tcharset=\"utf-8\"");
  line(plain ? "Content-Transfer-Encoding: 7bit" : "Content-Transfer-Encoding: quoted-printable");
  line("");
  for (const auto& l : body) line(plain ? l : QuotedPrintableLine(l));
  line("");
  line("--" + boundary);
  line("Content-Type: application/octet-stream;");
  line("\t" + Parameter("name", in.FileName));
  line("Content-Transfer-Encoding: base64");
  line("Content-Disposition: attachment;");
  line("\t" + Parameter("filename", in.FileName));
  line("");
  // 45 bytes make 60 characters, and as 45 is a multiple of 3, padding can occur only in the last
  // line: 100 bytes go out as 45, 45 and 10.
  for (std::size_t i = 0; i < in.Data.size(); i += 45)
    line(Base64Encode(in.Data.subspan(i, std::min<std::size_t>(45, in.Data.size() - i))));
  line("");
  line("--" + boundary + "--");
  return m;
}

// `folder` must end in '/', as the name is simply appended. Callers must use the returned path,
// which can differ from the usual one. O_EXCL makes open fail on an existing name, links included,
// so a file already there is not written through.
std::string WriteUploadMessageFile(const std::string& folder, std::string_view message) {
  std::string path = folder + kUploadMessageName;
  constexpr int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  int fd = ::open(path.c_str(), flags, 0600);
  if (fd < 0 && errno == EEXIST) {
    // Our own earlier message is replaced; anything else there is left alone.
    struct stat st {};
    // lstat looks at a link itself, so S_ISREG refuses it; a link count above 1 means the file has
    // another name somewhere.
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid() && st.st_nlink == 1 &&
        ::unlink(path.c_str()) == 0)
      fd = ::open(path.c_str(), flags, 0600);
    // Either the file there is not ours to replace or the name was taken again between unlink and
    // open; a unique name is used instead.
    if (fd < 0 && errno == EEXIST) {
      std::string templ = folder + "mimedata-XXXXXX.eml";
      fd = ::mkstemps(templ.data(), 4);
      if (fd >= 0) {
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        path = templ;
      }
    }
  }
  if (fd < 0) throw IoError("Cannot create \"" + path + "\": " + std::strerror(errno));
  std::size_t done = 0;
  while (done < message.size()) {
    const ssize_t n = ::write(fd, message.data() + done, message.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Saved first, because close and unlink may overwrite errno.
      const int e = errno;
      ::close(fd);
      ::unlink(path.c_str());
      throw IoError("Cannot write \"" + path + "\": " + std::strerror(e));
    }
    done += static_cast<std::size_t>(n);
  }
  // Some file systems report a failed write only at close, so its result counts too.
  if (::close(fd) != 0) {
    const int e = errno;
    ::unlink(path.c_str());
    throw IoError("Cannot write \"" + path + "\": " + std::strerror(e));
  }
  return path;
}

UploadResult SendProfileUpload(RegistryStore& reg, std::string_view body, const std::string& attachmentPath) {
  UploadMessageInput in;
  in.Address = reg.ReadString(kRegistryKey, kUploadAddressValue).value_or("");
  in.Sender = reg.ReadString(kRegistryKey, kSalesContactValue).value_or("");
  if (in.Address.empty())
    throw Error("No address for the profile upload is set (\"" + std::string(kUploadAddressValue) +
                "\"), so the message cannot be sent.");
  in.Body = std::string(body);
  const auto slash = attachmentPath.rfind('/');
  in.FileName = slash == std::string::npos ? attachmentPath : attachmentPath.substr(slash + 1);
  std::string data;
  if (!ReadRegularFile(attachmentPath, data)) throw Error("Cannot read \"" + attachmentPath + "\".");
  // A view, not a copy: `data` has to live until the message is composed.
  in.Data = {reinterpret_cast<const std::uint8_t*>(data.data()), data.size()};
  in.Date = std::time(nullptr);
  const std::string message = ComposeUploadMessage(in);

  std::string folder = SystemFolder(reg, "TempDir");
  if (!folder.empty() && folder.back() != '/') folder += '/';
  if (!DirectoryExists(folder) && !ForceDirectories(folder)) throw IoError("Cannot create \"" + folder + "\".");
  UploadResult r;
  r.File = WriteUploadMessageFile(folder, message);
  const SpawnResult s = GetShell().Spawn({"xdg-email", "--attach", r.File}, false);
  // Tells only that the helper started, not that mail was sent; the file stays, since the mail
  // program may read it later.
  r.Handed = s.Started;
  r.Message = r.Handed ? "The upload message was handed to your mail program: \"" + r.File + "\"."
                       : "No mail program could be started. The upload message is in \"" + r.File + "\".";
  return r;
}

}  // namespace kr
