// Output channel file side, error texts, and the print-file transfer against a
// recording channel.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "platform/message_pump.h"
#include "platform/output_channel.h"
#include "platform/prompts.h"
#include "platform/spooler.h"

using namespace kr;
namespace fs = std::filesystem;

namespace {

// The process id and the test's own name go into the path, so test programs running side by side
// do not share a folder. current_test_info() is null when no test is running, so call this only
// from SetUp or a test body.
fs::path TestDir() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  return fs::temp_directory_path() /
         ("kr-spool-" + std::to_string(::getpid()) + "-" + info->test_suite_name() + "-" + info->name());
}

// Repeatable test bytes in which misplaced blocks show up. The i * 131 part alone would repeat
// every 256 bytes; i / 251 shifts it, so byte 0 is 0 but byte 256 is 1, and byte 16384, the start
// of the second transfer block, is 65. The whole pattern repeats only after 64256 bytes.
std::vector<std::uint8_t> Pattern(std::size_t n) {
  std::vector<std::uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>((i * 131 + i / 251) & 0xFF);
  return v;
}

// A file that cannot be opened gives an empty vector, the same as an empty file.
std::vector<std::uint8_t> ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const fs::path& p, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Runs `body` in a child process (as an unprivileged user when run as root, so
// permissions apply) and returns what it wrote to the pipe, or "child failed".
template <class F>
std::string InChild(F body) {
  // The body reports by returning text. A gtest failure recorded inside the child would be lost
  // with the child, so the checks belong in the parent.
  int fds[2];
  if (::pipe(fds) != 0) return "pipe failed";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    // The group goes first: once the user id is dropped, the process no longer has the right to
    // change its group.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
    const std::string out = body();
    // The child leaves through _exit so that it neither runs the exit handlers nor flushes the
    // stdio buffers it inherited from the test program.
    if (::write(fds[1], out.data(), out.size()) < 0) ::_exit(4);
    ::_exit(0);
  }
  ::close(fds[1]);
  // The read loop ends only when no write end of the pipe is open, so the parent has to close its
  // own copy first. Reading comes before waitpid because a child with more output than the pipe
  // holds would block in write and never exit.
  std::string result;
  char buf[512];
  ssize_t n;
  while ((n = ::read(fds[0], buf, sizeof buf)) > 0) result.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child killed by a signal counts as failed too, and whatever it had already written is
  // dropped.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child failed";
  return result;
}

class SpoolFileChannel : public ::testing::Test {
 protected:
  void SetUp() override {
    Dir = TestDir();
    // A folder left by an earlier run with the same process id would otherwise leak its files into
    // this test.
    fs::remove_all(Dir);
    fs::create_directories(Dir);
  }
  void TearDown() override {
    // The error_code overloads keep cleanup from throwing. Owner rights come back first because
    // some tests change the permissions of Dir, and its entries can only be removed while it is
    // writable.
    std::error_code ec;
    fs::permissions(Dir, fs::perms::owner_all, ec);
    fs::remove_all(Dir, ec);
  }
  fs::path Dir;
};

}  // namespace

TEST_F(SpoolFileChannel, WritesEveryBlockSizeThroughTheBuffer) {
  // Small and large writes around a 64-byte buffer, and the default buffer.
  const auto data = Pattern(10000);
  // The pieces add up to 9997 of the 10000 bytes, so the write after the loop still has 3 bytes to
  // send. The 0 checks that an empty write succeeds and reports 0.
  const std::vector<std::size_t> pieces = {1, 7, 63, 64, 65, 200, 3, 1000, 0, 5, 8597 - 7 - 1};
  // With 64 bytes many pieces reach or exceed the buffer; with 256 KiB all 10000 bytes fit into
  // it.
  for (const std::size_t buffer : {std::size_t{64}, std::size_t{256 * 1024}}) {
    const fs::path out = Dir / ("out" + std::to_string(buffer) + ".prn");
    auto ch = CreateFileChannel(buffer);
    ASSERT_TRUE(ch->Open(3, "job", out.string())) << ch->LastErrorText();
    EXPECT_TRUE(ch->IsOpen());
    std::size_t at = 0;
    for (std::size_t n : pieces) {
      n = std::min(n, data.size() - at);
      // No piece is 99 bytes long, so a Write that forgets to set the count fails the comparison
      // below.
      std::size_t written = 99;
      ASSERT_TRUE(ch->Write(data.data() + at, n, written));
      EXPECT_EQ(written, n);
      at += n;
    }
    std::size_t written = 0;
    ASSERT_TRUE(ch->Write(data.data() + at, data.size() - at, written));
    EXPECT_TRUE(ch->Close()) << ch->LastErrorText();
    EXPECT_FALSE(ch->IsOpen());
    // The file is compared only after Close, since buffered bytes need not have reached it
    // earlier.
    EXPECT_EQ(ReadAll(out), data) << "buffer " << buffer;
  }
}

TEST_F(SpoolFileChannel, OpenFailuresCarryTheSystemText) {
  auto ch = CreateFileChannel();
  // An empty output name has to fail with some text; the wording is left open here.
  EXPECT_FALSE(ch->Open(0, "job", ""));
  EXPECT_FALSE(ch->LastErrorText().empty());

  EXPECT_FALSE(ch->Open(0, "job", (Dir / "missing" / "x.prn").string()));
  // The text is the system message followed by the path in parentheses. ENOENT also shows that
  // Open does not create the missing parent folder.
  EXPECT_EQ(ch->LastErrorText(), SystemErrorText(ENOENT) + " (" + (Dir / "missing" / "x.prn").string() + ")");
  // Starts at 1 so that the failing write has to set it back to 0. The channel is not open after
  // the failed Open, so even one byte must be refused.
  std::size_t written = 1;
  const std::uint8_t b = 0;
  EXPECT_FALSE(ch->Write(&b, 1, written));
  EXPECT_EQ(written, 0u);

  // A folder the user may not write into.
  const fs::path ro = Dir / "readonly";
  fs::create_directories(ro);
  // When the tests run as root the child is another user and needs to pass through Dir, so that
  // the refusal comes from the inner folder.
  fs::permissions(Dir, fs::perms::owner_all | fs::perms::others_exec | fs::perms::others_read);
  // Write permission is missing for the owner as well as for others: the child is still the owner
  // when the tests do not run as root.
  fs::permissions(ro, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read |
                          fs::perms::others_exec);
  const std::string target = (ro / "x.prn").string();
  const std::string text = InChild([&] {
    auto c = CreateFileChannel();
    return c->Open(0, "job", target) ? std::string("opened") : c->LastErrorText();
  });
  EXPECT_EQ(text, SystemErrorText(EACCES) + " (" + target + ")");
  EXPECT_FALSE(fs::exists(target));
}

TEST_F(SpoolFileChannel, FullDeviceFailsTheWriteOrTheClose) {
  // /dev/full is a Linux device that can be opened normally but answers each write with ENOSPC.
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  const auto data = Pattern(4096);
  const std::string full = SystemErrorText(ENOSPC);
  {
    // Buffered: accepted first, the failure shows when the buffer goes out.
    auto ch = CreateFileChannel(1 << 20);
    ASSERT_TRUE(ch->Open(0, "job", "/dev/full"));
    std::size_t written = 0;
    EXPECT_TRUE(ch->Write(data.data(), data.size(), written));
    EXPECT_EQ(written, data.size());
    // The 4096 bytes fit into the 1 MiB buffer, so the device is first written to here. A caller
    // that ignores the result of Close would take the lost data for sent.
    EXPECT_FALSE(ch->Close());
    EXPECT_EQ(ch->LastErrorText(), full + " (/dev/full)");
  }
  {
    // A block as large as the buffer is written at once and fails at once.
    auto ch = CreateFileChannel(1024);
    ASSERT_TRUE(ch->Open(0, "job", "/dev/full"));
    // A nonzero start value shows that the failing Write sets the count itself.
    std::size_t written = 7;
    EXPECT_FALSE(ch->Write(data.data(), data.size(), written));
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(ch->LastErrorText(), full + " (/dev/full)");
    // The refused block was not kept in the buffer, so Close does not try it again and reports
    // success.
    EXPECT_TRUE(ch->Close());  // nothing left to write
  }
}

TEST_F(SpoolFileChannel, APartialFileIsLeftAfterAFailure) {
  // A file size limit makes the disk "full" after 100000 bytes.
  const fs::path out = Dir / "partial.prn";
  // The child may run as another user and has to create its file in here.
  fs::permissions(Dir, fs::perms::all);
  const auto data = Pattern(300000);
  const std::string text = InChild([&] {
    ::signal(SIGXFSZ, SIG_IGN);
    // Without ignoring SIGXFSZ, passing the limit would kill the child; ignored, the write fails
    // with EFBIG instead. Both settings are made in the child, so the test program keeps its own
    // limits.
    rlimit lim{100000, 100000};
    ::setrlimit(RLIMIT_FSIZE, &lim);
    auto c = CreateFileChannel(4096);
    if (!c->Open(0, "job", out.string())) return "open: " + c->LastErrorText();
    std::string r;
    for (std::size_t at = 0; at < data.size(); at += 1000) {
      std::size_t w = 0;
      if (!c->Write(data.data() + at, 1000, w)) {
        // The offset is only there for the failure message. Because of the 4096-byte buffer, the
        // Write that reports the error need not be the one whose bytes crossed the limit.
        r = "write@" + std::to_string(at) + ": " + c->LastErrorText();
        break;
      }
    }
    c->Close();
    return r;
  });
  // rfind with position 0 is a "starts with" test; it rules out a failed open, a failed child and
  // a run without an error.
  EXPECT_EQ(text.rfind("write@", 0), 0u) << text;
  EXPECT_NE(text.find(SystemErrorText(EFBIG)), std::string::npos) << text;
  const auto kept = ReadAll(out);
  // All bytes up to the limit must still be there: the channel neither deletes nor shortens the
  // file after the error.
  ASSERT_EQ(kept.size(), 100000u);
  EXPECT_TRUE(std::equal(kept.begin(), kept.end(), data.begin()));
}

TEST(SpoolErrorText, SystemTextAndUnknownCodes) {
  EXPECT_EQ(SystemErrorText(ENOENT), std::strerror(ENOENT));
  EXPECT_EQ(SystemErrorText(EACCES), std::strerror(EACCES));
  // For a code the system has no text for, the number shown is EINVAL, the error of the lookup
  // itself, and not the code that was passed in.
  EXPECT_EQ(SystemErrorText(987654), "Error in FormatMessage: " + std::to_string(EINVAL));
  EXPECT_EQ(SystemErrorText(-1), "Error in FormatMessage: " + std::to_string(EINVAL));
}

TEST(SpoolFormat, MegabytesWithTwoDecimals) {
  // A megabyte is 1048576 bytes here, and the result is rounded: 40000 bytes are 0.038 and show as
  // 0.04. The extra 5242 bytes stay just under half a hundredth, so 10.00 remains. The last case
  // needs more than 32 bits and shows that there is no step up to gigabytes.
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "0.00 Mb"},          {40000, "0.04 Mb"},         {1048576, "1.00 Mb"},
      {1572864, "1.50 Mb"},    {1048575, "1.00 Mb"},       {10 * 1048576ull + 5242, "10.00 Mb"},
      {5 * 1048576ull / 2 + 1, "2.50 Mb"}, {7ull << 30, "7168.00 Mb"}};
  for (const auto& [bytes, text] : cases) EXPECT_EQ(FormatMegabytes(bytes), text) << bytes;
}

// ---- transfer ----

namespace {

// Records what the transfer does to a queue; fails where told.
class RecordingChannel final : public OutputChannel {
 public:
  // The arguments are recorded before the failure is decided, so a test can check Opens even for a
  // refused open.
  bool Open(int printerIndex, const std::string& documentName, const std::string& outputFile) override {
    ++Opens;
    Index = printerIndex;
    Document = documentName;
    OutputFile = outputFile;
    if (FailOpen) return false;
    open_ = true;
    return true;
  }
  bool Write(const std::uint8_t* data, std::size_t count, std::size_t& written) override {
    written = 0;
    // Each attempt is recorded, failed ones included. This makes Sizes.size() the 1-based number
    // of the current write, and a retry gets a number of its own: with FailWrites = {2} the retry
    // is write 3 and succeeds.
    Sizes.push_back(count);
    if (!open_) return false;
    if (FailWrites.count(Sizes.size())) {
      // A failing write may still have taken the first bytes.
      written = std::min(PartialOnFail, count);
      // Bytes holds what the queue really took, so a retry that repeats or skips bytes makes it
      // differ from the file.
      Bytes.insert(Bytes.end(), data, data + written);
      return false;
    }
    Bytes.insert(Bytes.end(), data, data + count);
    written = count;
    return true;
  }
  // Only the end of an open job is counted, and the job counts as ended even when FailClose makes
  // the result false. Cancel works the same way, so one job adds to Closes or to Cancels, not to
  // both.
  bool Close() override {
    if (open_) ++Closes;
    open_ = false;
    return !FailClose;
  }
  void Cancel() override {
    if (open_) ++Cancels;
    open_ = false;
  }
  std::string LastErrorText() const override { return "queue trouble"; }
  bool IsOpen() const override { return open_; }
  OutputJobState JobState() const override { return State; }
  bool CheckJob(int) override {
    // Checks is raised before the comparison, so the first look is number 1 and an EndAtCheck of 0
    // never matches. State stays Aborted afterwards, so later looks report the failure too.
    if (++Checks == EndAtCheck) {
      State.State = OutputJobState::Phase::Aborted;
      State.Reasons = {"job-printer-error"};
    }
    return !State.Failed();
  }

  // The job starts out as pending, as if a server had accepted it; job number 5 turns up again in
  // the expected error texts.
  OutputJobState State = [] {
    OutputJobState s;
    s.Queue = "Big Roland";
    s.JobId = 5;
    s.State = OutputJobState::Phase::Pending;
    return s;
  }();
  int Checks = 0, EndAtCheck = 0;  // the server aborts the job at this look (0: never)
  bool FailOpen = false, FailClose = false;
  std::set<std::size_t> FailWrites;  // 1-based write numbers that fail
  std::size_t PartialOnFail = 0;     // bytes a failing write takes
  // Index starts at a value no test passes, so an Open that never happened cannot look like a
  // correct one.
  int Opens = 0, Closes = 0, Cancels = 0, Index = -7;
  std::string Document, OutputFile;
  std::vector<std::size_t> Sizes;
  std::vector<std::uint8_t> Bytes;

 private:
  bool open_ = false;
};

int g_pumps = 0;
void CountPump() { ++g_pumps; }

class SpoolTransfer : public ::testing::Test {
 protected:
  void SetUp() override {
    Dir = TestDir();
    fs::remove_all(Dir);
    fs::create_directories(Dir);
    // The previous prompts are kept here, once. Fresh() drops what SetPrompts returns, so it can
    // run several times in a test without losing the ones TearDown puts back.
    OldPrompts = SetPrompts(std::make_unique<ScriptedPrompts>());
    OldPump = SetMessagePump(CountPump);
    Fresh();
  }
  // A new user, queue and progress for the next run in the same test.
  void Fresh() {
    auto p = std::make_unique<ScriptedPrompts>();
    // SetPrompts takes ownership, so the plain pointer is fetched before the move. It is valid
    // until the next SetPrompts.
    Prompts = p.get();
    SetPrompts(std::move(p));
    Progress = std::make_unique<ScriptedSpoolProgress>(*Prompts);
    Channel = RecordingChannel();
    g_pumps = 0;
  }
  void TearDown() override {
    SetMessagePump(OldPump);
    // Progress was built on *Prompts, which are replaced on the next line, so it has to go first.
    Progress.reset();
    SetPrompts(std::move(OldPrompts));
    fs::remove_all(Dir);
  }
  // Data keeps the contents for comparison with Channel.Bytes. A second call with the same name
  // overwrites the file.
  std::string MakeFile(std::size_t size, const char* name = "job 1.prn") {
    Data = Pattern(size);
    WriteFile(Dir / name, Data);
    return (Dir / name).string();
  }
  // The index 2 is what the test expects to find in Channel.Index.
  bool Run(const std::string& file) { return SpoolFile(file, 2, "Big Roland", *Progress, Channel); }

  fs::path Dir;
  ScriptedPrompts* Prompts = nullptr;
  std::unique_ptr<kr::Prompts> OldPrompts;
  MessagePumpFn OldPump = nullptr;
  std::unique_ptr<ScriptedSpoolProgress> Progress;
  RecordingChannel Channel;
  std::vector<std::uint8_t> Data;
};

}  // namespace

TEST_F(SpoolTransfer, SendsTheFileInBlocksWithProgress) {
  ASSERT_TRUE(Run(MakeFile(40000)));
  EXPECT_EQ(Channel.Index, 2);
  EXPECT_EQ(Channel.Document, "KestraneRIP");
  EXPECT_EQ(Channel.OutputFile, "");
  // 40000 bytes are two full blocks of 16384 and a rest of 7232.
  EXPECT_EQ(Channel.Sizes, (std::vector<std::size_t>{16384, 16384, 7232}));
  EXPECT_EQ(Channel.Bytes, Data);
  EXPECT_EQ(Channel.Closes, 1);
  EXPECT_EQ(Channel.Cancels, 0);
  // Percentages are cut off, not rounded: 16384 of 40000 is 40.96 and gives 40, 32768 is 81.92 and
  // gives 81.
  EXPECT_EQ(Progress->Percents, (std::vector<int>{40, 81, 100}));
  EXPECT_EQ(Progress->SentTotals, (std::vector<std::uint64_t>{16384, 32768, 40000}));
  EXPECT_EQ(Progress->Writes, (std::vector<bool>{true, true, true}));
  EXPECT_EQ(Progress->Queue, "Big Roland");
  EXPECT_EQ(Progress->FileName, "job 1.prn");
  EXPECT_EQ(Progress->SizeText, "0.04 Mb");
  EXPECT_EQ(Progress->FinishedCalls, 1);
  EXPECT_TRUE(Progress->Errors.empty());
  EXPECT_GE(g_pumps, 1 + 2 * 3);  // before opening, and twice per block
}

TEST_F(SpoolTransfer, LargeFileSizeAndLastBlocks) {
  // 1572864 is exactly 96 * 16384, so the count of 96 below also shows that no empty block follows
  // the last full one. The first block is 1.04 percent of the file.
  ASSERT_TRUE(Run(MakeFile(1572864)));
  EXPECT_EQ(Progress->SizeText, "1.50 Mb");
  EXPECT_EQ(Channel.Sizes.size(), 96u);
  EXPECT_EQ(Progress->Percents.front(), 1);
  EXPECT_EQ(Progress->Percents.back(), 100);
  EXPECT_EQ(Channel.Bytes, Data);
}

// Without any data there is no write and no percentage, yet the job is still closed normally and
// the transfer counts as successful.
TEST_F(SpoolTransfer, EmptyFileFinishesTheDocument) {
  EXPECT_TRUE(Run(MakeFile(0)));
  EXPECT_TRUE(Channel.Sizes.empty());
  EXPECT_TRUE(Progress->Percents.empty());
  EXPECT_EQ(Progress->SizeText, "0.00 Mb");
  EXPECT_EQ(Channel.Closes, 1);
}

TEST_F(SpoolTransfer, AbortQuestion) {
  struct Case {
    Answer Reply;
    bool Result;
    std::size_t Writes;
  };
  // Answering No carries on to all three blocks; Yes stops after the one already sent and makes
  // the transfer return false.
  for (const Case c : {Case{Answer::No, true, 3}, Case{Answer::Yes, false, 1}}) {
    Fresh();
    Prompts->SetNextAnswer(c.Reply);
    Progress->AbortAfterBlock(1);
    EXPECT_EQ(Run(MakeFile(40000)), c.Result);
    EXPECT_EQ(Channel.Sizes.size(), c.Writes);
    ASSERT_EQ(Prompts->Messages.size(), 1u);
    EXPECT_EQ(Prompts->Messages[0].Text, "Abort Printing?");
    // An aborted job is cancelled, not finished; no error is shown for it.
    EXPECT_EQ(Channel.Closes, c.Result ? 1 : 0);
    EXPECT_EQ(Channel.Cancels, c.Result ? 0 : 1);
    EXPECT_TRUE(Progress->Errors.empty());
    EXPECT_EQ(Progress->FinishedCalls, 1);
  }
}

TEST_F(SpoolTransfer, PauseKeepsPumpingUntilReleased) {
  Progress->PauseAfterBlock(1, 5);
  const std::string file = MakeFile(40000);
  ASSERT_TRUE(Run(file));
  EXPECT_EQ(Progress->PausedPolls, 5);
  // The 5 paused polls must each pump as well, on top of the 7 calls of an undisturbed run;
  // otherwise the window could not react to the release of Pause.
  EXPECT_GE(g_pumps, 1 + 2 * 3 + 5);
  EXPECT_EQ(Channel.Bytes, Data);

  // Abort while paused releases Pause and ends the transfer.
  Fresh();
  // The pause is far longer than the test should last, so only the abort can end it. PausedPolls
  // staying at 0 shows that the abort is handled before the first paused poll.
  Progress->PauseAfterBlock(1, 1000000);
  Progress->AbortAfterBlock(1);
  Prompts->SetNextAnswer(Answer::Yes);
  EXPECT_FALSE(Run(MakeFile(40000)));
  EXPECT_FALSE(Progress->Controls.PauseDown());
  EXPECT_EQ(Progress->PausedPolls, 0);
  EXPECT_EQ(Channel.Cancels, 1);
}

TEST_F(SpoolTransfer, WriteFailureStopOrRetry) {
  // Stop: the transfer ends with "Printing Error:" and the job is cancelled.
  Channel.FailWrites = {2};
  // A true in StopAnswers ends the transfer, a false lets it try again.
  Progress->StopAnswers = {true};
  EXPECT_FALSE(Run(MakeFile(40000)));
  EXPECT_EQ(Channel.Sizes.size(), 2u);
  EXPECT_EQ(Progress->Writes, (std::vector<bool>{true, false}));
  EXPECT_EQ(Progress->AskContinueCalls, 1);
  EXPECT_EQ(Progress->Errors, (std::vector<std::string>{"Printing Error: queue trouble"}));
  EXPECT_EQ(Channel.Cancels, 1);
  EXPECT_EQ(Channel.Closes, 0);

  // Retry: what the queue did not take of the failed block is sent again, so
  // the queue gets the whole file; a failing write that took part of the
  // block gets only the rest again.
  for (std::size_t partial : {std::size_t{0}, std::size_t{1000}}) {
    SCOPED_TRACE(partial);
    Fresh();
    Channel.FailWrites = {2};
    Channel.PartialOnFail = partial;
    Progress->StopAnswers = {false};
    EXPECT_TRUE(Run(MakeFile(40000)));
    // With partial = 1000 the third write is 15384 bytes, the part of the second block still owed.
    // The transfer has to go by the written count even when Write returns false.
    EXPECT_EQ(Channel.Sizes, (std::vector<std::size_t>{16384, 16384, 16384 - partial, 7232}));
    EXPECT_EQ(Progress->Writes, (std::vector<bool>{true, false, true, true}));
    EXPECT_EQ(Progress->AskContinueCalls, 1);
    // Four writes but only three progress steps: the failed write does not advance the total, and
    // the step after the retry counts the whole block, 32768, however it was split.
    EXPECT_EQ(Progress->SentTotals, (std::vector<std::uint64_t>{16384, 32768, 40000}));
    EXPECT_EQ(Progress->Percents, (std::vector<int>{40, 81, 100}));
    EXPECT_EQ(Channel.Bytes, Data);
    EXPECT_TRUE(Progress->Errors.empty());
    EXPECT_EQ(Channel.Closes, 1);
  }
}

TEST_F(SpoolTransfer, QueueAndFileFailures) {
  // The queue does not open: nothing is read, "Unable to Print!" is shown.
  Channel.FailOpen = true;
  EXPECT_FALSE(Run(MakeFile(40000)));
  EXPECT_TRUE(Channel.Sizes.empty());
  EXPECT_EQ(Progress->Errors, (std::vector<std::string>{"Unable to Print!\n\nqueue trouble"}));
  EXPECT_EQ(Progress->FinishedCalls, 1);

  // The file cannot be opened after the job was started: the job is cancelled.
  for (const char* name : {"no such file.prn", ""}) {
    Fresh();
    const std::string path = *name ? (Dir / name).string() : Dir.string();
    EXPECT_FALSE(Run(path));
    // The queue is opened before the file, which is why a file error still leaves a job that has
    // to be cancelled.
    EXPECT_EQ(Channel.Opens, 1);
    EXPECT_EQ(Channel.Cancels, 1);
    EXPECT_EQ(Channel.Closes, 0);
    ASSERT_EQ(Progress->Errors.size(), 1u);
    EXPECT_EQ(Progress->Errors[0],
              "Unable to Print!\n\n" + SystemErrorText(*name ? ENOENT : EISDIR) + " (" + path + ")");
  }

  // Finishing the document fails.
  Fresh();
  // All 100 bytes were accepted, but a failing Close still turns the whole transfer into a
  // failure.
  Channel.FailClose = true;
  EXPECT_FALSE(Run(MakeFile(100)));
  EXPECT_EQ(Progress->Errors, (std::vector<std::string>{"Unable to Print!\n\nqueue trouble"}));
}

TEST(SpoolControlsTest, CloseWhileRunningAsksToAbort) {
  ScriptedPrompts prompts;
  SpoolControls c(prompts);
  c.SetPause(true);
  // With nothing running, the window may close at once: no question is asked, and Pause is
  // released.
  EXPECT_TRUE(c.RequestClose(false));
  EXPECT_FALSE(c.PauseDown());
  EXPECT_TRUE(prompts.Messages.empty());

  c.SetPause(true);
  prompts.SetNextAnswer(Answer::No);   // "Abort Printing?", asked directly
  EXPECT_FALSE(c.RequestClose(true));
  EXPECT_FALSE(c.Aborted());
  ASSERT_EQ(prompts.Messages.size(), 1u);
  EXPECT_EQ(prompts.Messages[0].Text, "Abort Printing?");

  prompts.SetNextAnswer(Answer::Yes);
  // Even after Yes the request is refused while the transfer runs; the answer only sets Aborted,
  // which the transfer has to act on.
  EXPECT_FALSE(c.RequestClose(true));
  EXPECT_TRUE(c.Aborted());
}

TEST(SpoolTerminal, SilentWithoutATerminal) {
  // stderr goes to a file here, so the progress line stays away.
  const fs::path log = fs::temp_directory_path() / ("kr-spool-term-" + std::to_string(::getpid()));
  // Keeps the real stderr so that it can be put back after the test.
  const int saved = ::dup(STDERR_FILENO);
  FILE* f = std::fopen(log.c_str(), "w");
  ASSERT_NE(f, nullptr);
  ::dup2(::fileno(f), STDERR_FILENO);
  {
    int asked = 0;
    // The callback stands in for the user's answer. AskContinue passes its result on and must call
    // it exactly once.
    TerminalSpoolProgress t([&] {
      ++asked;
      return true;
    });
    t.Started("q", "f.prn");
    t.FileOpened(40000);
    t.WriteResult(true);
    t.Sent(16384, 40);
    EXPECT_FALSE(t.Paused());
    EXPECT_FALSE(t.AbortRequested());
    EXPECT_TRUE(t.AskContinue());
    EXPECT_EQ(asked, 1);
    t.Finished();
  }
  // Flushed while the descriptor still points to the log, so any buffered output is counted there.
  // The inner scope has ended by now, which puts output from the destructor into the log as well.
  std::fflush(stderr);
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  std::fclose(f);
  EXPECT_EQ(fs::file_size(log), 0u);
  fs::remove(log);
}

TEST(JobStateText, SaysWhatBecameOfTheJob) {
  using P = OutputJobState::Phase;
  // Reasons are named only for canceled and aborted jobs; the held and completed cases carry one
  // that the text leaves out. A stopped printer is mentioned for queued jobs. Unknown and
  // Completed are neither failed nor queued, so Failed() and Queued() are not opposites.
  struct Case {
    P State;
    std::vector<std::string> Reasons;
    std::string Message;
    bool Stopped;
    std::string PrinterMessage;
    std::string Text;
    bool Failed, Queued;
  } cases[] = {
      {P::Pending, {}, "", false, "", "queued as job 12", false, true},
      {P::Pending, {}, "", true, "Paused", "queued as job 12; the printer has stopped: Paused", false, true},
      {P::Processing, {}, "The printer may not exist", false, "",
       "queued as job 12: The printer may not exist", false, true},
      {P::Held, {"job-hold-until-specified"}, "", true, "", "queued as job 12; the printer has stopped", false, true},
      {P::Unknown, {}, "", false, "", "queued as job 12 (the print server did not say what became of it)", false,
       false},
      {P::Canceled, {"job-canceled-by-user"}, "", false, "", "job 12 was canceled (job-canceled-by-user)", true,
       false},
      {P::Aborted, {"aborted-by-system", "job-printer-error"}, "Unable to send data", false, "",
       "job 12 was aborted (aborted-by-system, job-printer-error): Unable to send data", true, false},
      {P::Removed, {}, "", false, "", "job 12 no longer exists at the print server", true, false},
      {P::Completed, {"job-completed-successfully"}, "", false, "", "job 12 has completed", false, false},
  };
  for (const Case& c : cases) {
    OutputJobState s;
    s.JobId = 12;
    s.State = c.State;
    s.Reasons = c.Reasons;
    s.JobMessage = c.Message;
    s.PrinterStopped = c.Stopped;
    s.PrinterMessage = c.PrinterMessage;
    EXPECT_EQ(DescribeJobState(s), c.Text);
    EXPECT_EQ(s.Failed(), c.Failed) << c.Text;
    EXPECT_EQ(s.Queued(), c.Queued) << c.Text;
  }
  EXPECT_STREQ(JobPhaseName(P::Canceled), "canceled");
  EXPECT_STREQ(JobPhaseName(P::None), "none");
}

TEST(CupsBounds, TheTimeoutComesFromTheEnvironment) {
  // The value is in seconds and sets the I/O limit; the connect limit follows it in milliseconds
  // but stops at 10000, so 2 gives 2000 and 45 gives 10000. Zero, negative numbers and text that
  // is not wholly a number, such as "5s", fall back to 30 seconds.
  struct Case {
    const char* Value;
    double Io;
    int ConnectMs;
  } cases[] = {{nullptr, 30.0, 10000}, {"2", 2.0, 2000}, {"0.5", 0.5, 500}, {"45", 45.0, 10000},
               {"0", 30.0, 10000},     {"-3", 30.0, 10000}, {"abc", 30.0, 10000}, {"5s", 30.0, 10000}};
  for (const Case& c : cases) {
    // The last argument allows overwriting, which is needed because the previous case left its
    // value behind.
    if (c.Value) ::setenv("KESTRANE_CUPS_TIMEOUT", c.Value, 1);
    else ::unsetenv("KESTRANE_CUPS_TIMEOUT");
    const CupsTimeouts t = CupsTimeouts::FromEnvironment();
    EXPECT_EQ(t.IoSeconds, c.Io) << (c.Value ? c.Value : "unset");
    EXPECT_EQ(t.ConnectMs, c.ConnectMs) << (c.Value ? c.Value : "unset");
  }
  ::unsetenv("KESTRANE_CUPS_TIMEOUT");
}

TEST_F(SpoolTransfer, AJobTheServerEndsStopsTheTransferWithItsReason) {
  // 100000 bytes would take seven blocks. The first look finds the job pending, the second finds
  // it aborted, so two blocks go out.
  Channel.EndAtCheck = 2;
  SpoolOutcome outcome;
  EXPECT_FALSE(SpoolFile(MakeFile(100000), 2, "Big Roland", *Progress, Channel, &outcome));
  EXPECT_EQ(Channel.Sizes.size(), 2u);  // no block after the look that found it ended
  // The job is cancelled on this side too, although the server has already ended it.
  EXPECT_EQ(Channel.Cancels, 1);
  EXPECT_EQ(Channel.Closes, 0);
  const std::string why = "Unable to Print!\n\nThe print server ended the job: job 5 was aborted (job-printer-error)";
  EXPECT_EQ(Progress->Errors, (std::vector<std::string>{why}));
  EXPECT_EQ(outcome.Error, why);
  EXPECT_EQ(outcome.Job.State, OutputJobState::Phase::Aborted);
  EXPECT_EQ(outcome.Job.JobId, 5);

  // A whole transfer: no error, the job as the queue last reported it.
  Fresh();
  // Cleared so that the error of the first run cannot pass for a result of the second.
  outcome = {};
  EXPECT_TRUE(SpoolFile(MakeFile(40000), 2, "Big Roland", *Progress, Channel, &outcome));
  EXPECT_EQ(outcome.Error, "");
  // Success means the queue took the whole file; the job itself may still be waiting to print.
  EXPECT_EQ(outcome.Job.State, OutputJobState::Phase::Pending);
  EXPECT_EQ(outcome.Job.Queue, "Big Roland");
}
