// The job's windows on a real job: the plug-in instance with its stream in
// memory, the windows shown offscreen, prompts answered by the test.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QCheckBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <filesystem>
#include <fstream>

#include "job/private_folders.h"
#include "engine/memory_channel.h"
#include "engine/stream_decoder.h"
#include "job/plugin_instance.h"
#include "ui/job_windows.h"
#include "ui/print_status_form.h"
#include "ui/progress_form.h"
#include "ui/qt_app.h"
#include "ui/spool_file_form.h"
#include "ui/ui_widgets.h"
#include "ui_test_support.h"

namespace kr::ui {
namespace {

namespace fs = std::filesystem;

// Prints small jobs through a plug-in whose output stays in memory and checks the status, progress
// and spooling windows while work is going on. Start(), Rows() and Finish() carry a job from
// preparation to its end, and the decoded stream shows what was sent. Between rows a callback can
// press buttons; a confirmed abort reaches P->Job.Status through a refresh, and Rows() stops when
// it reads 1. Refreshes are limited in time, so ForceNext() is called where the next one has to
// act. Answers are queued before the question comes.
class JobWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    Dir = kr::test::UsePrivateJobFolders("kr-ui-");
    P = std::make_unique<Plugin>();
    InstallQtUi(*P);
    // Made after the Qt interface is installed and released before it is shut down, so that the
    // scripted prompts are the ones in force during the test.
    Scripted = std::make_unique<uitest::ScriptedScope>();
    Prompts = Scripted->Prompts;
    P->InitializePlugin();
    P->Channels = test::MemoryChannels(Log);
  }
  void TearDown() override {
    // The plug-in holds the Qt displays, so it goes first, while the interface they belong to
    // still exists.
    P.reset();
    Scripted.reset();
    ShutdownQtUi();
    // Puts back the process-wide switch that the test without a display turns off; otherwise later
    // tests would get no windows.
    SetOffscreenFormsAllowed(true);
    ::unsetenv("TMPDIR");
    fs::remove_all(Dir);
  }
  // Call it only while the plug-in holds the Qt status display, because the result of the cast is
  // dereferenced at once.
  QtStatusDisplay& Display() { return *dynamic_cast<QtStatusDisplay*>(P->StatusDisplayImpl.get()); }
  // Null once the job is finished, or when windows are not allowed; a pointer kept from it must
  // not be used after Finish().
  Tprintstatusform* Window() { return Display().Window(); }

  // Prepares, opens and starts page 1 of a w x h RGB job.
  void Start(int w, int h) {
    W = w;
    H = h;
    // PreparePrintJob returns true when it refuses. A failed ASSERT leaves only this helper, and
    // the calling test goes on.
    ASSERT_FALSE(P->PreparePrintJob(w, h, w, h, 1, "job")) << P->LastError;
    ASSERT_EQ(P->OpenPrinter(), 0);
    P->StartDoc("doc");
    P->StartPage(1);
  }
  // Rows from `from`; calls `each(r)` after row r; stops when the status word is 1.
  int Rows(int from, int to, const std::function<void(int)>& each = {}) {
    int r = from;
    for (; r < to; ++r) {
      std::vector<std::uint8_t> b(W), g(W), red(W), k(W, 0);
      for (int i = 0; i < W; ++i) {
        // Blue rises and red falls along the row, while green rises down the page. With W = 64 the
        // last pixel has blue 63 * 255 / 64 = 251 and red 255 - 196 = 59, so neighbouring columns
        // and rows differ.
        b[i] = static_cast<std::uint8_t>(i * 255 / W);
        g[i] = static_cast<std::uint8_t>(r * 255 / H);
        red[i] = static_cast<std::uint8_t>(255 - i * 200 / W);
      }
      // A row is handed over twice, first with -1 and then with its own number; the decoded stream
      // counts the pair as one row.
      P->PrintRow(b.data(), g.data(), red.data(), k.data(), W, -1);
      P->PrintRow(b.data(), g.data(), red.data(), k.data(), W, r);
      if (each) each(r);
      // The row just sent is counted, hence r + 1. This lets the tests compare the result directly
      // with the number of rows in the stream.
      if (P->Job.Status == 1) return r + 1;
    }
    return r;
  }
  void Finish() {
    P->EndPage();
    P->EndDoc();
    P->ClosePrinter();
    P->FinalizePrintJob();
  }
  DecodedStream Decoded() { return DecodeStream(Log.Bytes); }
  // Picks by text because other messages, such as the warning about a missing profile, land in the
  // same list.
  std::vector<ScriptedPrompts::Shown> AbortQuestions() const {
    std::vector<ScriptedPrompts::Shown> out;
    for (const auto& m : Prompts->Messages)
      if (m.Text == "Abort Printing?") out.push_back(m);
    return out;
  }

  fs::path Dir;
  std::unique_ptr<Plugin> P;
  std::unique_ptr<uitest::ScriptedScope> Scripted;
  // Borrowed from Scripted and valid only as long as that lives.
  ScriptedPrompts* Prompts = nullptr;
  test::ChannelLog Log;
  int W = 0, H = 0;
};

TEST_F(JobWindows, SeparationButtonsFollowTheInkSetAndCoverageMatchesThePlanes) {
  struct Case {
    int InkSet;
    int Planes;
  };
  for (const Case c : {Case{0, 4}, Case{1, 6}, Case{3, 6}, Case{5, 4}, Case{2, 4}}) {
    SCOPED_TRACE(c.InkSet);
    P->Settings.InkSet = c.InkSet;
    // The jobs of this loop share one fixture, so the log is emptied to keep the previous job's
    // bytes out of the decoded stream.
    Log = {};
    Start(64, 40);
    Tprintstatusform* w = Window();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isVisible());
    for (int plane = 0; plane < 8; ++plane)
      EXPECT_EQ(w->rb_separation[plane]->isEnabled(), plane < c.Planes) << plane;
    // Stops at 25 of 40 rows so that the pictures have both a separated part and a part still to
    // come.
    Rows(0, 25);
    // The figures of the planes the separation wrote, rows 0 .. last.
    std::array<const std::uint8_t*, 8> planes{};
    // Entries from c.Planes up stay null, which marks them as unused for ComputeCoverage.
    for (int p = 0; p < c.Planes; ++p) planes[p] = P->Rows.PreviewPlanes[p].data();
    const CoverageFigures expected = ComputeCoverage(planes, P->Rows.PreviewWidth, P->Rows.LastPreviewRow);
    EXPECT_EQ(w->Coverage().Sums, expected.Sums);
    w->rb_separation[1]->click();  // Cyan
    for (int p = 0; p < 8; ++p) {
      // The expected figures are computed afresh from the preview planes, so a window showing
      // stale numbers would fail here.
      EXPECT_EQ(w->label_ink[p]->text().toStdString(), std::to_string(CoveragePercent(expected, p)) + " %");
      EXPECT_EQ(w->gauge_ink[p]->value(), CoverageGauge(expected, p, false));
    }
    w->cb_includepaper->click();
    for (int p = 0; p < 4; ++p) EXPECT_EQ(w->gauge_ink[p]->value(), CoverageGauge(expected, p, true));
    // The separation picture shows the cyan plane through the cyan tint; rows
    // not yet separated are grey.
    const QImage& img = w->image_separation->Image();
    const int x = 10, y = P->Rows.LastPreviewRow;
    // Planes are stored row by row without padding, so pixel (x, y) lies at y * width + x.
    const std::uint8_t v = P->Rows.PreviewPlanes[1][static_cast<std::size_t>(y * P->Rows.PreviewWidth + x)];
    const Rgb8 t = SeparationTint(1, v, false);
    EXPECT_EQ(img.pixelColor(x, y), QColor(t.R, t.G, t.B));
    // When the last separated row is also the last of the picture, there is no grey row below to
    // look at.
    if (y + 1 < img.height()) {
      EXPECT_EQ(img.pixelColor(x, y + 1), QColor(230, 230, 230));
    }
    // Index 1 because the cyan button is still selected. The added 1 keeps the divisor above zero
    // and makes full ink read 99: for 100 pixels, 25500 * 100 / 25501 rounds down to 99.
    EXPECT_EQ(w->label_total->text().toStdString(),
              "Total: " + std::to_string(expected.Sums[1] * 100 / (1 + 255 * expected.Pixels)) + " %");
    // The composite preview of that pixel.
    const std::size_t i = static_cast<std::size_t>(y * P->Rows.PreviewWidth + x);
    const Rgb8 px = CompositePreviewColour(P->Rows.PreviewPlanes[0][i], P->Rows.PreviewPlanes[1][i],
                                           P->Rows.PreviewPlanes[2][i], P->Rows.PreviewPlanes[3][i]);
    EXPECT_EQ(w->image_preview->Image().pixelColor(x, y), QColor(px.R, px.G, px.B));
    // Orange on a four-plane job would show black; its button is not offered.
    if (c.Planes == 6) {
      w->rb_separation[4]->click();
      const std::uint8_t o = P->Rows.PreviewPlanes[4][static_cast<std::size_t>(y * P->Rows.PreviewWidth + x)];
      const Rgb8 ot = SeparationTint(4, o, false);
      EXPECT_EQ(w->image_separation->Image().pixelColor(x, y), QColor(ot.R, ot.G, ot.B));
    }
    // Goes on with the same job from where the first call stopped; the stream must then hold all
    // 40 rows.
    Rows(25, 40);
    Finish();
    EXPECT_EQ(Window(), nullptr);
    EXPECT_EQ(Decoded().Rows, 40);
  }
}

TEST_F(JobWindows, AbortAskedConfirmedReachesTheStatusWordAndTheStreamEndsEarlyButWhole) {
  Start(48, 60);
  Tprintstatusform* w = Window();
  // Queued answers are used up in order, one for each question.
  Prompts->SetNextAnswer(Answer::No);   // first press: No
  Prompts->SetNextAnswer(Answer::Yes);  // second: Yes
  const int printed = Rows(0, 60, [&](int r) {
    if (r == 10 || r == 20) {
      w->dabort->click();
      P->Status.ForceNext();  // as if the next 250 ms had passed
    }
  });
  const auto asked = AbortQuestions();
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].Kind, MessageKind::Confirmation);
  EXPECT_EQ(P->Job.Status, 1);
  // The second press follows row 20, when 21 rows have been sent, so the lower bound holds however
  // soon the stop is seen.
  EXPECT_GT(printed, 20);
  EXPECT_LT(printed, 60);
  // The refresh after the stop halts the animation.
  P->Status.ForceNext();
  // The time passed in is 0, so this refresh depends on ForceNext() to get past the 250 ms limit.
  P->Status.Refresh(P->Job, false, 0);
  EXPECT_FALSE(w->animation->Running());
  Finish();
  const DecodedStream d = Decoded();
  // The row in which the stop came must be complete in the stream, neither cut off nor dropped.
  EXPECT_EQ(d.Rows, printed);
  EXPECT_EQ(d.Resets, 2);  // header and trailer both written
}

TEST_F(JobWindows, AbortWhilePausedOrTwiceIsOneAbort) {
  Start(48, 80);
  Tprintstatusform* w = Window();
  w->dpause->click();
  EXPECT_TRUE(w->PauseDown());
  // The job now waits in its next refresh; Abort comes while it waits.
  QTimer::singleShot(30, w, [&] {
    // Runs from inside the paused job's wait, which has to process events for the timer to fire.
    // The second answer is there in case the second press asks again.
    Prompts->SetNextAnswer(Answer::Yes);
    w->dabort->click();
    Prompts->SetNextAnswer(Answer::Yes);
    w->dabort->click();
  });
  // Makes the first row refresh, and so reach the pause, without waiting for the interval to pass.
  P->Status.ForceNext();
  const int printed = Rows(0, 80);
  EXPECT_FALSE(w->PauseDown());  // Abort released Pause
  EXPECT_EQ(P->Job.Status, 1);
  // The pause holds the job at its first refresh, so the stop has to be seen within the first two
  // rows.
  EXPECT_LE(printed, 2);
  Finish();
  const DecodedStream d = Decoded();
  EXPECT_EQ(d.Rows, printed);
  EXPECT_EQ(d.Resets, 2);
}

TEST_F(JobWindows, TwoRefreshesWithin250MsDoTheWorkOnce) {
  Start(32, 100);
  Tprintstatusform* w = Window();
  StatusRefresher& r = P->Status;
  P->Job.CurrentRow = 7;
  r.ForceNext();
  // The clock is an argument of Refresh(), so the limit can be tested to the millisecond without
  // sleeping.
  const std::uint32_t t = 1'000'000;
  EXPECT_TRUE(r.Refresh(P->Job, false, t));
  EXPECT_EQ(w->label_scanline->text(), "7 / 100");
  P->Job.CurrentRow = 8;
  // After 249 ms the call is turned down and the label keeps row 7, though the job is already at
  // 8; at exactly 250 ms it goes through.
  EXPECT_FALSE(r.Refresh(P->Job, false, t + 249));
  EXPECT_EQ(w->label_scanline->text(), "7 / 100");
  EXPECT_TRUE(r.Refresh(P->Job, false, t + 250));
  EXPECT_EQ(w->label_scanline->text(), "8 / 100");
  EXPECT_EQ(w->ProgressBar1->value(), 8);
  // The job has 100 rows, so row 8 is also 8 percent and the needle shows the same number.
  EXPECT_EQ(w->gauge_needle->Value(), 8);
  Finish();
}

TEST_F(JobWindows, TheWindowManagersCloseAsksAbortAndTheWindowStays) {
  Start(40, 50);
  Tprintstatusform* w = Window();
  Prompts->SetNextAnswer(Answer::No);
  // The close is refused whatever the answer, because the running job still uses the window; Yes
  // only records the request, and the window goes when the job ends.
  EXPECT_FALSE(w->close());
  EXPECT_TRUE(w->isVisible());
  EXPECT_FALSE(w->AbortRequested());
  Prompts->SetNextAnswer(Answer::Yes);
  EXPECT_FALSE(w->close());
  EXPECT_TRUE(w->isVisible());
  EXPECT_TRUE(w->AbortRequested());
  EXPECT_EQ(AbortQuestions().size(), 2u);
  P->Status.ForceNext();
  // Nothing has been printed yet; the recorded request has to stop the job once a refresh carries
  // it over.
  const int printed = Rows(0, 50);
  EXPECT_LT(printed, 50);
  Finish();
  EXPECT_EQ(Decoded().Rows, printed);
}

TEST_F(JobWindows, DuringTheTableBuildTheProgressWindowIsModalAndJobCallsAreRefused) {
  bool checked = false;
  // Queued before Start(), this runs when the table build processes events, and so in the middle
  // of PreparePrintJob. A failed ASSERT leaves only the lambda, so checked stays false and the
  // test still fails.
  QTimer::singleShot(0, [&] {
    auto* progress = dynamic_cast<QtTableProgress*>(P->TableProgressDisplay.get());
    ASSERT_NE(progress, nullptr);
    ASSERT_NE(progress->Window(), nullptr);
    EXPECT_TRUE(progress->Window()->isVisible());
    EXPECT_EQ(progress->Window()->windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(progress->Window()->windowTitle(), "Progress");
    EXPECT_TRUE(P->PreparingJob());
    // A second job, or the end of this one, must wait for the build.
    EXPECT_TRUE(P->PreparePrintJob(10, 10, 10, 10, 1, "other"));
    EXPECT_NE(P->LastError.find("being prepared"), std::string::npos);
    // PreparePrintJob reports the refusal by its return value and LastError, while these two
    // throw.
    EXPECT_THROW(P->FinalizePrintJob(), std::exception);
    EXPECT_THROW(P->OpenPrinter(), std::exception);
    checked = true;
  });
  Start(40, 30);
  EXPECT_TRUE(checked);
  EXPECT_FALSE(P->PreparingJob());
  EXPECT_FALSE(P->Tables.Empty());
  auto* progress = dynamic_cast<QtTableProgress*>(P->TableProgressDisplay.get());
  EXPECT_EQ(progress->Window(), nullptr);
  Prompts->SetNextAnswer(Answer::Yes);
  // Printing and aborting as usual shows that the refused calls left the job they interrupted
  // intact.
  const int printed = Rows(0, 30, [&](int r) {
    if (r == 5) {
      Window()->dabort->click();
      P->Status.ForceNext();
    }
  });
  EXPECT_LT(printed, 30);
  Finish();
  EXPECT_EQ(Decoded().Rows, printed);
}

TEST_F(JobWindows, WithoutADisplayNoWindowOpensAndTheJobPrints) {
  // Has to come before Start(), which is where the window would open.
  SetOffscreenFormsAllowed(false);
  Start(40, 20);
  EXPECT_EQ(Window(), nullptr);
  EXPECT_EQ(Rows(0, 20), 20);
  Finish();
  EXPECT_EQ(Decoded().Rows, 20);
  EXPECT_TRUE(AbortQuestions().empty());
}

TEST_F(JobWindows, CustomDrawnControlsTellTheAccessibilityBusWhatTheyShow) {
  Start(64, 40);
  Tprintstatusform* w = Window();
  P->Job.CurrentRow = 10;
  P->Status.ForceNext();
  // A forced refresh at a made-up time moves the needle to the row set by hand before any real row
  // is sent.
  P->Status.Refresh(P->Job, false, 5'000'000);
  Rows(0, 20);
  // Qt keeps and frees the interfaces returned by this query, so the test must not delete them.
  QAccessibleInterface* needle = QAccessible::queryAccessibleInterface(w->gauge_needle);
  ASSERT_NE(needle, nullptr);
  ASSERT_NE(needle->valueInterface(), nullptr);
  // Compared with the widget and not with a constant, since a refresh during the rows above may
  // have moved the needle.
  EXPECT_EQ(needle->valueInterface()->currentValue().toInt(), w->gauge_needle->Value());
  EXPECT_EQ(needle->text(QAccessible::Value), QString::number(w->gauge_needle->Value()) + " %");
  EXPECT_EQ(needle->text(QAccessible::Name), "gauge_needle");
  QAccessibleInterface* preview = QAccessible::queryAccessibleInterface(w->image_preview);
  EXPECT_EQ(preview->text(QAccessible::Value),
            QString("%1 of %2 rows").arg(P->Rows.LastPreviewRow + 1).arg(P->Rows.PreviewHeight));
  QAccessibleInterface* graph = QAccessible::queryAccessibleInterface(w->graph_inkusage);
  EXPECT_EQ(graph->text(QAccessible::Name), "Ink Usage");
  EXPECT_TRUE(graph->text(QAccessible::Value).startsWith("Black "));
  // Captionless labels carry the caption they stand beside.
  EXPECT_EQ(QAccessible::queryAccessibleInterface(w->label_scanline)->text(QAccessible::Name), "Scanline");
  Finish();
}

TEST_F(JobWindows, DetailsFoldsThePagesAwayAndGrayscaleTintsTheSeparationGrey) {
  Start(64, 40);
  Tprintstatusform* w = Window();
  const int tall = w->height();
  w->ddetails->click();
  EXPECT_FALSE(w->ddetails->isChecked());
  EXPECT_LT(w->height(), tall / 2);
  w->ddetails->click();
  // Unfolding has to bring back the exact height, so that repeated folding does not make the
  // window creep.
  EXPECT_EQ(w->height(), tall);
  Rows(0, 20);
  w->rb_separation[2]->click();  // Magenta
  w->cb_grayscale->click();
  const int x = 5, y = P->Rows.LastPreviewRow;
  const std::uint8_t v = P->Rows.PreviewPlanes[2][static_cast<std::size_t>(y * P->Rows.PreviewWidth + x)];
  // In grey the plane's byte goes into all three channels unchanged, whichever ink is selected.
  EXPECT_EQ(w->image_separation->Image().pixelColor(x, y), QColor(v, v, v));
  Finish();
}

TEST_F(JobWindows, QueueOfAPrinterThatIsNotThereSaysSo) {
  ::setenv("CUPS_SERVER", "127.0.0.1:1", 1);  // nothing listens: no queues
  Start(20, 10);
  Window()->dqueue->click();
  // Message 0 is the profile warning from starting the job, so the queue's own message is number
  // 1.
  ASSERT_EQ(Prompts->Messages.size(), 2u);  // after the no-profile warning
  EXPECT_EQ(Prompts->Messages[1].Text, "Queue for Printer  is not available");
  EXPECT_EQ(Prompts->Messages[1].Kind, MessageKind::Error);
  Rows(0, 10);
  Finish();
  ::unsetenv("CUPS_SERVER");
}

TEST(ProgressTiles, FacesOfACubeTile) {
  // Tile 27: column 3, row 2, layer 1 -> colour (255, 170, 85).
  QImage img(161, 193, QImage::Format_RGB888);
  img.fill(Qt::white);
  DrawProgressTile(img, 27);
  const QPoint a = ProgressTileAnchor(27);
  // The tile number splits as 27 = 3 + 4 * 2 + 16 * 1, and each step is worth 85 levels. The
  // anchor comes to x = 60 - 20 + 80 = 120 and y = 36 + 12 - 48 + 72 = 72.
  EXPECT_EQ(a, QPoint(20 * 3 - 20 * 1 + 80, 12 * 3 + 12 * 1 - 24 * 2 + 72));
  EXPECT_EQ(img.pixelColor(a.x() - 10, a.y() + 30), QColor(255, 170, 85));   // left face
  // Halves are rounded down: 255, 170, 85 become 127, 85, 42.
  EXPECT_EQ(img.pixelColor(a.x() + 10, a.y() + 30), QColor(127, 85, 42));    // right face, half
  // The mean of each level and 255, rounded down: (170 + 255) / 2 = 212 and (85 + 255) / 2 = 170.
  EXPECT_EQ(img.pixelColor(a.x(), a.y() + 12), QColor(255, 212, 170));       // top face, halfway to white
  EXPECT_EQ(img.pixelColor(a.x(), a.y() + 36), QColor(0, 0, 0));             // the edge between the side faces
  // The side faces reach 20 pixels either way from the anchor, so 21 is the first column that must
  // stay white.
  EXPECT_EQ(img.pixelColor(a.x() - 21, a.y() + 30), QColor(Qt::white));     // the cube spans 40 pixels
  EXPECT_EQ(img.pixelColor(a.x() + 21, a.y() + 30), QColor(Qt::white));
  // Tile 64 is drawn as 63; the first tile sits at the bottom corner.
  EXPECT_EQ(ProgressTileAnchor(64), ProgressTileAnchor(63));
  EXPECT_EQ(ProgressTileColours(0).Left, QColor(0, 0, 0));
  // Tile 63 has 3 in each position, which gives 255 in all three levels; halfway to white it is
  // still white.
  EXPECT_EQ(ProgressTileColours(63).Top, QColor(255, 255, 255));
}

// A channel that hands every block to a callback before taking it.
class CallbackChannel final : public OutputChannel {
 public:
  // Gets the number of the block, counted from 1. Left unset, all blocks are accepted.
  std::function<bool(int)> OnWrite;  // false: the block fails
  std::vector<std::uint8_t> Bytes;
  int Writes = 0;
  bool Cancelled = false;
  bool Open(int, const std::string&, const std::string&) override { return true; }
  bool Write(const std::uint8_t* data, std::size_t count, std::size_t& written) override {
    ++Writes;
    // A refused block is counted in Writes but adds nothing to Bytes and reports 0 written.
    if (OnWrite && !OnWrite(Writes)) {
      written = 0;
      return false;
    }
    Bytes.insert(Bytes.end(), data, data + count);
    written = count;
    return true;
  }
  bool Close() override { return true; }
  void Cancel() override { Cancelled = true; }
  std::string LastErrorText() const override { return "Broken pipe"; }
};

TEST_F(JobWindows, SpoolingWindowShowsTheFileAndItsCloseBoxAsksAbortDirectly) {
  const fs::path file = Dir / "poster.prn";
  {
    std::ofstream f(file, std::ios::binary);
    // 1572864 bytes are 1.5 * 1024 * 1024, which the window must show as 1.50 Mb.
    f << std::string(1572864, 'x');
  }
  QtSpoolProgress progress;
  CallbackChannel channel;
  // Copied out during the run, because the window is gone when SpoolFile returns.
  QString size, queue, name;
  bool visibleAbort = false;
  // SpoolFile calls this from within its write loop, the one point where the test can reach the
  // open window.
  channel.OnWrite = [&](int n) {
    Tfspoolfile* w = progress.Window();
    if (!w) return true;
    if (n == 1) {
      size = w->Label7->text();
      queue = w->Label3->text();
      name = w->Label5->text();
      visibleAbort = !w->dabort->isHidden();
    }
    if (n == 3) {
      Prompts->SetNextAnswer(Answer::No);
      EXPECT_FALSE(w->close());  // refused: asks, the answer is No
      EXPECT_TRUE(w->isVisible());
    }
    if (n == 5) {
      Prompts->SetNextAnswer(Answer::Yes);
      // The block is still accepted after the Yes, so the abort must come from the window and not
      // from a failed write.
      w->close();
    }
    return true;
  };
  EXPECT_FALSE(SpoolFile(file.string(), 0, "CJ70", progress, channel));
  EXPECT_EQ(size, "1.50 Mb");
  EXPECT_EQ(queue, "CJ70");
  EXPECT_EQ(name, "poster.prn");
  EXPECT_TRUE(visibleAbort);
  // Block 5 was written while the question was answered; the stop must come before a sixth.
  EXPECT_EQ(channel.Writes, 5);
  EXPECT_TRUE(channel.Cancelled);
  ASSERT_EQ(Prompts->Messages.size(), 2u);
  for (const auto& m : Prompts->Messages) EXPECT_EQ(m.Text, "Abort Printing?");  // no "canclose"
  EXPECT_EQ(progress.Window(), nullptr);
}

}  // namespace
}  // namespace kr::ui
