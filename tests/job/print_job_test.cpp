// The job lifecycle on the plug-in instance, with the stream kept in memory.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "job/private_folders.h"
#include "base/errors.h"
#include "engine/memory_channel.h"
#include "job/plugin_instance.h"
#include "platform/prompts.h"
#include "separation/ink_tables.h"

using namespace kr;
namespace fs = std::filesystem;

namespace {

// Counts of the raster transfers in a stream: ESC "*b" n "V" / "W".
struct StreamShape {
  int PlaneTransfers = 0;
  int RowTransfers = 0;
  bool Header = false;
  bool Trailer = false;
};

StreamShape Shape(const std::vector<std::uint8_t>& b) {
  StreamShape s;
  const std::string text(b.begin(), b.end());
  s.Header = text.rfind("\x1b" "E\x1b%0BBP5,1;IN;PS", 0) == 0;
  const std::string trailer = "\x1b*rC\x1b%0BPG;\x1b" "E";
  s.Trailer = text.size() >= trailer.size() && text.compare(text.size() - trailer.size(), trailer.size(), trailer) == 0;
  for (std::size_t i = 0; i + 3 < b.size();) {
    if (b[i] == 0x1b && b[i + 1] == '*' && b[i + 2] == 'b') {
      std::size_t j = i + 3;
      int n = 0;
      while (j < b.size() && b[j] >= '0' && b[j] <= '9') n = n * 10 + (b[j++] - '0');
      if (j < b.size() && (b[j] == 'V' || b[j] == 'W')) {
        (b[j] == 'V' ? s.PlaneTransfers : s.RowTransfers)++;
        i = j + 1 + static_cast<std::size_t>(n);
        continue;
      }
    }
    ++i;
  }
  return s;
}

class AbortAfter : public StatusDisplay {
 public:
  explicit AbortAfter(int shows) : Left(shows) {}
  void Open(const JobStatus&, const PreviewGeometry&) override {}
  void Show(const StatusFigures&, bool) override {
    if (Left > 0) --Left;
  }
  void Close() override {}
  bool AbortRequested() const override { return Left == 0; }
  int Left;
};

class JobLifecycle : public ::testing::Test {
 protected:
  void SetUp() override {
    Dir = kr::test::UsePrivateJobFolders("kr-job-");
    auto scripted = std::make_unique<ScriptedPrompts>();
    Prompts = scripted.get();
    SetPrompts(std::move(scripted));
    P = std::make_unique<Plugin>();
    P->InitializePlugin();
    P->Channels = test::MemoryChannels(Log);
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
  // A whole host-driven job of w x h RGB pixels, one source row per output row.
  bool HostJob(int w, int h, int mode = 1) {
    if (P->PreparePrintJob(w, h, w, h, mode, "job")) return true;
    if (P->OpenPrinter() != 0) return true;
    bool error = P->StartDoc("doc");
    P->StartPage(1);
    std::vector<std::uint8_t> c1(w, 200), c2(w, 100), c3(w, 30), c4(w, 0);
    for (int r = 0; r < h && !error; ++r) {
      error = P->PrintRow(c1.data(), c2.data(), c3.data(), c4.data(), w, -1) ||
              P->PrintRow(c1.data(), c2.data(), c3.data(), c4.data(), w, r);
      if (P->Job.Status == 1) break;
    }
    P->EndPage();
    P->EndDoc();
    P->ClosePrinter();
    P->FinalizePrintJob();
    return error;
  }
  fs::path Dir;
  ScriptedPrompts* Prompts = nullptr;
  test::ChannelLog Log;
  std::unique_ptr<Plugin> P;
};

}  // namespace

TEST(JobRows, SourceRowRule) {
  EXPECT_EQ(SourceRowFor(50, 180, 0), 0);
  EXPECT_EQ(SourceRowFor(50, 180, 3), 0);   // source row 0 serves output rows 0..3
  EXPECT_EQ(SourceRowFor(50, 180, 4), 1);
  EXPECT_EQ(SourceRowFor(50, 180, 179), 49);
  EXPECT_EQ(SourceRowFor(50, 1, 0), 0);     // one output row: no division by zero
  EXPECT_EQ(SourceRowFor(1, 10, 9), 0);
}

TEST_F(JobLifecycle, AHostJobWritesHeaderRowsAndTrailer) {
  ASSERT_FALSE(HostJob(40, 12)) << P->LastError;
  const StreamShape s = Shape(Log.Bytes);
  EXPECT_TRUE(s.Header);
  EXPECT_TRUE(s.Trailer);
  EXPECT_EQ(s.RowTransfers, 12);
  EXPECT_EQ(s.PlaneTransfers, 12 * 3);
  EXPECT_EQ(Log.Opens, 1);
  EXPECT_EQ(Log.Closes, 1);
  EXPECT_EQ(P->Job.Status, 1);  // stays 1 after closing until the next reset
  EXPECT_EQ(P->Job.StatusText.Str(), "Finalizing Printjob...");
  EXPECT_EQ(P->Job.BytesSent, static_cast<std::int32_t>(Log.Bytes.size()) - 13);  // all but the 13-byte trailer
  EXPECT_FALSE(P->Engine);
  EXPECT_TRUE(P->Tables.Empty());
  // The same job again gives the same bytes (deterministic jitter, cached tables).
  const auto first = Log.Bytes;
  Log = {};
  ASSERT_FALSE(HostJob(40, 12));
  EXPECT_EQ(Log.Bytes, first);
}

TEST_F(JobLifecycle, PreparationRefusesWhatCannotPrint) {
  struct Case {
    int Sw, Sh, Ow, Oh, Mode, XRes;
    const char* Why;
  };
  const Case cases[] = {{0, 10, 10, 10, 1, 360, "source size"},  {10, 10, 10, -1, 1, 360, "output size"},
                        {10, 10, 10, 10, 3, 360, "Colour mode 3"}, {10, 10, 10, 10, 6, 360, "Colour mode 6"},
                        {10, 10, 10, 10, 1, 0, "resolution"}};
  for (const Case& c : cases) {
    P->Settings.XResolution = c.XRes;
    P->LastError.clear();
    EXPECT_TRUE(P->PreparePrintJob(c.Sw, c.Sh, c.Ow, c.Oh, c.Mode, "x"));
    EXPECT_NE(P->LastError.find(c.Why), std::string::npos) << P->LastError;
    EXPECT_FALSE(P->Engine);
  }
  P->Settings.XResolution = 360;
  EXPECT_FALSE(P->PreparePrintJob(10, 10, 10, 10, 5, "ink codes"));  // no tables, still a job
  EXPECT_TRUE(P->Tables.Empty());
  P->FinalizePrintJob();
}

TEST_F(JobLifecycle, WriteFailureStopsTheRowsWithTheReason) {
  // Rows done inside each call: the row that meets the failure reports it.
  // (With the row pipeline a later row does; see the pipeline's tests.)
  ::setenv("KESTRANE_THREADS", "1", 1);
  Log.FailAfter = 400;  // the header and a few rows
  EXPECT_TRUE(HostJob(200, 50));
  ::unsetenv("KESTRANE_THREADS");
  EXPECT_NE(P->LastError.find("No space left on device"), std::string::npos) << P->LastError;
  EXPECT_EQ(Log.Bytes.size(), 400u);
  EXPECT_EQ(Log.Closes, 1);
}

TEST_F(JobLifecycle, OpeningFailureShowsTheMessage) {
  Log.FailOpen = true;
  ASSERT_FALSE(P->PreparePrintJob(10, 10, 10, 10, 1, "x"));
  EXPECT_EQ(P->OpenPrinter(), 1);
  ASSERT_FALSE(Prompts->Messages.empty());
  EXPECT_EQ(Prompts->Messages.back().Text, "Cant Open Printer!\n\nNo such printer");
  P->ClosePrinter();
  P->FinalizePrintJob();
}

TEST_F(JobLifecycle, DebugModesSkipPrinting) {
  ASSERT_FALSE(P->PreparePrintJob(20, 20, 20, 20, 1, "x"));
  ASSERT_EQ(P->OpenPrinter(), 0);
  std::vector<std::uint8_t> c(20, 0);
  P->DebugPrintMode = 2;
  const std::size_t before = Log.Bytes.size();
  EXPECT_FALSE(P->PrintRow(c.data(), c.data(), c.data(), c.data(), 20, -1));
  EXPECT_FALSE(P->PrintRow(c.data(), c.data(), c.data(), c.data(), 20, 0));
  EXPECT_EQ(Log.Bytes.size(), before);
  EXPECT_GE(P->Rows.LastPreviewRow, 0);  // separating still fills the preview
  EXPECT_EQ(P->Rows.InkPlanes[0][0], P->Tables.Table(0)[0]);
  P->DebugPrintMode = 1;
  std::fill(P->Rows.InkPlanes[0].begin(), P->Rows.InkPlanes[0].end(), 7);
  EXPECT_FALSE(P->PrintRow(c.data(), c.data(), c.data(), c.data(), 20, -1));
  EXPECT_EQ(P->Rows.InkPlanes[0][0], 7);  // ignored entirely
  P->ClosePrinter();
  P->FinalizePrintJob();
}

TEST_F(JobLifecycle, BitmapJobsScaleAndStop) {
  // 100 x 50 at 100 dpi on 360 dpi: 360 x 180 output rows.
  const int w = 100, h = 50;
  std::vector<std::uint8_t> bits(static_cast<std::size_t>(w) * h * 4, 128);
  EXPECT_FALSE(P->PrintBitmapJob(bits.data(), w, h, w * 4, 100, 100, 1, "bmp", "doc", 0)) << P->LastError;
  EXPECT_EQ(Shape(Log.Bytes).RowTransfers, 180);
  EXPECT_EQ(P->Job.OutputWidth, 360);
  // A zero resolution prints nothing and reports no error.
  Log = {};
  EXPECT_FALSE(P->PrintBitmapJob(bits.data(), w, h, w * 4, 0, 72, 1, "bmp", "doc", 0));
  EXPECT_EQ(Log.Opens, 0);
  // An abort during the rows: the row still prints, then page, document and job end.
  Log = {};
  AbortAfter abort(0);  // Abort is down before the first row
  P->Status.SetDisplay(&abort);
  EXPECT_FALSE(P->PrintBitmapJob(bits.data(), w, h, w * 4, 100, 100, 1, "bmp", "doc", 0));
  const StreamShape s = Shape(Log.Bytes);
  EXPECT_TRUE(s.Trailer);
  EXPECT_GT(s.RowTransfers, 0);
  EXPECT_EQ(s.RowTransfers, 1);  // the row in hand still prints
  P->Status.SetDisplay(nullptr);
}

TEST_F(JobLifecycle, RipBitmapReportsAFailedJobAsAnError) {
  std::vector<std::uint8_t> px(4 * 4 * 3, 255);
  KRBitmap bmp{4, 4, 24, 12, px.data()};
  const std::int32_t res[2] = {72, 72};
  P->Settings.GmaData.Disabled = 0;
  EXPECT_FALSE(P->RipBitmap(&bmp, 1, res, 1, "j", "d")) << P->LastError;
  EXPECT_EQ(P->Settings.GmaData.Disabled, 0);  // restored
  // The output cannot be opened and the user stops: the job ended with an error.
  Log = {};
  Log.FailOpen = true;
  EXPECT_TRUE(P->RipBitmap(&bmp, 1, res, 1, "j", "d"));
  EXPECT_EQ(Prompts->Messages.back().Text, kAskContinueText);
  // A bitmap that cannot be printed is an error, not success.
  KRBitmap odd{4, 4, 16, 8, px.data()};
  EXPECT_THROW(P->RipBitmap(&odd, 1, res, 1, "j", "d"), Error);
}

TEST_F(JobLifecycle, ForcedInksAndSpotColoursEditTheJobTables) {
  P->InsertSpotColor(10, 10, 10, 2, 50, 0, 0);  // no job tables yet: nothing happens
  ASSERT_FALSE(P->PreparePrintJob(8, 8, 8, 8, 1, "x"));
  const std::size_t white = NodeOffset(64, 64, 64);
  EXPECT_EQ(P->Tables.Table(1)[white], 255);
  EXPECT_TRUE(P->ForceInkColor(1, 4, 0, 0, 0, 0));
  EXPECT_FALSE(P->ForceInkColor(1, 5, 0, 0, 0, 0));
  EXPECT_FALSE(P->ForceInkColor(3, 2, 255, 255, 255, 0));  // solid cyan at paper white
  EXPECT_EQ(P->Tables.Table(1)[white], 0);
  EXPECT_EQ(P->Tables.Table(0)[white], 255);
  EXPECT_EQ(P->Tables.Table(1)[NodeOffset(64, 64, 63)], 255);  // radius 0: one node
  EXPECT_FALSE(P->ForceInkColor(3, 9, 255, 255, 255, 0));     // no ink 9: nothing changes
  EXPECT_FALSE(P->ForceInkColor(4, 0, 0, 0, 0, 0));            // black only at the origin, no ink elsewhere
  EXPECT_EQ(P->Tables.Table(0)[0], 0);
  EXPECT_EQ(P->Tables.Table(1)[white], 255);
  P->FinalizePrintJob();
}

TEST_F(JobLifecycle, AnOutputThatCannotBeFinishedIsReported) {
  Log.FailClose = true;
  P->LastError.clear();
  EXPECT_FALSE(HostJob(16, 4));  // every row went out
  EXPECT_NE(P->LastError.find("Input/output error"), std::string::npos) << P->LastError;
}

// A profile that is there but cannot separate stops the preparation with the
// file named; without one (or with UseDefaultProfile) the job still prepares.
TEST_F(JobLifecycle, AnUnusableProfileStopsPreparationNamingTheFile) {
  const std::string icc = (Dir / "colour.icc").string();
  {
    std::string bytes(132, '\0');
    bytes.replace(36, 4, "acsp");
    std::ofstream(icc, std::ios::binary) << bytes;
  }
  const std::string lutless = (Dir / "lutless.icc").string();
  std::ofstream(lutless) << "[Profile Info]\nProfile_Desc=x\n[Search Info]\nPRN_Catagory=ROLAND_CJ70\n";
  for (const std::string& profile : {icc, lutless}) {
    P->Settings.ProfileName.Assign(profile);
    EXPECT_TRUE(P->PreparePrintJob(8, 8, 8, 8, 1, "job"));
    EXPECT_NE(P->LastError.find(profile), std::string::npos) << P->LastError;
    P->FinalizePrintJob();
    P->Flags.UseDefaultProfile = true;
    EXPECT_FALSE(P->PreparePrintJob(8, 8, 8, 8, 1, "job")) << P->LastError;
    P->FinalizePrintJob();
    P->Flags.UseDefaultProfile = false;
  }
  EXPECT_NE(P->LastError.find("has no lookup table: compile it with orvane"), std::string::npos) << P->LastError;
  P->Settings.ProfileName.Assign((Dir / "absent.icc").string());
  EXPECT_FALSE(P->PreparePrintJob(8, 8, 8, 8, 1, "job")) << P->LastError;  // the no-profile path with its warning
  P->FinalizePrintJob();
}
