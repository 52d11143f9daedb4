// How a job ends at a print queue: a job the server cancels mid-job ends as an
// abort does, a host that stops short cancels the queue job (a file keeps its
// ended stream), and what became of the job is kept for Plugin_OutputJob.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "job/private_folders.h"
#include "engine/memory_channel.h"
#include "job/plugin_instance.h"
#include "platform/prompts.h"

using namespace kr;
namespace fs = std::filesystem;

namespace {

// What the fake queue saw, and how it behaves.
struct QueueLog {
  test::ChannelLog Stream;
  int Checks = 0;
  int EndAtCheck = 0;  // the server cancels the job at this look (0: never)
  bool Cancelled = false;
};

// A queue job number 7 on "cj70": pending while open, cancelled at the server
// when scripted, cancelled or processing once it ends.
class QueueChannel final : public test::MemoryChannel {
 public:
  explicit QueueChannel(QueueLog& log) : MemoryChannel(log.Stream), Log_(log) {}
  bool Open(int i, const std::string& d, const std::string& f) override {
    State_ = {};
    State_.Queue = "cj70";
    State_.JobId = 7;
    State_.State = OutputJobState::Phase::Pending;
    open_ = MemoryChannel::Open(i, d, f);
    return open_;
  }
  bool Write(const std::uint8_t* data, std::size_t count, std::size_t& written) override {
    if (State_.Failed()) {
      written = 0;
      return false;
    }
    return MemoryChannel::Write(data, count, written);
  }
  bool Close() override {
    open_ = false;
    if (State_.Failed()) return false;
    State_.State = OutputJobState::Phase::Processing;
    return MemoryChannel::Close();
  }
  void Cancel() override {
    open_ = false;
    Log_.Cancelled = true;
    State_.State = OutputJobState::Phase::Canceled;
    State_.Reasons = {"job-canceled-by-user"};
  }
  bool IsOpen() const override { return open_; }
  std::string LastErrorText() const override {
    return State_.Failed() ? "The print server ended the job: " + DescribeJobState(State_)
                           : MemoryChannel::LastErrorText();
  }
  OutputJobState JobState() const override { return State_; }
  bool CheckJob(int) override {
    if (++Log_.Checks == Log_.EndAtCheck) {
      State_.State = OutputJobState::Phase::Canceled;
      State_.Reasons = {"job-canceled-by-user"};
    }
    return !State_.Failed();
  }

 private:
  QueueLog& Log_;
  OutputJobState State_;
  bool open_ = false;
};

class OutputJob : public ::testing::Test {
 protected:
  void SetUp() override {
    Dir = kr::test::UsePrivateJobFolders("kr-outjob-");
    SetPrompts(std::make_unique<ScriptedPrompts>());
    P = std::make_unique<Plugin>();
    P->InitializePlugin();
    P->Channels = [this]() -> std::unique_ptr<OutputChannel> {
      if (ToFile) return std::make_unique<test::MemoryChannel>(Log.Stream);
      return std::make_unique<QueueChannel>(Log);
    };
    P->TableProgressDisplay = std::make_unique<NullTableProgress>();
    P->StatusDisplayImpl.reset();
    P->Status.SetDisplay(nullptr);
  }
  void TearDown() override {
    P.reset();
    SetPrompts(nullptr);
    ::unsetenv("TMPDIR");
    fs::remove_all(Dir);
  }
  // A host job of `rows` of h output rows (stopping early as a failing source
  // would), stopping when the status word is 1. Returns the rows sent.
  int HostJob(int w, int h, int rows) {
    EXPECT_FALSE(P->PreparePrintJob(w, h, w, h, 1, "job")) << P->LastError;
    EXPECT_EQ(P->OpenPrinter(), 0) << P->LastError;
    P->StartDoc("doc");
    P->StartPage(1);
    std::vector<std::uint8_t> c1(w, 200), c2(w, 100), c3(w, 30), c4(w, 0);
    int sent = 0;
    for (int r = 0; r < rows; ++r) {
      if (P->PrintRow(c1.data(), c2.data(), c3.data(), c4.data(), w, -1) ||
          P->PrintRow(c1.data(), c2.data(), c3.data(), c4.data(), w, r))
        break;
      ++sent;
      if (P->Job.Status == 1) break;
    }
    P->EndPage();
    P->EndDoc();
    P->ClosePrinter();
    P->FinalizePrintJob();
    return sent;
  }
  fs::path Dir;
  QueueLog Log;
  bool ToFile = false;
  std::unique_ptr<Plugin> P;
};

}  // namespace

TEST_F(OutputJob, AWholeQueueJobIsClosedAndReportedQueued) {
  P->LastError.clear();
  EXPECT_EQ(HostJob(16, 6, 6), 6);
  EXPECT_FALSE(Log.Cancelled);
  EXPECT_EQ(Log.Stream.Closes, 1);
  EXPECT_EQ(P->LastError, "");
  EXPECT_EQ(P->LastOutputJob.JobId, 7);
  EXPECT_EQ(P->LastOutputJob.Queue, "cj70");
  EXPECT_EQ(P->LastOutputJob.State, OutputJobState::Phase::Processing);
  EXPECT_EQ(P->LastOutputJob.BytesSent, static_cast<std::int64_t>(Log.Stream.Bytes.size()));
  EXPECT_EQ(P->Job.StatusText.Str(), "queued as job 7");  // the status line ends with the outcome
}

TEST_F(OutputJob, AJobTheServerCancelsEndsAsAnAbortWithTheReason) {
  Log.EndAtCheck = 3;
  P->LastError.clear();
  const int sent = HostJob(16, 40, 40);
  EXPECT_LT(sent, 40);  // sending stopped
  EXPECT_EQ(P->Job.Status, 1);
  EXPECT_EQ(P->LastError, "The print server ended the job: job 7 was canceled (job-canceled-by-user)");
  EXPECT_EQ(P->LastOutputJob.State, OutputJobState::Phase::Canceled);
  EXPECT_EQ(P->Job.StatusText.Str(), "job 7 was canceled (job-canceled-by-user)");
}

// Rows stop short of the page without an abort (the host's source broke off).
TEST_F(OutputJob, AJobCutShortIsCancelledOnAQueueAndEndedInAFile) {
  struct Case {
    bool File;
    int Rows;
    bool Cancelled;
    const char* Error;
  } cases[] = {
      {false, 3, true, "The print job was cancelled: it ended after 3 of 10 rows"},
      {false, 0, true, "The print job was cancelled: it ended after 0 of 10 rows"},
      {false, 10, false, ""},
      {true, 3, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.File ? "file" : "queue") + ", rows " + std::to_string(c.Rows));
    Log = {};
    ToFile = c.File;
    P->LastError.clear();
    EXPECT_EQ(HostJob(16, 10, c.Rows), c.Rows);
    EXPECT_EQ(Log.Cancelled, c.Cancelled);
    EXPECT_EQ(Log.Stream.Closes, c.Cancelled ? 0 : 1);
    EXPECT_EQ(P->LastError, c.Error);
    const std::string text(Log.Stream.Bytes.begin(), Log.Stream.Bytes.end());
    if (!c.Cancelled) {
      EXPECT_EQ(text.substr(text.size() - 13), "\x1b*rC\x1b%0BPG;\x1b" "E");  // ended stream
    }
    EXPECT_EQ(P->LastOutputJob.State, c.File        ? OutputJobState::Phase::None
                                      : c.Cancelled ? OutputJobState::Phase::Canceled
                                                    : OutputJobState::Phase::Processing);
  }
}

TEST_F(OutputJob, TheUsersAbortStillEndsTheQueueJobNormally) {
  // The status window's Abort: the page, document and job end as always.
  P->Job.Status = 0;
  P->LastError.clear();
  ASSERT_FALSE(P->PreparePrintJob(16, 10, 16, 10, 1, "job"));
  ASSERT_EQ(P->OpenPrinter(), 0);
  P->StartDoc("doc");
  P->StartPage(1);
  std::vector<std::uint8_t> c(16, 100);
  P->PrintRow(c.data(), c.data(), c.data(), c.data(), 16, -1);
  P->PrintRow(c.data(), c.data(), c.data(), c.data(), 16, 0);
  P->Job.Status = 1;  // what the refresh copies from the window's Abort
  P->EndPage();
  P->EndDoc();
  P->ClosePrinter();
  P->FinalizePrintJob();
  EXPECT_FALSE(Log.Cancelled);
  EXPECT_EQ(Log.Stream.Closes, 1);
  EXPECT_EQ(P->LastError, "");
}
