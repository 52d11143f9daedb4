/*
 * Works the sample-sheet wizard, which lays definitions out as tiles, draws a page diagram, builds
 * the sheet and hands it to the host's callback. HostCallback plays the host: it notes the call in
 * gCall and, when gRipInto is set, prints the sheet through that plugin, so that the resulting
 * stream can be decoded and measured. The printing tests give the samples and lay them out before
 * they print. The last tests deal with the header picture: loading, clipboard and outside editing.
 */
#include "ui/tfprintwiz.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest/QTest>
#include <cstring>
#include <fstream>
#include <set>

#include "base/bitmap.h"
#include "base/numeric.h"
#include "engine/memory_channel.h"
#include "engine/stream_decoder.h"
#include "graphics/canvas.h"
#include "job/plugin_instance.h"
#include "platform/shell.h"
#include "preview/preview.h"
#include "separation/profile_fixture.h"
#include "separation/table_progress.h"
#include "ui/tmm_num_edit.h"
#include "ui_test_support.h"

namespace kr::ui {
namespace {

// What the host's callback received.
struct HostCall {
  int Calls = 0, Kind = 0, X = 0, Y = 0, Width = 0, Height = 0;
  bool Failed = false;
};
HostCall gCall;
Plugin* gRipInto = nullptr;  // when set, the callback prints the sheet as a host would
void HostCallback(std::int32_t kind, std::intptr_t value, std::int32_t x, std::int32_t y) {
  const auto* b = reinterpret_cast<const KRBitmap*>(value);
  // The old count is read before gCall is replaced, so calls add up while the other fields
  // describe the latest call.
  gCall = {gCall.Calls + 1, kind, x, y, b->Width, b->Height, false};
  if (gRipInto) {
    const std::int32_t res[2] = {x, y};
    gCall.Failed = gRipInto->RipBitmap(b, 2, res, 0, "GMA Samples", "GMA Samples");
  }
}

GmaRecord Definition(const char* desc, double saturation) {
  GmaRecord r{};
  ResetGma(r);
  r.Desc.Assign(desc);
  r.Params[2] = saturation;
  return r;
}

struct Wizard : ::testing::Test {
  fixture::ScratchFolder Scratch{"printwiz"};
  std::unique_ptr<Plugin> P = std::make_unique<Plugin>();
  uitest::ScriptedScope S;
  void SetUp() override {
    gCall = {};
    gRipInto = nullptr;
    // A 200 x 150 picture of strong colours: every pixel carries ink.
    OwnedBitmap picture = MakePicture(200, 150);
    P->SetPluginPreview(picture.get());
    ASSERT_EQ(P->Preview.Width, 200);
    ASSERT_EQ(P->Preview.Height, 150);
  }
  // At 200 by 150 the second byte runs from 40 to 189 and the third from 200 down to 101, so no
  // pixel comes near white. More than 216 rows or 402 columns would wrap a byte.
  static OwnedBitmap MakePicture(int w, int h) {
    KRBitmap* b = NewBitmap(w, h, 24);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        std::uint8_t* px = b->Bits + y * b->Stride + x * 3;
        px[0] = static_cast<std::uint8_t>(x * 255 / w);
        px[1] = static_cast<std::uint8_t>(40 + y);
        px[2] = static_cast<std::uint8_t>(200 - x / 2);
      }
    return OwnedBitmap(b);
  }
  std::vector<GmaRecord> Records(int n) const {
    std::vector<GmaRecord> out;
    for (int i = 0; i < n; ++i) out.push_back(Definition(("Sample " + std::to_string(i)).c_str(), 0.1 * i));
    return out;
  }
  bool SawMessage(const char* part) const {
    for (const auto& m : S.Prompts->Messages)
      if (m.Text.find(part) != std::string::npos) return true;
    return false;
  }
};

TEST_F(Wizard, NineDefinitionsOnLetter) {
  Tfprintwiz w(*P);
  const auto recs = Records(9);
  w.SetSamples(Scratch.Root + "GMW0001.GMW", recs);
  w.dcalcClick();
  EXPECT_EQ(w.GridLabel->text(), "5 x 2 tiles.");
  // 240 pixels per tile and 120 per gap: 5 * 240 + 4 * 120 = 1680; a sixth tile would need 2040,
  // more than the 1889 pixels of a 200 mm page. Down the sheet, 40 for the title, two tiles of 190
  // (150 picture + 40 caption) and one gap of 120 make 540.
  EXPECT_EQ(w.TotalWidth(), 1680);
  EXPECT_EQ(w.TotalHeight(), 540);
  EXPECT_EQ(w.TotalWidthEdit->text(), "177.80 mm");
  EXPECT_EQ(w.TotalHeightEdit->text(), "57.15 mm");
  EXPECT_NEAR(w.Layout.Dpi, 240, 1e-4);
  // The diagram: nine crossed tiles; the tenth place (row 1, column 4) stays white.
  QImage d = NewCanvas(75, 108, qRgb(255, 255, 255));
  w.ddrawClick(d);
  // Diagram pixels per sheet pixel: 75 columns stand for the 200 mm page width, so f is about
  // 0.0397. Columns repeat every 360 (240 + 120) and rows every 310 (190 + 120); 95 is half a
  // tile, so row1 cuts through the middle of the second row.
  const double f = 75.0 / (200.0 / w.Layout.MmPerPixel);
  const int row1 = Round32(310 * f + 95 * f);
  EXPECT_EQ(GetPixel(d, Round32(3 * 360 * f), row1), qRgb(0, 0, 0));  // tile 8's left edge
  bool red = false;
  for (int x = Round32(3 * 360 * f); x < Round32((3 * 360 + 240) * f); ++x) red |= GetPixel(d, x, row1) == qRgb(255, 0, 0);
  EXPECT_TRUE(red);
  for (int x = Round32(4 * 360 * f); x < 75; ++x) EXPECT_EQ(GetPixel(d, x, row1), qRgb(255, 255, 255)) << x;
  // The header adds 120 pixels to every tile.
  w.IncludeHeader->setChecked(true);
  EXPECT_EQ(w.TotalHeight(), 40 + 2 * 310 + 120);
}

TEST_F(Wizard, EditsRefuseLengthsOutsideTheirRanges) {
  Tfprintwiz w(*P);
  w.SetSamples("x.GMW", Records(2));
  // The order of the cases matters: a refused entry leaves the last accepted value, so the three
  // bad tile sizes still read 25.4 because they come before "2 in", which makes it 50.8. A gap of
  // 0 is allowed, a page width of 0 is not.
  struct Case {
    TmmNumEdit* Edit;
    const char* Text;
    float Want;  // what the edit holds afterwards
  } cases[] = {
      {w.TileSize, "0.01 mm", 25.4f}, {w.TileSize, "-3 in", 25.4f},  {w.TileSize, "100 ft", 25.4f},
      {w.TileSize, "2 in", 50.8f},    {w.GapSize, "-5 mm", 12.7f},   {w.GapSize, "0", 0.0f},
      {w.PageWidth, "0 mm", 200.0f},  {w.PageWidth, "1 M", 1000.0f},
  };
  for (const auto& c : cases) {
    c.Edit->setText(c.Text);
    c.Edit->Commit(true);
    EXPECT_FLOAT_EQ(c.Edit->Value(), c.Want) << c.Text;
  }
  // A tile is 240 pixels wide and now covers 2 inches, hence 120 dots per inch.
  EXPECT_NEAR(w.Layout.Dpi, 240 / 2.0, 1e-3);  // the last valid entries laid out again
  EXPECT_EQ(w.Layout.Gap, 0);
}

TEST_F(Wizard, ZeroDefinitionsCannotPrint) {
  P->Host.Callback = HostCallback;
  Tfprintwiz w(*P);
  w.SetSamples("x.GMW", {});
  w.dcalcClick();
  EXPECT_EQ(w.GridLabel->text(), "0 x 0 tiles.");
  w.PrintClick();
  EXPECT_EQ(gCall.Calls, 0);
  EXPECT_FALSE(SawMessage("Samples Printed."));
  EXPECT_EQ(w.result(), 0);
}

TEST_F(Wizard, NoCallbackIsAFailureAndTheWizardStaysOpen) {
  Tfprintwiz w(*P);
  w.SetSamples("x.GMW", Records(3));
  w.dcalcClick();
  w.show();
  // Host.Callback was not set in this test, so the sheet has no receiver; the wizard must report
  // an error and not close as accepted.
  w.PrintClick();
  EXPECT_FALSE(SawMessage("Samples Printed."));
  ASSERT_FALSE(S.Prompts->Messages.empty());
  EXPECT_EQ(S.Prompts->Messages.back().Kind, MessageKind::Error);
  EXPECT_TRUE(w.isVisible());
  EXPECT_NE(w.result(), QDialog::Accepted);
}

TEST_F(Wizard, PrintKeepsCurrentGmaAndHandsTheSheetOver) {
  P->Host.Callback = HostCallback;
  GmaRecord current = Definition("Current", 0.77);
  ColourContext cc = P->Colours();
  ApplyJobGma(cc, current);
  // Copied after ApplyJobGma, so it holds the palette that belongs to `current`. Printing goes
  // through four other definitions, and both the definition and the colours derived from it must
  // be back afterwards.
  const auto paletteBefore = P->Preview.PreviewPalette;
  Tfprintwiz w(*P);
  w.SetSamples("/some/where/GMW0007.GMW", Records(4));
  w.dcalcClick();
  w.show();
  w.PrintClick();
  EXPECT_EQ(gCall.Calls, 1);
  EXPECT_EQ(gCall.Kind, 2);
  EXPECT_EQ(gCall.X, 240);
  EXPECT_EQ(gCall.Y, 240);
  EXPECT_EQ(gCall.Width, w.TotalWidth());
  EXPECT_EQ(gCall.Height, w.TotalHeight());
  EXPECT_TRUE(SawMessage("Samples Printed."));
  EXPECT_EQ(w.result(), QDialog::Accepted);
  EXPECT_EQ(std::memcmp(&P->Gma.CurrentGma, &current, sizeof current), 0);
  ASSERT_EQ(P->Preview.PreviewPalette.size(), paletteBefore.size());
  for (std::size_t i = 0; i < paletteBefore.size(); ++i)
    EXPECT_EQ(P->Preview.PreviewPalette[i].DisplayRgb, paletteBefore[i].DisplayRgb) << i;
}

TEST_F(Wizard, SheetTilesHoldHeaderPictureAndCaption) {
  P->Host.Callback = HostCallback;
  Tfprintwiz w(*P);
  w.SetHeader(NewCanvas(10, 10, qRgb(0, 0, 0)));  // black: L* 0
  w.IncludeHeader->setChecked(true);
  w.SetSamples("x.GMW", Records(2));
  w.dcalcClick();
  const SamplePrintResult r = w.dprintitClick();
  ASSERT_TRUE(r.Printed) << r.Problem;
  const QImage& s = r.Sheet;
  const TilePos t1 = SampleTilePosition(w.Layout, 1);
  // The sheet carries lightness in the blue channel and neutral 128 in the other two, so (128,
  // 128, 255) is blank paper. Within a tile the header takes rows 0 to 119, the picture 120 to 269
  // and the caption 270 to 309. The 200 pixel wide picture is centred in 240, which leaves x = 5
  // outside it and x = 100 inside.
  EXPECT_EQ(qBlue(GetPixel(s, t1.X + 100, t1.Y + 60)), 0);             // header, black
  EXPECT_EQ(GetPixel(s, t1.X + 5, t1.Y + 200), qRgb(128, 128, 255));  // beside the centred preview
  EXPECT_NE(GetPixel(s, t1.X + 100, t1.Y + 200), qRgb(128, 128, 255));  // the preview
  bool captionInk = false;
  for (int x = t1.X; x < t1.X + 240; ++x)
    for (int y = t1.Y + 270 + 10; y < t1.Y + 310; ++y) captionInk |= qBlue(GetPixel(s, x, y)) < 128;
  EXPECT_TRUE(captionInk);
  EXPECT_EQ(GetPixel(s, t1.X - 60, t1.Y + 100), qRgb(128, 128, 255));  // the gap
}

TEST_F(Wizard, SampleSheetPrintsOneRegionOfInkPerTile) {
  test::ChannelLog log;
  P->InitializePlugin();
  P->Settings.ProfileName.Assign(fixture::WriteProfile(Scratch.Profiles));
  P->Channels = test::MemoryChannels(log);
  P->TableProgressDisplay = std::make_unique<NullTableProgress>();
  P->StatusDisplayImpl.reset();
  P->Status.SetDisplay(nullptr);
  P->Host.Callback = HostCallback;
  // With this set, the callback prints the sheet through the same plugin while the wizard is still
  // in its print step, and the stream ends up in `log`.
  gRipInto = P.get();
  Tfprintwiz w(*P);
  w.SetSamples("x.GMW", Records(7));  // 5 + 2 tiles
  w.dcalcClick();
  const SamplePrintResult r = w.dprintitClick();
  ASSERT_TRUE(r.Printed) << r.Problem;
  ASSERT_FALSE(gCall.Failed) << P->LastError;

  const DecodedStream d = DecodeStream(log.Bytes);
  ASSERT_GT(d.Rows, 0);
  const int bits = d.InferBitsPerDot();
  const std::int64_t outW = d.Width(), outH = d.Rows;
  // Ink per cell of 10 x 10 sheet pixels, below the title strip.
  const int cell = 10;
  const int cw = (w.TotalWidth() + cell - 1) / cell, ch = (w.TotalHeight() + cell - 1) / cell;
  std::vector<int> ink(static_cast<std::size_t>(cw * ch), 0);
  for (std::int64_t oy = 0; oy < outH; ++oy) {
    // Maps an output row back to its sheet row, as the two heights may differ. `oy` is 64 bits
    // wide, so the product is too.
    const int sy = static_cast<int>(oy * w.TotalHeight() / outH);
    // The title above the tiles would count as a region of its own or join some of them.
    if (sy < kSampleTopMargin) continue;
    for (int pl = 0; pl < d.Planes; ++pl) {
      const auto levels = UnpackLevels(d.PlaneRow(oy, pl), bits, outW);
      for (std::int64_t ox = 0; ox < outW; ++ox)
        if (levels[static_cast<std::size_t>(ox)]) ink[static_cast<std::size_t>((sy / cell) * cw + (ox * w.TotalWidth() / outW) / cell)] = 1;
    }
  }
  // Regions of inked cells, joined across up to three empty cells (the
  // caption's text stands apart from the picture; tiles are 12 cells apart).
  std::vector<int> label(ink.size(), 0);
  int regions = 0;
  for (int start = 0; start < cw * ch; ++start) {
    if (!ink[static_cast<std::size_t>(start)] || label[static_cast<std::size_t>(start)]) continue;
    ++regions;
    std::vector<int> stack{start};
    // Labelled when pushed, not when popped, so no cell gets onto the stack twice.
    label[static_cast<std::size_t>(start)] = regions;
    while (!stack.empty()) {
      const int c = stack.back();
      stack.pop_back();
      const int cx = c % cw, cy = c / cw;
      // Reaching 4 cells bridges at most 3 empty ones. The gap of 120 pixels is 12 cells, so
      // neighbouring tiles stay apart.
      for (int dy = -4; dy <= 4; ++dy)
        for (int dx = -4; dx <= 4; ++dx) {
          const int nx = cx + dx, ny = cy + dy;
          if (nx < 0 || ny < 0 || nx >= cw || ny >= ch) continue;
          const int n = ny * cw + nx;
          if (ink[static_cast<std::size_t>(n)] && !label[static_cast<std::size_t>(n)]) {
            label[static_cast<std::size_t>(n)] = regions;
            stack.push_back(n);
          }
        }
    }
  }
  EXPECT_EQ(regions, 7);
  // Each tile's centre is inked, and each in its own region.
  std::set<int> seen;
  for (int i = 0; i < 7; ++i) {
    const TilePos t = SampleTilePosition(w.Layout, i);
    // 75 is half the picture's height and 120 half the tile's width; without a header the picture
    // starts at the top of the tile.
    const int c = ((t.Y + 75) / cell) * cw + (t.X + 120) / cell;
    EXPECT_TRUE(ink[static_cast<std::size_t>(c)]) << i;
    seen.insert(label[static_cast<std::size_t>(c)]);
  }
  // Seven regions and seven different labels together mean one region per tile; two tiles that ran
  // together would share a label.
  EXPECT_EQ(seen.size(), 7u);
}

TEST_F(Wizard, HeaderPictureOpenPasteCopy) {
  Tfprintwiz w(*P);
  const QImage before = w.Header;
  // Nothing usable on the clipboard: a warning, the header unchanged.
  QGuiApplication::clipboard()->clear();
  w.PasteHeaderClick();
  EXPECT_TRUE(SawMessage("Clipboard does not contain a valid graphic!"));
  EXPECT_EQ(w.Header, before);
  // A file that is no picture keeps the old header too.
  const std::string junk = Scratch.Root + "junk.png";
  std::ofstream(junk) << "not a picture";
  S.Prompts->SetNextText(junk);
  w.OpenHeaderClick();
  EXPECT_EQ(w.Header, before);
  // A picture of another size is stretched to 240 x 120.
  const std::string good = Scratch.Root + "logo.png";
  NewCanvas(100, 30, qRgb(0, 0, 255)).save(QString::fromStdString(good));
  S.Prompts->SetNextText(good);
  w.OpenHeaderClick();
  EXPECT_EQ(w.Header.size(), QSize(240, 120));
  EXPECT_EQ(GetPixel(w.Header, 120, 60), qRgb(0, 0, 255));
  w.CopyHeaderClick();
  const QImage copied = QGuiApplication::clipboard()->image();
  EXPECT_EQ(copied.size(), QSize(240, 120));
  w.SetHeader(NewCanvas(10, 10, qRgb(255, 0, 0)));
  QGuiApplication::clipboard()->setImage(NewCanvas(480, 60, qRgb(0, 255, 0)));
  w.PasteHeaderClick();
  EXPECT_EQ(w.Header.size(), QSize(240, 120));
  // 480 by 60 is stretched without regard to its proportions: kept in ratio it would be 240 by 30
  // and, if centred, would not reach row 10.
  EXPECT_EQ(GetPixel(w.Header, 10, 10), qRgb(0, 255, 0));
}

TEST_F(Wizard, EditOpensAUniqueFileAndApplyFollowsItsChange) {
  auto shell = std::make_unique<RecordingShell>();
  // SetShell takes the shell over, so this pointer is good only until the old shell is put back.
  RecordingShell* rec = shell.get();
  auto oldShell = SetShell(std::move(shell));
  {
    Tfolepic a(NewCanvas(240, 120, qRgb(10, 20, 30)));
    Tfolepic b(NewCanvas(240, 120, qRgb(10, 20, 30)));
    a.StartEditing();
    b.StartEditing();
    ASSERT_EQ(rec->Calls.size(), 2u);
    EXPECT_EQ(rec->Calls[0], (std::vector<std::string>{"xdg-open", a.FileName().toStdString()}));
    EXPECT_NE(a.FileName(), b.FileName());
    EXPECT_EQ(QImage(a.FileName()).pixel(5, 5), qRgb(10, 20, 30));
    EXPECT_FALSE(a.ApplyButton->isEnabled());
    // The editor saves a picture of another size.
    QTest::qWait(1100);  // a new modification time even on coarse clocks
    ASSERT_TRUE(NewCanvas(300, 200, qRgb(200, 0, 0)).save(a.FileName(), "BMP"));
    // qWaitFor keeps events running, which lets the dialog notice the changed file.
    EXPECT_TRUE(QTest::qWaitFor([&] { return a.ApplyButton->isEnabled(); }, 5000));
    a.ApplyClick();
    EXPECT_EQ(a.Result.size(), QSize(240, 120));
    EXPECT_EQ(a.Result.pixel(100, 100), qRgb(200, 0, 0));
    // A file the editor left unreadable keeps the old picture.
    std::ofstream(b.FileName().toStdString(), std::ios::trunc) << "broken";
    b.ApplyClick();
    EXPECT_TRUE(b.Result.isNull());
    EXPECT_TRUE(SawMessage("cannot be read"));
  }
  // The inner block has ended, so both dialogs are gone before the shell they used is replaced.
  SetShell(std::move(oldShell));
}

}  // namespace
}  // namespace kr::ui
