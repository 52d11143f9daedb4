/*
 * Checks how an upload message is composed, stored and handed over. The composing tests build an
 * input with Input(), pass it to ComposeUploadMessage and search the returned text. The file tests
 * write into a fresh folder from TempFolder() and inspect mode, content and links there. The last
 * test runs the whole chain through SendProfileUpload, with a registry file for the settings and a
 * recording shell in place of the real one. That shell and the TZ variable are process-wide, so
 * the tests that change them undo it before they end.
 */
#include "profiles/upload_message.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "base/base64.h"
#include "base/errors.h"
#include "platform/registry.h"
#include "platform/shell.h"

namespace kr {
namespace {

// 31 is odd, so the values run through all 256 before one repeats; a lost, doubled or swapped byte
// among the sizes used here changes the decoded result.
std::vector<std::uint8_t> Bytes(std::size_t n) {
  std::vector<std::uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(i * 31 + 7);
  return v;
}

// The input refers to `data`, which must outlive it.
UploadMessageInput Input(const std::vector<std::uint8_t>& data) {
  UploadMessageInput in;
  in.Sender = "Sales <sales@maker.example>";
  in.Address = "profiles@maker.example";
  in.Body = "Profile for Acme";
  in.FileName = "acme.BIN";
  in.Data = data;
  in.Date = 1798166983;
  return in;
}

// The lines of the attachment, between its empty line and the closing boundary.
std::vector<std::string> AttachmentLines(const std::string& m) {
  // The search starts at the attachment's filename parameter, so the empty lines after the main
  // header and the text part's header are passed over; 4 skips the CRLF pair itself.
  const auto start = m.find("\r\n\r\n", m.find("filename=")) + 4;
  const auto end = m.find("\r\n------=_NextPart", start);
  std::vector<std::string> out;
  std::size_t p = start;
  // With no data the loop must not run, which needs the CRLF before the boundary to come straight
  // after the empty line, so that end equals start.
  while (p < end) {
    const auto e = m.find("\r\n", p);
    out.push_back(m.substr(p, e - p));
    p = e + 2;
  }
  return out;
}

// mkdtemp replaces the X characters in place, so the name has to be a writable array. Callers
// append file names directly, hence the trailing slash, and they remove the folder themselves.
std::string TempFolder() {
  char dir[] = "/tmp/kr_upload_XXXXXX";
  EXPECT_NE(::mkdtemp(dir), nullptr);
  return std::string(dir) + "/";
}

// 45 bytes are 15 groups of three and so 60 characters. 100 bytes split into 45 + 45 + 10, and the
// last 10 need four groups, the final one padded: 16 characters.
TEST(UploadMessage, Base64LinesCarry45BytesEach) {
  struct Case {
    std::size_t size;
    std::vector<std::size_t> lineLengths;
  } cases[] = {{0, {}}, {1, {4}}, {45, {60}}, {46, {60, 4}}, {90, {60, 60}}, {100, {60, 60, 16}}};
  for (const auto& c : cases) {
    // Input() only refers to the bytes, so they need a name that lives past the compose call.
    const auto data = Bytes(c.size);
    const std::string m = ComposeUploadMessage(Input(data));
    const auto lines = AttachmentLines(m);
    // Stops the test on a wrong count, because the loop below indexes lines by the expected
    // lengths.
    ASSERT_EQ(lines.size(), c.lineLengths.size()) << c.size;
    std::string all;
    for (std::size_t i = 0; i < c.lineLengths.size(); ++i) {
      EXPECT_EQ(lines[i].size(), c.lineLengths[i]) << c.size;
      all += lines[i];
    }
    // 46 bytes leave one byte for the second line: two characters and two padding signs.
    if (c.size == 46) {
      EXPECT_EQ(lines[1].substr(2), "==");
    }
    EXPECT_EQ(Base64Decode(all).value(), data);
  }
}

TEST(UploadMessage, CrLfEverywhereAndARealDate) {
  const auto data = Bytes(50);
  auto in = Input(data);
  // Mixes the three line ends, CRLF, LF and CR; each must come out as one CRLF, without doubling
  // the one that was already right.
  in.Body = "line one\r\nline two\nline three\rend";
  const std::string m = ComposeUploadMessage(in);
  for (std::size_t i = 0; i < m.size(); ++i) {
    if (m[i] == '\n') {
      ASSERT_TRUE(i > 0 && m[i - 1] == '\r') << i;
    }
    if (m[i] == '\r') {
      ASSERT_TRUE(i + 1 < m.size() && m[i + 1] == '\n') << i;
    }
  }
  EXPECT_NE(m.find("line one\r\nline two\r\nline three\r\nend\r\n"), std::string::npos);
  EXPECT_NE(m.find("charset=\"utf-8\""), std::string::npos);
  EXPECT_NE(m.find("Content-Transfer-Encoding: 7bit"), std::string::npos);
  const auto d = m.find("\r\nDate: ");
  ASSERT_NE(d, std::string::npos);
  // The search skips the CRLF at d, which the distance still counts. A full date of 31 characters
  // gives 8 + 31 = 39, an empty one only 8.
  EXPECT_GT(m.find("\r\n", d + 2) - d, 30u);
}

TEST(UploadMessage, MailDateIsRfc5322InEnglish) {
  setenv("TZ", "UTC", 1);
  tzset();
  EXPECT_EQ(MailDate(1798166983), "Fri, 25 Dec 2026 02:49:43 +0000");
  // POSIX counts the offset westward, so CET-1 lies one hour east of UTC and prints as +0100.
  // tzset makes the C library read the changed variable.
  setenv("TZ", "CET-1", 1);
  tzset();
  EXPECT_EQ(MailDate(0), "Thu, 01 Jan 1970 01:00:00 +0100");
  unsetenv("TZ");
  tzset();
}

TEST(UploadMessage, HeaderInjectionIsRefused) {
  const auto data = Bytes(3);
  // Puts each bad text into one field at a time, on a fresh input, so that a throw can only come
  // from that field. A lone CR or LF must be refused just like the pair.
  for (int field = 0; field < 3; ++field) {
    for (const char* bad : {"x\r\nBcc: victim@example", "x\nBcc: v@e", "x\rY"}) {
      auto in = Input(data);
      (field == 0 ? in.Sender : field == 1 ? in.Address : in.FileName) = bad;
      EXPECT_THROW(ComposeUploadMessage(in), Error) << field << bad;
    }
  }
  auto in = Input(data);
  in.Address = "";
  EXPECT_THROW(ComposeUploadMessage(in), Error);
  in = Input(data);
  // Quotes and backslashes are legal in a file name but would end or alter the quoted parameter,
  // so each gets a backslash in front, in both filename and name.
  in.FileName = "my \"best\" \\ profile.BIN";
  const std::string m = ComposeUploadMessage(in);
  EXPECT_NE(m.find("\tfilename=\"my \\\"best\\\" \\\\ profile.BIN\"\r\n"), std::string::npos);
  EXPECT_NE(m.find("\tname=\"my \\\"best\\\" \\\\ profile.BIN\"\r\n"), std::string::npos);
}

TEST(UploadMessage, BodyHoldingTheBoundaryGetsAnother) {
  const auto data = Bytes(3);
  auto in = Input(data);
  // This line is the usual boundary between two pairs of hyphens, which a mail reader takes as the
  // end of the message. The composer must notice it and append .1 to the boundary.
  in.Body = "------=_NextPart_000_003F_01C0433F.CFDDE3C0--";
  const std::string m = ComposeUploadMessage(in);
  EXPECT_NE(m.find("boundary=\"----=_NextPart_000_003F_01C0433F.CFDDE3C0.1\""), std::string::npos);
}

TEST(UploadMessageFile, CreatedPrivatelyReplacingOnlyOurOwnFile) {
  const std::string dir = TempFolder();
  const std::string a = WriteUploadMessageFile(dir, "first");
  EXPECT_EQ(a, dir + "mimedata.eml");
  struct stat st {};
  ASSERT_EQ(::stat(a.c_str(), &st), 0);
  // The mask drops the file type bits; what remains must be read and write for the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(WriteUploadMessageFile(dir, "second"), a);  // our own earlier message is replaced
  std::ifstream f(a);
  std::stringstream ss;
  ss << f.rdbuf();
  EXPECT_EQ(ss.str(), "second");
  std::filesystem::remove_all(dir);
}

TEST(UploadMessageFile, PlantedSymlinkIsNeverFollowed) {
  const std::string dir = TempFolder();
  const std::string target = dir + "victim.txt";
  { std::ofstream(target) << "precious"; }
  ASSERT_EQ(::symlink(target.c_str(), (dir + "mimedata.eml").c_str()), 0);
  const std::string written = WriteUploadMessageFile(dir, "message");
  // With the usual name taken by a link, the writer picks another one starting with mimedata- and
  // leaves both the link and its target as they were.
  EXPECT_NE(written, dir + "mimedata.eml");
  EXPECT_EQ(written.rfind(dir + "mimedata-", 0), 0u);
  std::ifstream t(target);
  std::string s;
  std::getline(t, s);
  EXPECT_EQ(s, "precious");
  EXPECT_TRUE(std::filesystem::is_symlink(dir + "mimedata.eml"));
  struct stat st {};
  // lstat describes the name itself, so a link at the new path would not pass as a regular file.
  ASSERT_EQ(::lstat(written.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::filesystem::remove_all(dir);
}

TEST(SendProfileUpload, HandsTheFileToXdgEmailOrReportsIt) {
  const std::string dir = TempFolder();
  RegistryStore reg(dir + "reg.ini");
  const std::string bin = dir + "job 1.BIN";
  { std::ofstream(bin, std::ios::binary) << "BINDATA"; }
  // No address: no sending, nothing written.
  EXPECT_THROW(SendProfileUpload(reg, "body", bin), Error);
  reg.WriteString(kRegistryKey, kUploadAddressValue, "profiles@maker.example");
  reg.WriteString(kRegistryKey, "TempDir", dir + "tmp/");
  std::filesystem::create_directories(dir + "tmp");
  EXPECT_FALSE(std::filesystem::exists(dir + "tmp/mimedata.eml"));
  EXPECT_THROW(SendProfileUpload(reg, "body", dir + "missing.BIN"), Error);

  auto rec = std::make_unique<RecordingShell>();
  // SetShell takes over the object, so this plain pointer is the way to its recorded calls; use it
  // only until the old shell is put back.
  RecordingShell* shell = rec.get();
  auto old = SetShell(std::move(rec));
  UploadResult r = SendProfileUpload(reg, "body", bin);
  EXPECT_EQ(r.File, dir + "tmp/mimedata.eml");
  EXPECT_TRUE(r.Handed);
  ASSERT_EQ(shell->Calls.size(), 1u);
  // The path travels as an argument of its own, so it needs no quoting.
  EXPECT_EQ(shell->Calls[0], (std::vector<std::string>{"xdg-email", "--attach", r.File}));

  SpawnResult fail;
  fail.Started = false;
  // Queues one result for the next call: the program does not start. The message file must then
  // remain, and the text must name its path.
  shell->Results.push_back(fail);
  r = SendProfileUpload(reg, "body", bin);
  EXPECT_FALSE(r.Handed);
  EXPECT_NE(r.Message.find(r.File), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(r.File));
  SetShell(std::move(old));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace kr
