// The row pipeline against the one-thread path: whole streams byte for byte
// for every ink set, dot size, halftone and noise level, cut and multi-page
// jobs; and the host-visible behaviour of a job whose rows run on threads
// (write failures, abort, closing, finalising and unloading with rows in
// flight).
#include <algorithm>
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "job/private_folders.h"
#include "engine/memory_channel.h"
#include "job/plugin_instance.h"
#include "job/row_pipeline.h"
#include "platform/prompts.h"

using namespace kr;
namespace fs = std::filesystem;

namespace {

int ThreadsOfThisProcess() {
  int n = 0;
  if (DIR* d = ::opendir("/proc/self/task")) {
    while (dirent* e = ::readdir(d))
      if (e->d_name[0] != '.') ++n;
    ::closedir(d);
  }
  return n;
}

// A joined thread can still be listed under /proc/self/task for a moment after
// pthread_join returns (the kernel reaps it after waking the joiner), and a
// sanitizer's own helper thread may end at any time: wait, at most a second,
// for the count to come down to `want`.
int ThreadsOnceDownTo(int want) {
  int n = ThreadsOfThisProcess();
  for (int i = 0; i < 200 && n > want; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    n = ThreadsOfThisProcess();
  }
  return n;
}

int RowTransfers(const std::vector<std::uint8_t>& b) {
  int rows = 0;
  for (std::size_t i = 0; i + 3 < b.size();) {
    if (b[i] == 0x1b && b[i + 1] == '*' && b[i + 2] == 'b') {
      std::size_t j = i + 3;
      std::size_t n = 0;
      while (j < b.size() && b[j] >= '0' && b[j] <= '9') n = n * 10 + (b[j++] - '0');
      if (j < b.size() && (b[j] == 'V' || b[j] == 'W')) {
        if (b[j] == 'W') ++rows;
        i = j + 1 + n;
        continue;
      }
    }
    ++i;
  }
  return rows;
}

bool EndsWithTrailer(const std::vector<std::uint8_t>& b) {
  const std::string trailer = "\x1b*rC\x1b%0BPG;\x1b" "E";
  const std::string text(b.begin(), b.end());
  return text.size() >= trailer.size() && text.compare(text.size() - trailer.size(), trailer.size(), trailer) == 0;
}

// Counts previews and can press Abort after a number of refreshes.
class Watcher : public StatusDisplay {
 public:
  void Open(const JobStatus&, const PreviewGeometry&) override {}
  void Show(const StatusFigures&, bool) override {}
  void Close() override {}
  void PreviewRow(const RowBuffers&, int r) override {
    EXPECT_EQ(std::this_thread::get_id(), Host) << "previews reach the display on the host's thread";
    Previews.push_back(r);
  }
  bool AbortRequested() const override { return Abort; }
  std::thread::id Host = std::this_thread::get_id();
  std::vector<int> Previews;
  bool Abort = false;
};

struct JobCase {
  int InkSet = 0;
  int DotStyle = 0;
  int Dither = 0;
  int Noise = 0;
  int Mode = 1;
  int Sw = 150, Sh = 20, Ow = 190, Oh = 33;  // enlarged both ways: rows repeat, columns stretch
  int Pages = 1;
  bool Cut = false;
  bool ShortRows = false;
};

class RowPipelineJobs : public ::testing::Test {
 protected:
  void SetUp() override {
    Dir = kr::test::UsePrivateJobFolders("kr-pipe-");
    SetPrompts(std::make_unique<ScriptedPrompts>());
    P = std::make_unique<Plugin>();
    P->InitializePlugin();
    P->Channels = test::MemoryChannels(Log);
    P->TableProgressDisplay = std::make_unique<NullTableProgress>();
    P->StatusDisplayImpl.reset();
    P->Status.SetDisplay(&Watch);
    P->PipelineMinWidth = 1;  // small jobs, so that the grids stay quick
  }
  void TearDown() override {
    P.reset();
    SetPrompts(nullptr);
    ::unsetenv("TMPDIR");
    ::unsetenv("KESTRANE_THREADS");
    fs::remove_all(Dir);
  }

  // A source row of the job: colour that changes along the row and down the page.
  void FillRow(const JobCase& j, int s, std::vector<std::uint8_t> (&c)[4]) {
    for (auto& v : c) v.assign(static_cast<std::size_t>(j.Sw), 0);
    for (int x = 0; x < j.Sw; ++x) {
      c[0][x] = static_cast<std::uint8_t>((x * 7 + s * 13) & 255);
      c[1][x] = static_cast<std::uint8_t>((x * 3 + s * 29 + 60) & 255);
      c[2][x] = static_cast<std::uint8_t>((255 - x * 5 + s * 3) & 255);
      // Ink codes: process colour, black only, direct masks and spot combinations.
      static const std::uint8_t codes[] = {0, 1, 2, 5, 16, 48, 64, 70, 100, 126};
      c[3][x] = j.Mode == 5 ? codes[(x / 9 + s) % 10] : 0;
    }
  }

  // The whole job the way a host drives it; the stream it wrote. Threads 0:
  // KESTRANE_THREADS unset, the job's own choice.
  std::vector<std::uint8_t> Run(const JobCase& j, int threads) {
    if (threads > 0)
      ::setenv("KESTRANE_THREADS", std::to_string(threads).c_str(), 1);
    else
      ::unsetenv("KESTRANE_THREADS");
    MostRowThreads = 0;
    Log = {};
    Watch.Previews.clear();
    P->Settings.InkSet = j.InkSet;
    P->Settings.DotStyle = j.DotStyle;
    P->Settings.DitherType = j.Dither;
    P->Settings.NoiseLevel = j.Noise;
    const double angles[8] = {15, 45, 75, 0, 30, 60, 10, 80};
    std::copy(std::begin(angles), std::end(angles), P->Settings.ScreenAngles);
    EXPECT_FALSE(P->PreparePrintJob(j.Sw, j.Sh, j.Ow, j.Oh, j.Mode, "job")) << P->LastError;
    EXPECT_EQ(P->OpenPrinter(), 0);
    EXPECT_FALSE(P->StartDoc("doc"));
    std::vector<std::uint8_t> c[4];
    for (int page = 1; page <= j.Pages; ++page) {
      P->StartPage(page);
      int previous = -1;
      for (int r = 0; r < j.Oh; ++r) {
        const int s = SourceRowFor(j.Sh, j.Oh, r);
        if (s != previous) {
          FillRow(j, s + page, c);
          const int length = j.ShortRows && s % 5 == 3 ? j.Sw / 2 : j.Sw;
          EXPECT_FALSE(P->PrintRow(c[0].data(), c[1].data(), c[2].data(), c[3].data(), length, -1)) << P->LastError;
          previous = s;
        }
        EXPECT_FALSE(P->PrintRow(c[0].data(), c[1].data(), c[2].data(), c[3].data(), j.Sw, r)) << P->LastError;
        if (threads > 1) {
          EXPECT_GT(P->RowThreads(), 0);
        }
        MostRowThreads = std::max(MostRowThreads, P->RowThreads());
      }
      P->EndPage();
      if (j.Cut) {
        P->StartCut();
        P->PrintVector(6, 0, 0);
        P->PrintVector(0, 10.5, 20.25);
        P->PrintVector(0, 30, 5);
        P->EndCut();
      }
    }
    P->EndDoc();
    P->ClosePrinter();
    EXPECT_EQ(P->RowThreads(), 0);
    P->FinalizePrintJob();
    return Log.Bytes;
  }

  fs::path Dir;
  test::ChannelLog Log;
  Watcher Watch;
  int MostRowThreads = 0;  // the most row threads the last Run had
  std::unique_ptr<Plugin> P;
};

}  // namespace

TEST(RowPipelineThreads, CountFromTheEnvironmentOrTheCores) {
  ::setenv("KESTRANE_THREADS", "3", 1);
  EXPECT_EQ(JobThreadCount(), 3);
  ::setenv("KESTRANE_THREADS", "1", 1);
  EXPECT_EQ(JobThreadCount(), 1);
  ::unsetenv("KESTRANE_THREADS");
  const int cores = JobThreadCount();
  EXPECT_GE(cores, 1);
  EXPECT_LE(cores, kMaxJobThreads);
  for (const char* bad : {"0", "-2", "many", "4x", "", "65"}) {
    ::setenv("KESTRANE_THREADS", bad, 1);
    EXPECT_EQ(JobThreadCount(), cores) << bad;
  }
  ::unsetenv("KESTRANE_THREADS");
}

TEST_F(RowPipelineJobs, ByDefaultADiffusedJobUsesOneThreadPerDiffusedPlaneAndOneMore) {
  // A thread per diffused plane and one for the rest; more only woke each
  // other. Screened rows are independent and use every core. A count that is
  // asked for is kept.
  ::unsetenv("KESTRANE_THREADS");  // the cores, whatever the caller's environment asks
  const int cores = JobThreadCount();
  if (cores < 2) GTEST_SKIP() << "one core: no row threads";
  struct Case {
    int InkSet, Dither, Asked, Expected;
  } cases[] = {
      {0, 0, 0, std::min(cores, 5)},  // 4 inks diffused
      {1, 0, 0, std::min(cores, 7)},  // 6 inks diffused
      {2, 0, 0, std::min(cores, 5)},  // 4 diffused, split into 6 planes afterwards
      {0, 1, 0, cores},               // screened
      {0, 0, 6, 6},
  };
  for (const Case& c : cases) {
    JobCase j;
    j.InkSet = c.InkSet;
    j.Dither = c.Dither;
    const auto one = Run(j, 1);
    const auto chosen = Run(j, c.Asked);
    EXPECT_EQ(MostRowThreads, c.Expected) << "ink set " << c.InkSet << " dither " << c.Dither << " asked " << c.Asked;
    EXPECT_EQ(chosen, one) << "ink set " << c.InkSet << " dither " << c.Dither;
  }
}

TEST_F(RowPipelineJobs, EveryInkSetDotAndHalftoneGivesTheOneThreadBytes) {
  // Ink sets 0..5 (4, 6 and 8 planes, light inks split two and three ways),
  // one- and two-bit dots, diffusion and the screens (5: one per plane),
  // without and with noise.
  for (int inkSet = 0; inkSet <= 5; ++inkSet)
    for (int dot : {0, 4})
      for (int dither : {0, 1, 3, 5})
        for (int noise : {0, 37}) {
          if (dither != 0 && dither != 5 && noise == 0 && dot == 4) continue;  // keep the grid short
          JobCase j;
          j.InkSet = inkSet;
          j.DotStyle = dot;
          j.Dither = dither;
          j.Noise = noise;
          const auto one = Run(j, 1);
          ASSERT_EQ(RowTransfers(one), j.Oh);
          for (int threads : {2, 5}) {
            const auto many = Run(j, threads);
            ASSERT_EQ(many, one) << "ink set " << inkSet << " dot " << dot << " dither " << dither << " noise "
                                 << noise << " threads " << threads;
          }
        }
}

TEST_F(RowPipelineJobs, OtherJobsGiveTheOneThreadBytes) {
  struct Case {
    const char* What;
    JobCase Job;
  };
  std::vector<Case> cases;
  auto add = [&](const char* what, auto change) {
    JobCase j;
    change(j);
    cases.push_back({what, j});
  };
  add("full noise", [](JobCase& j) { j.Noise = 128; });
  add("screen full noise", [](JobCase& j) { j.Dither = 2, j.Noise = 128; });
  add("custom screen", [](JobCase& j) { j.Dither = 4, j.InkSet = 3; });
  add("Lab rows", [](JobCase& j) { j.Mode = 2; });
  add("ink-code rows", [](JobCase& j) { j.Mode = 5, j.InkSet = 1; });
  add("ink codes, split inks", [](JobCase& j) { j.Mode = 5, j.InkSet = 4, j.DotStyle = 4; });
  add("short rows", [](JobCase& j) { j.ShortRows = true, j.InkSet = 2; });
  add("reduced", [](JobCase& j) { j.Sw = 300, j.Sh = 90, j.Ow = 120, j.Oh = 30; });
  add("one column", [](JobCase& j) { j.Sw = 1, j.Ow = 1; });
  add("more rows than the ring", [](JobCase& j) { j.Sh = 100, j.Oh = 230, j.Ow = 90, j.Sw = 64; });
  add("wide", [](JobCase& j) { j.Sw = 2500, j.Ow = 3001, j.Sh = 3, j.Oh = 8, j.InkSet = 5; });
  add("three pages", [](JobCase& j) { j.Pages = 3, j.Dither = 1; });
  add("pages, diffusion", [](JobCase& j) { j.Pages = 2, j.InkSet = 4; });
  add("cut", [](JobCase& j) { j.Cut = true; });
  add("cut, pages", [](JobCase& j) { j.Cut = true, j.Pages = 2, j.Dither = 3; });
  for (const Case& c : cases) {
    const auto one = Run(c.Job, 1);
    const std::vector<int> previews = Watch.Previews;
    ASSERT_EQ(RowTransfers(one), c.Job.Oh * c.Job.Pages) << c.What;
    for (int threads : {2, 7}) {
      EXPECT_EQ(Run(c.Job, threads), one) << c.What << ", " << threads << " threads";
      EXPECT_EQ(Watch.Previews, previews) << c.What << ": the same preview rows, in order";
    }
  }
}

TEST_F(RowPipelineJobs, StatusFiguresCountTheRowsWritten) {
  ::setenv("KESTRANE_THREADS", "4", 1);
  const int w = 64, h = 300;
  ASSERT_FALSE(P->PreparePrintJob(w, h, w, h, 1, "job"));
  ASSERT_EQ(P->OpenPrinter(), 0);
  P->StartDoc("doc");
  P->StartPage(1);
  std::vector<std::uint8_t> c(w, 90);
  for (int r = 0; r < h; ++r) {
    ASSERT_FALSE(P->PrintRow(c.data(), c.data(), c.data(), c.data(), w, -1));
    ASSERT_FALSE(P->PrintRow(c.data(), c.data(), c.data(), c.data(), w, r));
    // Never ahead of the stream: the figures show what reached the output.
    EXPECT_LE(P->Job.CurrentRow, r);
    if (P->Job.CurrentRow > 0) {
      EXPECT_EQ(P->Job.BytesSent, static_cast<std::int32_t>(Log.Bytes.size()));
      EXPECT_EQ(RowTransfers(Log.Bytes), P->Job.CurrentRow + 1);
    }
  }
  EXPECT_GE(P->Job.CurrentRow, h - 1 - kPipelineRows);
  P->EndPage();
  EXPECT_EQ(P->Job.CurrentRow, h - 1);
  EXPECT_EQ(RowTransfers(Log.Bytes), h);
  EXPECT_EQ(P->Job.BytesSent, static_cast<std::int32_t>(Log.Bytes.size()));
  P->EndDoc();
  P->ClosePrinter();
  P->FinalizePrintJob();
}

TEST_F(RowPipelineJobs, AWriteFailureIsReportedByALaterRowAndAtTheEnd) {
  for (int threads : {1, 3}) {
    ::setenv("KESTRANE_THREADS", std::to_string(threads).c_str(), 1);
    Log = {};
    Log.FailAfter = 3000;  // the disk fills after the header and some rows
    const int w = 400, h = 600;
    ASSERT_FALSE(P->PreparePrintJob(w, h, w, h, 1, "job"));
    ASSERT_EQ(P->OpenPrinter(), 0);
    P->StartDoc("doc");
    P->StartPage(1);
    std::vector<std::uint8_t> c(w, 60);
    int stoppedAt = -1;
    for (int r = 0; r < h; ++r) {
      P->PrintRow(c.data(), c.data(), c.data(), c.data(), w, -1);
      if (P->PrintRow(c.data(), c.data(), c.data(), c.data(), w, r)) {
        stoppedAt = r;
        break;
      }
    }
    ASSERT_GE(stoppedAt, 0) << threads << " threads: the failure reached a row";
    EXPECT_NE(P->LastError.find("No space left on device"), std::string::npos) << P->LastError;
    EXPECT_EQ(P->Job.StatusText.Str(), "Print Error Detected!");
    // The host goes on regardless: every later row reports the failure.
    EXPECT_TRUE(P->PrintRow(c.data(), c.data(), c.data(), c.data(), w, stoppedAt + 1));
    P->LastError.clear();
    P->EndPage();  // the rows in flight meet the full disk too
    P->EndDoc();
    P->ClosePrinter();
    EXPECT_EQ(P->RowThreads(), 0);
    P->FinalizePrintJob();
    EXPECT_EQ(Log.Bytes.size(), 3000u) << "the partial stream is kept";
    EXPECT_EQ(Log.Closes, 1);
  }
}

TEST_F(RowPipelineJobs, AFailureOnlyTheDrainMeetsIsReportedThere) {
  ::setenv("KESTRANE_THREADS", "4", 1);
  // Fewer rows than the pipeline holds: none is written before the page ends.
  const int w = 300, h = 20;
  JobCase j;
  Log.FailAfter = 1000;
  ASSERT_FALSE(P->PreparePrintJob(w, h, w, h, 1, "job"));
  ASSERT_EQ(P->OpenPrinter(), 0);
  P->StartDoc("doc");
  P->StartPage(1);
  std::vector<std::uint8_t> c(w, 60);
  bool reported = false;
  for (int r = 0; r < h; ++r) {
    P->PrintRow(c.data(), c.data(), c.data(), c.data(), w, -1);
    reported |= P->PrintRow(c.data(), c.data(), c.data(), c.data(), w, r);
  }
  P->LastError.clear();
  P->EndPage();
  if (!reported) {
    EXPECT_NE(P->LastError.find("No space left on device"), std::string::npos) << P->LastError;
    EXPECT_EQ(P->Job.StatusText.Str(), "Print Error Detected!");
  }
  EXPECT_TRUE(P->Engine->ErrorFlag());
  P->EndDoc();
  P->ClosePrinter();
  P->FinalizePrintJob();
  EXPECT_EQ(Log.Bytes.size(), 1000u);
}

TEST_F(RowPipelineJobs, AbortStopsWithinTheRowsInFlightAndTheStreamEnds) {
  // Abort pressed while the pipeline fills, once it is full, and among the
  // last rows (their drain at the page end); the host stops sending, ends
  // page and document.
  const int w = 80, h = 400;
  for (int abortAt : {2, 150, h - 5}) {
    ::setenv("KESTRANE_THREADS", "3", 1);
    Log = {};
    Watch.Abort = false;
    ASSERT_FALSE(P->PreparePrintJob(w, h, w, h, 1, "job"));
    ASSERT_EQ(P->OpenPrinter(), 0);
    P->StartDoc("doc");
    P->StartPage(1);
    std::vector<std::uint8_t> c(w, 100);
    int sent = 0;
    for (int r = 0; r < h; ++r) {
      P->PrintRow(c.data(), c.data(), c.data(), c.data(), w, -1);
      if (r == abortAt) {
        Watch.Abort = true;  // the operator confirms Abort; the next refresh sees it
        P->Status.ForceNext();
      }
      ASSERT_FALSE(P->PrintRow(c.data(), c.data(), c.data(), c.data(), w, r));
      ++sent;
      if (P->Job.Status == 1) break;
    }
    EXPECT_EQ(sent, abortAt + 1) << "the row in hand still prints";
    EXPECT_LE(P->Job.CurrentRow, sent - 1);
    P->EndPage();
    P->EndDoc();
    EXPECT_EQ(RowTransfers(Log.Bytes), sent) << "every row sent is printed, no more";
    EXPECT_TRUE(EndsWithTrailer(Log.Bytes));
    P->ClosePrinter();
    P->FinalizePrintJob();
    Watch.Abort = false;
  }
}

TEST_F(RowPipelineJobs, ClosingWithoutEndingWritesTheRowsAndStopsTheThreads) {
  Run(JobCase{}, 3);  // runtimes that start a thread of their own on first need (sanitizers) have done so
  const int before = ThreadsOfThisProcess();
  struct Case {
    const char* What;
    bool Close;  // ClosePrinter before Finalize_PrintJob
  };
  for (const Case c : {Case{"ClosePrinter without EndDoc", true}, Case{"Finalize_PrintJob alone", false}}) {
    ::setenv("KESTRANE_THREADS", "6", 1);
    Log = {};
    const int w = 120, h = 50;
    ASSERT_FALSE(P->PreparePrintJob(w, h, w, h, 1, "job"));
    ASSERT_EQ(P->OpenPrinter(), 0);
    P->StartDoc("doc");
    P->StartPage(1);
    std::vector<std::uint8_t> ch(w, 10);
    for (int r = 0; r < h; ++r) {
      P->PrintRow(ch.data(), ch.data(), ch.data(), ch.data(), w, -1);
      P->PrintRow(ch.data(), ch.data(), ch.data(), ch.data(), w, r);
    }
    EXPECT_EQ(P->RowThreads(), 6) << c.What;
    if (c.Close) {
      P->ClosePrinter();
      EXPECT_EQ(P->RowThreads(), 0) << c.What;
      EXPECT_LE(ThreadsOnceDownTo(before), before) << c.What;
    }
    P->FinalizePrintJob();
    EXPECT_EQ(P->RowThreads(), 0) << c.What;
    EXPECT_LE(ThreadsOnceDownTo(before), before) << c.What;
    EXPECT_EQ(RowTransfers(Log.Bytes), h) << c.What << ": the rows sent are in the stream";
    EXPECT_FALSE(EndsWithTrailer(Log.Bytes)) << c.What;
  }
}

TEST_F(RowPipelineJobs, NarrowRowsRunInsideEachCall) {
  ::setenv("KESTRANE_THREADS", "4", 1);
  P->PipelineMinWidth = kPipelineMinWidth;
  const int w = kPipelineMinWidth - 1;
  std::vector<std::uint8_t> c(w, 10);
  for (int width : {w, w + 1}) {
    ASSERT_FALSE(P->PreparePrintJob(w, 2, width, 2, 1, "job"));
    ASSERT_EQ(P->OpenPrinter(), 0);
    P->StartDoc("doc");
    P->StartPage(1);
    P->PrintRow(c.data(), c.data(), c.data(), c.data(), w, -1);
    P->PrintRow(c.data(), c.data(), c.data(), c.data(), w, 0);
    EXPECT_EQ(P->RowThreads(), width < kPipelineMinWidth ? 0 : 4) << width;
    P->ClosePrinter();
    P->FinalizePrintJob();
  }
}

TEST_F(RowPipelineJobs, RowsAfterClosingDoNotStartThreads) {
  ::setenv("KESTRANE_THREADS", "4", 1);
  const int w = 30, h = 10;
  ASSERT_FALSE(P->PreparePrintJob(w, h, w, h, 1, "job"));
  ASSERT_EQ(P->OpenPrinter(), 0);
  P->StartDoc("doc");
  P->StartPage(1);
  std::vector<std::uint8_t> c(w, 10);
  P->PrintRow(c.data(), c.data(), c.data(), c.data(), w, -1);
  P->PrintRow(c.data(), c.data(), c.data(), c.data(), w, 0);
  P->ClosePrinter();
  // A host that goes on after closing: the output is gone, the row fails, no thread starts.
  EXPECT_TRUE(P->PrintRow(c.data(), c.data(), c.data(), c.data(), w, 1));
  EXPECT_EQ(P->RowThreads(), 0);
  P->FinalizePrintJob();
}

TEST_F(RowPipelineJobs, UnloadingWithAJobOpenStopsItsThreads) {
  Run(JobCase{}, 3);  // runtimes that start a thread of their own on first need (sanitizers) have done so
  Log = {};
  const int before = ThreadsOfThisProcess();
  ::setenv("KESTRANE_THREADS", "5", 1);
  const int w = 200, h = 40;
  ASSERT_FALSE(P->PreparePrintJob(w, h, w, h, 1, "job"));
  ASSERT_EQ(P->OpenPrinter(), 0);
  P->StartDoc("doc");
  P->StartPage(1);
  std::vector<std::uint8_t> c(w, 10);
  for (int r = 0; r < h; ++r) {
    P->PrintRow(c.data(), c.data(), c.data(), c.data(), w, -1);
    P->PrintRow(c.data(), c.data(), c.data(), c.data(), w, r);
  }
  EXPECT_GT(ThreadsOfThisProcess(), before);
  P.reset();  // the library unloads: no ClosePrinter, no Finalize_PrintJob
  EXPECT_LE(ThreadsOnceDownTo(before), before);
  EXPECT_EQ(RowTransfers(Log.Bytes), h);
}

TEST_F(RowPipelineJobs, AnInvalidInkCodeFailsItsOwnCall) {
  ::setenv("KESTRANE_THREADS", "3", 1);
  const int w = 40, h = 6;
  P->Settings.InkSet = 1;
  ASSERT_FALSE(P->PreparePrintJob(w, h, w, h, 5, "codes"));
  ASSERT_EQ(P->OpenPrinter(), 0);
  P->StartDoc("doc");
  P->StartPage(1);
  std::vector<std::uint8_t> c(w, 50), code(w, 0);
  ASSERT_FALSE(P->PrintRow(c.data(), c.data(), c.data(), code.data(), w, -1));
  ASSERT_FALSE(P->PrintRow(c.data(), c.data(), c.data(), code.data(), w, 0));
  code[17] = 127;  // spot index 63
  P->LastError.clear();
  EXPECT_TRUE(P->PrintRow(c.data(), c.data(), c.data(), code.data(), w, -1));
  EXPECT_EQ(P->LastError, "z=63, Spot Color?");
  P->EndPage();
  P->EndDoc();
  P->ClosePrinter();
  P->FinalizePrintJob();
}

TEST_F(RowPipelineJobs, BitmapAndSwatchJobsGiveTheOneThreadBytes) {
  const int w = 70, h = 30;
  std::vector<std::uint8_t> bits(static_cast<std::size_t>(w) * h * 4), a(w * h * 3), b(w * h * 3);
  for (std::size_t i = 0; i < bits.size(); ++i) bits[i] = static_cast<std::uint8_t>(i * 7 % 251);
  for (std::size_t i = 0; i < a.size(); ++i) a[i] = static_cast<std::uint8_t>(i * 5 % 253), b[i] = static_cast<std::uint8_t>(i % 97);
  std::vector<std::uint8_t> one[2];
  for (int threads : {1, 4}) {
    ::setenv("KESTRANE_THREADS", std::to_string(threads).c_str(), 1);
    Log = {};
    ASSERT_FALSE(P->PrintBitmapJob(bits.data(), w, h, w * 4, 100, 100, 1, "bmp", "doc", 0)) << P->LastError;
    const auto bitmap = Log.Bytes;
    Log = {};
    ASSERT_FALSE(P->PrintSwatchJob(a.data(), b.data(), w, h, w * 3, 100, 100, "sw", "doc")) << P->LastError;
    if (threads == 1) {
      one[0] = bitmap;
      one[1] = Log.Bytes;
      ASSERT_GT(RowTransfers(bitmap), 0);
    } else {
      EXPECT_EQ(bitmap, one[0]);
      EXPECT_EQ(Log.Bytes, one[1]);
    }
  }
}
