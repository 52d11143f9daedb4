// Output through a real CUPS scheduler. Run by tests/cups/with-cupsd.sh, which
// provides a private scheduler, a raw queue and a loopback listener as the
// printer; skipped when started without it.
#include <cups/cups.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <thread>

#include "platform/output_channel.h"
#include "platform/prompts.h"
#include "platform/spooler.h"

using namespace kr;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// An unset variable reads as empty, so callers can test for it with empty() and no null pointer
// reaches std::string.
std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

double SecondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// The same seed gives the same bytes on each run. The tests use different seeds, so the output of
// one job cannot pass for that of another.
std::vector<std::uint8_t> RandomBytes(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> v(n);
  for (auto& b : v) b = static_cast<std::uint8_t>(rng());
  return v;
}

// A file that cannot be opened gives an empty vector, not an error.
std::vector<std::uint8_t> ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Returns the command's exit status, or -1 when it did not exit normally, for example when a
// signal ended it. Its output is discarded.
int Shell(const std::string& command) {
  const int rc = std::system((command + " >/dev/null 2>&1").c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

// What the loopback printer has received: a byte stream and one log line per connection.
struct Listener {
  // Read when the fixture object is built, before SetUp decides whether to skip, so the path may
  // be empty.
  fs::path Out = Env("KR_CUPS_LISTENER_OUT");
  // Counts the log lines anew on each call; a log that does not exist yet counts as no
  // connections.
  std::size_t Connections() const {
    std::ifstream log(Out.string() + ".log");
    std::size_t n = 0;
    std::string line;
    while (std::getline(log, line)) ++n;
    return n;
  }
  // The stream keeps growing from test to test, so a test notes this size before it prints and
  // compares only what follows.
  std::size_t Size() const { return fs::exists(Out) ? fs::file_size(Out) : 0; }
  // Waits until `count` connections have ended; false after `seconds`.
  bool WaitFor(std::size_t count, double seconds = 20) const {
    // `count` is a total since the listener started, not a number of new connections: callers note
    // Connections() first and wait for that plus one.
    const auto t = Clock::now();
    while (Connections() < count) {
      if (SecondsSince(t) > seconds) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }
  std::vector<std::uint8_t> From(std::size_t offset) const {
    auto all = ReadAll(Out);
    // The offset is limited to the size, so a stream shorter than expected gives an empty result
    // instead of an iterator past the end.
    return {all.begin() + static_cast<std::ptrdiff_t>(std::min(offset, all.size())), all.end()};
  }
};

// Shared by both suites below through aliases. It finds the queue through the environment and
// swaps in scripted prompts while a test runs.
class CupsFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    Queue = Env("KR_CUPS_QUEUE");
    // Skipping leaves SetUp at once, so neither the folder nor the prompts are touched without the
    // private scheduler.
    if (Queue.empty() || Env("CUPS_SERVER").empty())
      GTEST_SKIP() << "needs the private scheduler: run through tests/cups/with-cupsd.sh";
    Dir = fs::path(Env("KR_CUPS_DIR")) / "work";
    fs::create_directories(Dir);
    OldPrompts = SetPrompts(std::make_unique<ScriptedPrompts>());
  }
  void TearDown() override {
    // TearDown runs after a skipped SetUp too, when no prompts were exchanged and OldPrompts is
    // still null.
    if (OldPrompts) SetPrompts(std::move(OldPrompts));
  }
  int QueueIndex() const {
    const auto names = PrinterList();
    for (std::size_t i = 0; i < names.size(); ++i)
      if (names[i] == Queue) return static_cast<int>(i);
    // Must not be -1, which Open takes as the default printer; the tests stop on any negative
    // index.
    return -100;
  }
  std::string MakeFile(const std::vector<std::uint8_t>& bytes, const char* name) const {
    const fs::path p = Dir / name;
    // The temporary stream is destroyed at the end of this statement, so the file is flushed and
    // closed before its path is returned.
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                             static_cast<std::streamsize>(bytes.size()));
    return p.string();
  }
  // The state of the queue's job `id` as the scheduler reports it.
  ipp_jstate_t JobState(int id) const {
    cups_job_t* jobs = nullptr;
    // Asks for the jobs of all users, finished and cancelled ones included; a cancelled job would
    // be missing from the list of active ones.
    const int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, Queue.c_str(), 0, CUPS_WHICHJOBS_ALL);
    // 0 is no IPP job state, so it stands for a job that was not found.
    ipp_jstate_t s = static_cast<ipp_jstate_t>(0);
    for (int i = 0; i < n; ++i)
      if (jobs[i].id == id) s = jobs[i].state;
    cupsFreeJobs(n, jobs);
    return s;
  }
  int LastJobId() const {
    cups_job_t* jobs = nullptr;
    const int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, Queue.c_str(), 0, CUPS_WHICHJOBS_ALL);
    int id = 0;
    // Job ids increase, so right after Open the highest one belongs to the job just created. This
    // relies on nobody else printing to the queue. Without jobs the result is 0.
    for (int i = 0; i < n; ++i) id = std::max(id, jobs[i].id);
    cupsFreeJobs(n, jobs);
    return id;
  }

  std::string Queue;
  fs::path Dir;
  Listener Printer;
  std::unique_ptr<Prompts> OldPrompts;
};

using SpoolCups = CupsFixture;
using SpoolCupsSchedulerGone = CupsFixture;

// Runs the transfer's own progress and does something to the queue after a block.
class InterferingProgress final : public SpoolProgress {
 public:
  // Keeps only a reference to `inner`, which has to outlive this object.
  InterferingProgress(ScriptedSpoolProgress& inner, int afterBlock, std::function<void()> act)
      : inner_(inner), after_(afterBlock), act_(std::move(act)) {}
  void Started(const std::string& q, const std::string& f) override { inner_.Started(q, f); }
  void FileOpened(std::uint64_t s) override { inner_.FileOpened(s); }
  void WriteResult(bool ok) override { inner_.WriteResult(ok); }
  void Sent(std::uint64_t sent, int pct) override {
    inner_.Sent(sent, pct);
    // Acts once, inside the transfer and after the inner progress has noted the block. Blocks
    // count from 1, so afterBlock = 3 acts between the third block and the fourth.
    if (++blocks_ == after_) act_();
  }
  void Finished() override { inner_.Finished(); }
  bool Paused() override { return inner_.Paused(); }
  bool AbortRequested() override { return inner_.AbortRequested(); }
  bool AskContinue() override { return inner_.AskContinue(); }
  void Error(const std::string& t) override { inner_.Error(t); }

 private:
  ScriptedSpoolProgress& inner_;
  int after_;
  int blocks_ = 0;
  std::function<void()> act_;
};

}  // namespace

TEST_F(SpoolCups, ListsTheQueue) {
  const PrinterListResult r = QueryPrinters();
  EXPECT_EQ(r.ErrorText, "");
  EXPECT_NE(std::find(r.Names.begin(), r.Names.end(), Queue), r.Names.end());
  // Both calls must give the same order, because a printer index is a position in this list.
  EXPECT_EQ(PrinterList(), r.Names);
}

TEST_F(SpoolCups, SpoolFileDeliversTheExactBytes) {
  const int index = QueueIndex();
  ASSERT_GE(index, 0);
  const auto data = RandomBytes(300000, 1);
  const std::string file = MakeFile(data, "spool.prn");
  const std::size_t before = Printer.Size(), conns = Printer.Connections();

  ScriptedPrompts prompts;
  ScriptedSpoolProgress progress(prompts);
  ASSERT_TRUE(SpoolFile(file, index, progress)) << (progress.Errors.empty() ? "" : progress.Errors[0]);
  EXPECT_EQ(progress.Queue, Queue);
  EXPECT_EQ(progress.FileName, "spool.prn");
  // 19 reports match blocks of 16384 bytes: 18 of them make 294912, and a last one of 5088
  // completes the 300000.
  EXPECT_EQ(progress.Percents.size(), 19u);
  EXPECT_EQ(progress.Percents.back(), 100);

  // SpoolFile returning true does not mean that the printer has the data yet; the scheduler passes
  // it on in its own time.
  ASSERT_TRUE(Printer.WaitFor(conns + 1)) << "the printer got no job";
  EXPECT_EQ(Printer.From(before), data);
}

TEST_F(SpoolCups, ChannelSendsManySmallWritesAsOneJob) {
  const int index = QueueIndex();
  ASSERT_GE(index, 0);
  const auto data = RandomBytes(200000, 2);
  const std::size_t before = Printer.Size(), conns = Printer.Connections();

  auto ch = CreateOutputChannel();
  ASSERT_TRUE(ch->Open(index, "engine job", "")) << ch->LastErrorText();
  EXPECT_TRUE(ch->IsOpen());
  std::mt19937 rng(3);
  for (std::size_t at = 0; at < data.size();) {
    // 1 to 5000 bytes, cut to what is left; at least one byte per turn, so the loop ends.
    const std::size_t n = std::min<std::size_t>(1 + rng() % 5000, data.size() - at);
    std::size_t written = 0;
    ASSERT_TRUE(ch->Write(data.data() + at, n, written)) << ch->LastErrorText();
    ASSERT_EQ(written, n);
    at += n;
  }
  ASSERT_TRUE(ch->Close()) << ch->LastErrorText();
  ASSERT_TRUE(Printer.WaitFor(conns + 1));
  // If the writes were split over several jobs, the stream could hold only a part of the data when
  // the first connection ends.
  EXPECT_EQ(Printer.From(before), data);
}

TEST_F(SpoolCups, TheChannelSaysWhatBecameOfTheJob) {
  const int index = QueueIndex();
  ASSERT_GE(index, 0);
  auto ch = CreateOutputChannel();
  EXPECT_EQ(ch->JobState().State, OutputJobState::Phase::None);
  ASSERT_TRUE(ch->Open(index, "state", "")) << ch->LastErrorText();
  // The scheduler already knows the job at this point: Open creates it before any data are
  // written.
  const int id = LastJobId();
  EXPECT_EQ(ch->JobState().JobId, id);
  EXPECT_EQ(ch->JobState().Queue, Queue);
  EXPECT_TRUE(ch->CheckJob(0));
  const auto data = RandomBytes(40000, 8);
  std::size_t written = 0;
  ASSERT_TRUE(ch->Write(data.data(), data.size(), written));
  ASSERT_TRUE(ch->Close()) << ch->LastErrorText();
  const OutputJobState s = ch->JobState();
  // The scheduler may or may not have finished printing by now, so both outcomes are accepted.
  EXPECT_TRUE(s.Queued() || s.State == OutputJobState::Phase::Completed) << JobPhaseName(s.State);
  EXPECT_EQ(s.BytesSent, 40000);
  // The job-state query on its own gives the same job.
  std::string error;
  // Polls for at most 100 x 50 ms = 5 s; the check after the loop fails if the job is still not
  // final.
  for (int i = 0; i < 100 && !QueryJob(Queue, id, error).Final(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(QueryJob(Queue, id, error).State, OutputJobState::Phase::Completed) << error;
  // An id the scheduler does not know is reported as Removed, not as a failed query.
  EXPECT_EQ(QueryJob(Queue, id + 1000, error).State, OutputJobState::Phase::Removed);
}

TEST_F(SpoolCups, AJobCancelledAtTheServerStopsTheChannel) {
  const int index = QueueIndex();
  ASSERT_GE(index, 0);
  auto ch = CreateOutputChannel();
  ASSERT_TRUE(ch->Open(index, "to cancel", "")) << ch->LastErrorText();
  const int id = LastJobId();
  const auto data = RandomBytes(20000, 9);
  std::size_t written = 0;
  ASSERT_TRUE(ch->Write(data.data(), data.size(), written));
  // Cancels through a separate CUPS call, as another user of the queue would, so the channel can
  // learn of it only by asking the scheduler.
  ASSERT_EQ(cupsCancelJob2(CUPS_HTTP_DEFAULT, Queue.c_str(), id, 0), IPP_STATUS_OK) << cupsLastErrorString();
  EXPECT_FALSE(ch->CheckJob(0));
  EXPECT_FALSE(ch->Write(data.data(), data.size(), written));
  // `written` still held 20000 from the first block, so Write has to reset it even when it fails.
  EXPECT_EQ(written, 0u);
  const std::string why = ch->LastErrorText();
  EXPECT_NE(why.find("job " + std::to_string(id) + " was canceled"), std::string::npos) << why;
  EXPECT_FALSE(ch->Close());
  EXPECT_EQ(ch->JobState().State, OutputJobState::Phase::Canceled);
  EXPECT_EQ(JobState(id), IPP_JSTATE_CANCELED);
}

TEST_F(SpoolCups, OpenErrorsAndCancel) {
  auto ch = CreateOutputChannel();
  const int count = static_cast<int>(PrinterList().size());
  // Valid indexes run from 0 to count - 1, and -1 means the default queue; these are the nearest
  // values outside on both sides.
  for (const int bad : {count, -2}) {
    EXPECT_FALSE(ch->Open(bad, "x", ""));
    EXPECT_EQ(ch->LastErrorText(), "Printer index out of range");
  }
  // Needs a scheduler without a default queue, so this check has to come before the queue is made
  // the default below.
  EXPECT_FALSE(ch->Open(-1, "x", ""));
  EXPECT_EQ(ch->LastErrorText(), "There is no default printer currently selected");

  // With a default queue, -1 reaches it; a cancelled job never prints.
  ASSERT_EQ(Shell(Env("KR_CUPS_ADMIN") + " -d " + Queue), 0);
  ASSERT_TRUE(ch->Open(-1, "cancelled", "")) << ch->LastErrorText();
  const int id = LastJobId();
  const auto data = RandomBytes(50000, 4);
  std::size_t written = 0;
  ASSERT_TRUE(ch->Write(data.data(), data.size(), written));
  ch->Cancel();
  EXPECT_FALSE(ch->IsOpen());
  EXPECT_EQ(JobState(id), IPP_JSTATE_CANCELED);
  EXPECT_EQ(QueryPrinters().Names[QueryPrinters().DefaultIndex], Queue);
}

TEST_F(SpoolCups, NoSchedulerFailsPromptly) {
  const std::string missing = (Dir / "nobody-listens.sock").string();
  // Covers both ways of reaching a scheduler: a socket path that does not exist and a loopback
  // port.
  for (const std::string& server : {missing, std::string("127.0.0.1:1")}) {
    cupsSetServer(server.c_str());
    const auto t = Clock::now();
    const PrinterListResult r = QueryPrinters();
    EXPECT_TRUE(r.Names.empty());
    EXPECT_NE(r.ErrorText, "") << server;
    auto ch = CreateOutputChannel();
    EXPECT_FALSE(ch->Open(0, "x", ""));
    EXPECT_NE(ch->LastErrorText().find(server), std::string::npos) << ch->LastErrorText();

    ScriptedPrompts prompts;
    ScriptedSpoolProgress progress(prompts);
    // The file exists and is readable, so the one error must come from the printing side.
    EXPECT_FALSE(SpoolFile(MakeFile({1, 2, 3}, "small.prn"), 0, progress));
    ASSERT_EQ(progress.Errors.size(), 1u);
    // rfind with position 0 tests for a prefix: it matches at the start of the text or not at all.
    EXPECT_EQ(progress.Errors[0].rfind("Unable to Print!\n\n", 0), 0u) << progress.Errors[0];
    EXPECT_LT(SecondsSince(t), 5.0) << server;
    // Returns to the server named by the environment; otherwise the second pass and the later
    // tests would keep talking to the wrong one.
    cupsSetServer(nullptr);
  }
  EXPECT_EQ(QueryPrinters().ErrorText, "");
}

TEST_F(SpoolCups, QueueRemovedMidTransferFails) {
  const int index = QueueIndex();
  ASSERT_GE(index, 0);
  // 4 MiB, so that most of the file is still unsent when the queue disappears after the third
  // block.
  const std::string file = MakeFile(RandomBytes(4 << 20, 5), "removed.prn");
  ScriptedPrompts prompts;
  ScriptedSpoolProgress inner(prompts);
  // The ASSERT leaves only the lambda; the transfer goes on and the test still checks its result.
  InterferingProgress progress(inner, 3, [&] { ASSERT_EQ(Shell(Env("KR_CUPS_ADMIN") + " -x " + Queue), 0); });
  const auto t = Clock::now();
  EXPECT_FALSE(SpoolFile(file, index, progress));
  EXPECT_LT(SecondsSince(t), 15.0);
  ASSERT_EQ(inner.Errors.size(), 1u);
  // The loss may show while data are being sent or when the job is being set up or ended, so
  // either opening is accepted.
  EXPECT_TRUE(inner.Errors[0].rfind("Printing Error: ", 0) == 0 || inner.Errors[0].rfind("Unable to Print!", 0) == 0)
      << inner.Errors[0];
  // Both openings are 16 characters long, so a longer text means that a reason follows.
  EXPECT_GT(inner.Errors[0].size(), std::string("Printing Error: ").size());

  // The queue is gone from the list now (no queues is no error); an index that
  // pointed at it fails to open.
  const PrinterListResult left = QueryPrinters();
  EXPECT_TRUE(left.Names.empty());
  EXPECT_EQ(left.ErrorText, "");
  auto ch = CreateOutputChannel();
  EXPECT_FALSE(ch->Open(index, "x", ""));
  EXPECT_EQ(ch->LastErrorText(), "Printer index out of range");
  // Puts the queue back under the same name and device, enabled and accepting jobs, because the
  // tests after this one look it up again.
  ASSERT_EQ(Shell(Env("KR_CUPS_ADMIN") + " -p " + Queue + " -v " + Env("KR_CUPS_DEVICE_URI") + " -E"), 0);
}

TEST_F(SpoolCupsSchedulerGone, StalledSchedulerTimesOut) {
  if (Env("KR_CUPS_DESTRUCTIVE") != "1") GTEST_SKIP() << "stops its scheduler: needs KR_CUPS_DESTRUCTIVE=1";
  const int index = QueueIndex();
  ASSERT_GE(index, 0);
  const pid_t cupsd = static_cast<pid_t>(std::atol(Env("KR_CUPSD_PID").c_str()));
  // An unset variable gives 0 here, and kill with pid 0 would stop the test's own process group.
  ASSERT_GT(cupsd, 0);
  auto ch = CreateOutputChannel(CupsTimeouts{2000, 1.0});
  ASSERT_TRUE(ch->Open(index, "stalled", "")) << ch->LastErrorText();
  // A stopped process keeps its sockets open, so the kernel goes on taking data for a while; only
  // a timeout can end the wait, not a closed connection.
  ASSERT_EQ(::kill(cupsd, SIGSTOP), 0);
  const auto block = RandomBytes(65536, 6);
  const auto t = Clock::now();
  bool failed = false;
  for (int i = 0; i < 1024 && !failed; ++i) {  // far more than any socket buffer holds
    std::size_t written = 0;
    failed = !ch->Write(block.data(), block.size(), written);
  }
  // If all 64 MiB were taken, Close still has to wait for an answer that the stopped scheduler
  // cannot give.
  if (!failed) failed = !ch->Close();
  // Taken before the scheduler is resumed, and it is resumed before any check, so that Cancel and
  // the next test find it running.
  const double took = SecondsSince(t);
  ::kill(cupsd, SIGCONT);
  EXPECT_TRUE(failed);
  EXPECT_LT(took, 10.0);
  EXPECT_NE(ch->LastErrorText(), "");
  ch->Cancel();
  EXPECT_FALSE(ch->IsOpen());
}

// Comes last because nothing starts the scheduler again.
TEST_F(SpoolCupsSchedulerGone, KilledSchedulerFailsWithoutASignal) {
  if (Env("KR_CUPS_DESTRUCTIVE") != "1") GTEST_SKIP() << "kills its scheduler: needs KR_CUPS_DESTRUCTIVE=1";
  const int index = QueueIndex();
  ASSERT_GE(index, 0);
  const pid_t cupsd = static_cast<pid_t>(std::atol(Env("KR_CUPSD_PID").c_str()));
  auto ch = CreateOutputChannel(CupsTimeouts{2000, 5.0});
  ASSERT_TRUE(ch->Open(index, "orphan", "")) << ch->LastErrorText();
  const auto block = RandomBytes(65536, 7);
  std::size_t written = 0;
  ASSERT_TRUE(ch->Write(block.data(), block.size(), written));
  ASSERT_EQ(::kill(cupsd, SIGKILL), 0);
  // Signal 0 only asks whether the process exists. A killed process remains visible until its
  // parent collects it, so the wait is limited to 5 s and the test goes on either way.
  for (int i = 0; i < 100 && ::kill(cupsd, 0) == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));

  // Writing into the dead connection must report EPIPE-like failure, not raise SIGPIPE.
  const auto t = Clock::now();
  bool failed = false;
  // The first writes after the kill may still succeed, since the kernel accepts data before it
  // learns that the other end is gone; hence up to 256 tries. An unhandled SIGPIPE would end the
  // whole test program here.
  for (int i = 0; i < 256 && !failed; ++i) failed = !ch->Write(block.data(), block.size(), written);
  if (!failed) failed = !ch->Close();
  EXPECT_TRUE(failed);
  EXPECT_LT(SecondsSince(t), 10.0);
  EXPECT_NE(ch->LastErrorText(), "");
  ch->Cancel();

  // A new channel has no old connection to fall back on, so Open itself must report that the
  // scheduler is gone.
  auto again = CreateOutputChannel(CupsTimeouts{2000, 5.0});
  EXPECT_FALSE(again->Open(index, "x", ""));
  EXPECT_NE(again->LastErrorText(), "");
}
