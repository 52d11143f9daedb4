/*
 * Opens the soft-proof window on a plugin with a small test profile and works its bars, buttons
 * and files from a callback while the window is modal. SoftProof sets up the profile, the plugin,
 * the picture and the scripted prompts; RunPreview passes a definition in and reports whether the
 * window was accepted. While the window is open, edits go to the plugin's Gma.CurrentGma, and the
 * caller's record changes only on Accept. The last two tests enter through ChooseGmaPreview and
 * GetGmaData instead.
 */
#include "ui/tfpreviewgma.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QtTest/QTest>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "base/bitmap.h"
#include "base/ini_file.h"
#include "colour/gma_definitions.h"
#include "graphics/canvas.h"
#include "job/plugin_instance.h"
#include "preview/gmw_file.h"
#include "preview/preview.h"
#include "separation/profile_fixture.h"
#include "ui/soft_proof.h"
#include "ui/tfwindowholder.h"
#include "ui_test_support.h"

namespace kr::ui {
namespace {

// A picture of saturated and pale colours, 640 wide (the preview is 320 wide).
QImage TestPicture(int w = 640, int h = 400) {
  // Red rises from left to right, green falls from top to bottom and blue repeats every 256 steps
  // along x + y. At 640 by 400 it halves to exactly the 320 by 200 that the first window test
  // expects.
  QImage img(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      img.setPixel(x, y, qRgb(x * 255 / (w - 1), 255 - y * 255 / (h - 1), (x + y) % 256));
  return img;
}

// Members are destroyed in reverse order, so the plugin is gone before the scratch folder that
// holds its profile.
struct SoftProof {
  fixture::ScratchFolder Folder{"kr-softproof-"};
  std::string Profile;
  std::unique_ptr<Plugin> P;
  uitest::ScriptedScope Prompts;

  explicit SoftProof(bool picture = true, int method = 0) {
    fixture::ProfileOptions o;
    o.GmaMethod = method;
    Profile = fixture::WriteProfile(Folder.Profiles, o);
    // Print modes: an accurate and a photo definition besides "GMA_0".
    GmaRecord g;
    ResetGma(g);
    g.Desc.Assign("Accurate mode");
    g.RenderingIntent = 1;
    g.Params[GmaSaturation] = 0.2;
    WriteGma(g, "GMA_1", Profile);
    // `g` is reused, so GMA_2 keeps what GMA_1 had except for these three fields. Intents 1 and 3
    // are now present, which fits the quick buttons that the first window test expects to be
    // enabled.
    g.Desc.Assign("Photo mode");
    g.RenderingIntent = 3;
    g.Params[GmaSaturation] = 0.9;
    WriteGma(g, "GMA_2", Profile);
    P = std::make_unique<Plugin>();
    P->ResetSettings();
    P->Settings.ProfileName.Assign(Profile);
    ColourContext cc = P->Colours();
    LoadProfileTransform(P->Transform, cc, Profile, false, 0);
    if (picture) {
      KRBitmap* bmp = BitmapFromImage(TestPicture(), 24);
      P->SetPluginPreview(bmp);
      FreeBitmap(bmp);
    }
  }
};

// Runs ShowGmaPreview on `record`, letting `act` work the open window.
bool RunPreview(Plugin& p, GmaRecord& record, std::function<void(TFPREVIEWGMA&)> act) {
  bool seen = false;
  uitest::WhenModal([&](QWidget* w) {
    auto* f = qobject_cast<TFPREVIEWGMA*>(w);
    ASSERT_NE(f, nullptr);
    seen = true;
    act(*f);
  });
  const bool result = ShowGmaPreview(p, record);
  EXPECT_TRUE(seen);
  return result;
}

// Compares raw bytes, padding included, so it suits records that were copied from one another
// rather than ones filled in field by field.
bool Same(const GmaRecord& a, const GmaRecord& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(SoftProofWindow, OpensNarrowOnTheRecordWithTheProfilesPrintModes) {
  SoftProof s;
  GmaRecord record = s.P->Gma.CurrentGma;
  record.Desc.Assign("From the host");
  record.Params[GmaContrast] = 0.37;
  record.Params[GmaGamma] = 0;
  RunPreview(*s.P, record, [&](TFPREVIEWGMA& f) {
    EXPECT_EQ(f.windowTitle(), "Soft Proof Virtual Printout Window V1.0");
    EXPECT_EQ(f.width(), TFPREVIEWGMA::kNarrowWidth);
    EXPECT_FALSE(f.PagesShown());
    EXPECT_EQ(f.COMBOGMA->itemText(0), "From the host");
    ASSERT_EQ(f.COMBOGMA->count(), 4);  // item 0 and GMA_0..GMA_2
    EXPECT_EQ(f.COMBOGMA->itemText(3), "Photo mode");
    EXPECT_TRUE(f.dquick0->isEnabled());
    EXPECT_TRUE(f.dquick1->isEnabled());
    EXPECT_FALSE(f.dquick2->isEnabled());
    EXPECT_TRUE(f.dquick3->isEnabled());
    EXPECT_EQ(f.sccontrast->value(), 37);
    EXPECT_EQ(f.labelcontrast->text(), "37 %");
    EXPECT_EQ(f.scgamma->value(), 50);  // a gamma of 0 shows at 50
    EXPECT_EQ(f.labelgamma->text(), "100 %");
    EXPECT_EQ(f.StatusPanels[1]->text(), "Profile: Fixture.icc");
    EXPECT_EQ(f.p->Picture().width(), 320);
    EXPECT_EQ(f.p->Picture().height(), 200);
    // A page button widens the window, "Hide" narrows it again.
    f.ImageButton->click();
    EXPECT_EQ(f.width(), TFPREVIEWGMA::kWideWidth);
    EXPECT_EQ(f.Pages->currentIndex(), 1);
    f.Pages->currentWidget()->findChild<QPushButton*>("Hide")->click();
    EXPECT_EQ(f.width(), TFPREVIEWGMA::kNarrowWidth);
    f.Cancel->click();
  });
}

TEST(SoftProofWindow, AcceptCopiesTheEditedDefinitionCancelDoesNot) {
  SoftProof s;
  GmaRecord record = s.P->Gma.CurrentGma;
  const GmaRecord before = record;
  EXPECT_FALSE(RunPreview(*s.P, record, [](TFPREVIEWGMA& f) {
    f.ImageButton->click();
    f.scsaturation->setValue(90);
    f.Cancel->click();
  }));
  EXPECT_TRUE(Same(record, before));
  EXPECT_TRUE(RunPreview(*s.P, record, [](TFPREVIEWGMA& f) {
    f.ImageButton->click();
    f.scsaturation->setValue(90);
    f.Accept->click();
  }));
  EXPECT_DOUBLE_EQ(record.Params[GmaSaturation], 0.9);
  EXPECT_TRUE(Same(record, s.P->Gma.CurrentGma));
}

TEST(SoftProofWindow, AdjustmentsChangeThePictureAndNudgeStopsAtTheEnds) {
  SoftProof s;
  GmaRecord record = s.P->Gma.CurrentGma;
  // Set before the window opens, because this becomes the value that the reset button goes back
  // to.
  record.Params[GmaSaturation] = 0.5;
  RunPreview(*s.P, record, [&](TFPREVIEWGMA& f) {
    const QImage before = f.p->Picture();
    const QString described = f.p->Description();
    f.ImageButton->click();
    f.scsaturation->setValue(98);
    EXPECT_EQ(s.P->Gma.CurrentGma.Params[GmaSaturation], 0.98);
    EXPECT_NE(f.p->Picture(), before);
    EXPECT_NE(f.p->Description(), described);
    // "More" at 98 with the nudge at 4: 100.
    f.findChild<QPushButton*>("dmoreSaturation")->click();
    // 98 + 4 would be 102, so the bar stops at 100. The overrun is not remembered: the step down
    // that follows gives 100 - 4 = 96, not 98.
    EXPECT_EQ(f.scsaturation->value(), 100);
    EXPECT_DOUBLE_EQ(s.P->Gma.CurrentGma.Params[GmaSaturation], 1.0);
    f.findChild<QPushButton*>("dlessSaturation")->click();
    EXPECT_EQ(f.scsaturation->value(), 96);
    // "Reset to Default" takes the value the definition was chosen with.
    f.findChild<QPushButton*>("dresetSaturation")->click();
    EXPECT_EQ(f.scsaturation->value(), 50);
    EXPECT_DOUBLE_EQ(s.P->Gma.CurrentGma.Params[GmaSaturation], 0.5);
    // Gamma at 0 reads "100 %" and sets 0; at 50, 100 (50 × 3 div 2 + 25).
    f.scgamma->setValue(0);
    EXPECT_EQ(f.labelgamma->text(), "100 %");
    EXPECT_EQ(s.P->Gma.CurrentGma.Params[GmaGamma], 0.0);
    // At 60 the label reads 60 × 3 div 2 + 25 = 90 + 25 = 115.
    f.scgamma->setValue(60);
    EXPECT_EQ(f.labelgamma->text(), "115 %");
    f.Cancel->click();
  });
}

TEST(SoftProofWindow, MethodTwoDisablesThePages) {
  SoftProof s;
  GmaRecord record = s.P->Gma.CurrentGma;
  record.Method = 2;
  RunPreview(*s.P, record, [](TFPREVIEWGMA& f) {
    EXPECT_FALSE(f.ImageButton->isEnabled());
    EXPECT_FALSE(f.ColorTUNE->isEnabled());
    EXPECT_TRUE(f.Options->isEnabled());
    EXPECT_FALSE(f.PagesShown());
    // Choosing a print mode of another method enables them again.
    f.COMBOGMA->setCurrentIndex(2);
    // QComboBox sends `activated` only for a choice made by the user, so after setCurrentIndex the
    // signal has to be sent by hand. Index 2 is GMA_1, as item 0 holds the definition being
    // edited.
    emit f.COMBOGMA->activated(2);
    EXPECT_TRUE(f.ImageButton->isEnabled());
    EXPECT_EQ(f.COMBOGMA->itemText(0), "Accurate mode");
    GmaRecord reset;
    ResetGma(reset);
    // GMA_1 was written with the contrast that ResetGma gives. Rounding is needed because a
    // product can land just below the whole number: 0.29 * 100 is 28.999999999999996 in doubles.
    EXPECT_EQ(f.sccontrast->value(), std::lround(reset.Params[GmaContrast] * 100));
    EXPECT_EQ(f.scsaturation->value(), 20);
    f.Cancel->click();
  });
}

// Kept at file level because the host callback is a plain function pointer without a user-data
// argument, so it cannot capture a test's locals.
std::vector<std::array<std::int64_t, 4>> g_calls;
int g_thumbWidth = 0;

// The bitmap's address differs from run to run, so just its presence is recorded, as 0 or 1. The
// width is read during the call, so the bitmap need not outlive it.
void RecordCallback(std::int32_t kind, std::intptr_t value, std::int32_t x, std::int32_t y) {
  g_calls.push_back({kind, value != 0, x, y});
  g_thumbWidth = value ? reinterpret_cast<KRBitmap*>(value)->Width : 0;
}

TEST(SoftProofWindow, TheThumbnailGoesToTheCallbackAtTwoInches) {
  SoftProof s;
  s.P->Host.Callback = &RecordCallback;
  g_calls.clear();
  GmaRecord record = s.P->Gma.CurrentGma;
  RunPreview(*s.P, record, [&](TFPREVIEWGMA& f) {
    s.Prompts.Prompts->SetNextAnswer(Answer::No);
    f.dprintmini->click();
    EXPECT_TRUE(g_calls.empty());
    s.Prompts.Prompts->SetNextAnswer(Answer::Yes);
    f.dprintmini->click();
    f.Cancel->click();
  });
  ASSERT_EQ(g_calls.size(), 1u);
  // Kind 2, a bitmap present, and 163 dots per inch both ways: 320 pixels / 163 is about 1.96
  // inches.
  EXPECT_EQ(g_calls[0], (std::array<std::int64_t, 4>{2, 1, 163, 163}));
  EXPECT_EQ(g_thumbWidth, 320);
  EXPECT_EQ(s.Prompts.Prompts->Messages[0].Text, "Print Preview Thumbnail?");
}

TEST(SoftProofWindow, SelectingAColourShowsItsHueInDegrees) {
  SoftProof s;
  GmaRecord record = s.P->Gma.CurrentGma;
  RunPreview(*s.P, record, [&](TFPREVIEWGMA& f) {
    f.SelectColour({0, 0, 255});
    const ColourSelection& sel = f.Selection();
    const QString status = f.StatusPanels[2]->text();
    EXPECT_TRUE(status.startsWith("RGB 0,0,255  Hue: ")) << status.toStdString();
    EXPECT_TRUE(status.contains(QString::asprintf("%.2f\u00b0 (", sel.Hue * 180 / kPi))) << status.toStdString();
    EXPECT_TRUE(status.contains(QString::fromStdString(s.P->Gma.CurrentGma.Hues[sel.HuePoint].Name.Str())));
    EXPECT_EQ(f.Label9->text().toStdString(), s.P->Gma.CurrentGma.Hues[sel.HuePoint].Name.Str());
    // The hue shift bar edits the selected point.
    f.ColorTUNE->click();
    f.ScrollBar2->setValue(40);
    // The bar counts hundredths: 40 is stored as 0.4, which the description gives as 20 degrees.
    EXPECT_DOUBLE_EQ(s.P->Gma.CurrentGma.Hues[sel.HuePoint].Values[HueShift], 0.4);
    EXPECT_EQ(f.Label13->text(), "0.40");
    EXPECT_EQ(f.P6->Description(), "20 Deg.");
    f.SpeedButton8->click();
    EXPECT_EQ(f.ScrollBar2->value(), 0);
    EXPECT_EQ(s.P->Gma.CurrentGma.Hues[sel.HuePoint].Values[HueShift], 0.0);
    // A click on the picture picks the palette colour under it.
    QTest::mouseClick(f.p, Qt::LeftButton, {}, QPoint(6 + 3, 66 + 3));
    // Blue in the test picture is (x + y) % 256, which is low near the top left corner, so a value
    // other than 255 shows that the selection has left pure blue.
    EXPECT_NE(f.Selection().Rgb.B, 255);
    f.DSHOWGRAPH->click();
    ASSERT_NE(f.ColourGraph, nullptr);
    EXPECT_TRUE(f.ColourGraph->isVisible());
    EXPECT_FALSE(f.ColourGraph->P1->Description().isEmpty());
    f.Cancel->click();
  });
}

TEST(SoftProofWindow, GmaFilesSaveAndOpenAndBadOnesChangeNothing) {
  SoftProof s;
  GmaRecord record = s.P->Gma.CurrentGma;
  const std::string file = s.Folder.Root + "mine.gma";
  RunPreview(*s.P, record, [&](TFPREVIEWGMA& f) {
    f.Options->click();
    s.P->Gma.CurrentGma.Params[GmaBrightness] = 0.61;
    s.Prompts.Prompts->SetNextText(file);
    f.dsavegma->click();
    const IniFile saved(file);
    EXPECT_EQ(saved.ReadString("GMA WINDOWS", "PROFILENAME", ""), "Fixture.icc");
    EXPECT_EQ(saved.ReadInteger("GMA WINDOWS", "COUNT", 0), 1);
    EXPECT_EQ(s.P->Gma.CurrentGma.Desc.Str(), "mine.gma");
    // Opening it again brings the definition back.
    s.P->Gma.CurrentGma.Params[GmaBrightness] = 0.1;
    s.Prompts.Prompts->SetNextText(file);
    f.dopengma->click();
    // The 0.1 set in between means that 0.61 can come only from the file.
    EXPECT_DOUBLE_EQ(s.P->Gma.CurrentGma.Params[GmaBrightness], 0.61);
    EXPECT_EQ(f.scbrightness->value(), 61);
    EXPECT_TRUE(s.Prompts.Prompts->Messages.empty());
    // Without definitions: the warning, nothing changes.
    const std::string empty = s.Folder.Root + "empty.gma";
    WriteFileAtomically(empty, "[GMA WINDOWS]\nCOUNT=0\n");
    s.Prompts.Prompts->SetNextText(empty);
    f.dopengma->click();
    // Messages pile up over the whole test, so the expected count grows by one with each faulty
    // file and the newest message is the last one.
    ASSERT_EQ(s.Prompts.Prompts->Messages.size(), 1u);
    EXPECT_EQ(s.Prompts.Prompts->Messages[0].Text, "This file does not contain any GMA Data");
    // Another profile's file with a definition missing most keys: the error
    // naming both profiles, then the definition loads (missing keys reset).
    const std::string other = s.Folder.Root + "other.gma";
    WriteFileAtomically(other, "[GMA WINDOWS]\nPROFILENAME=Other.icc\nCOUNT=1\n[GMW_0]\nDESC=Sparse\n");
    s.Prompts.Prompts->SetNextText(other);
    f.dopengma->click();
    ASSERT_EQ(s.Prompts.Prompts->Messages.size(), 2u);
    EXPECT_EQ(s.Prompts.Prompts->Messages[1].Text,
              "This GMA file was created for a different profile!\n\nOther.icc\nFixture.icc");
    EXPECT_EQ(s.P->Gma.CurrentGma.Desc.Str(), "Sparse");
    // A damaged list of numbers: an error, the definition stays.
    const std::string bad = s.Folder.Root + "bad.gma";
    // The profile name matches, so the one new message must be about the list, whose second entry
    // is no number. DESC comes before it, yet the description stays "Sparse": nothing is taken
    // over from a file that fails part of the way.
    WriteFileAtomically(bad, "[GMA WINDOWS]\nPROFILENAME=Fixture.icc\nCOUNT=1\n[GMW_0]\nDESC=Bad\nGMA=0.1,x,0,0,0,0,0\n");
    s.Prompts.Prompts->SetNextText(bad);
    f.dopengma->click();
    ASSERT_EQ(s.Prompts.Prompts->Messages.size(), 3u);
    EXPECT_EQ(s.Prompts.Prompts->Messages[2].Kind, MessageKind::Error);
    EXPECT_EQ(s.P->Gma.CurrentGma.Desc.Str(), "Sparse");
    f.Cancel->click();
  });
}

TEST(SoftProofWindow, WithoutAPictureTheBuiltInChartIsShown) {
  SoftProof s(false);
  GmaRecord record = s.P->Gma.CurrentGma;
  RunPreview(*s.P, record, [](TFPREVIEWGMA& f) {
    EXPECT_EQ(f.p->Picture().size(), QSize(80, 320));
    f.Cancel->click();
  });
  EXPECT_EQ(s.P->Preview.PreviewPalette.size(), 66u);
  const QImage chart = DefaultPreviewChart();
  // Patches are 20 pixels square, 4 across and 16 down, with channel steps of 85. x = 25 lies in
  // column 1, giving red 85; row 11 = 4 * 2 + 3 gives green 2 * 85 = 170 and blue 3 * 85 = 255.
  EXPECT_EQ(chart.pixel(25, 20 * (4 * 2 + 3) + 5), qRgb(85, 170, 255));
}

TEST(SoftProofWindow, TheGmaWindowButtonsFillTheWindowList) {
  SoftProof s;
  GmaRecord record = s.P->Gma.CurrentGma;
  RunPreview(*s.P, record, [&](TFPREVIEWGMA& f) {
    EXPECT_TRUE(f.AddButton->isEnabled());
    f.AddButton->click();
    EXPECT_FALSE(f.AddButton->isEnabled());
    TFWINDOWHOLDER* list = f.WindowList();
    ASSERT_EQ(list->Windows().size(), 1u);
    f.Original->click();
    ASSERT_EQ(list->Windows().size(), 2u);
    EXPECT_EQ(list->VisibleRecords()[1].Method, -1);
    // "Add All": one window per print mode after clearing on Yes.
    s.Prompts.Prompts->SetNextAnswer(Answer::Yes);
    f.Options->click();
    f.daddall->click();
    EXPECT_EQ(s.Prompts.Prompts->Messages.back().Text, "Clear current Windows first?");
    // GMA_0 to GMA_2 make three. Had the two earlier windows been kept there would be five, and
    // item 0 of the list box is not added.
    EXPECT_EQ(list->Windows().size(), 3u);
    // A window's definition loaded back disables "Add".
    f.RefreshMappingState();
    EXPECT_TRUE(f.AddButton->isEnabled());
    f.LoadDefinitionIntoPreview(list->VisibleRecords()[0], true);
    EXPECT_FALSE(f.AddButton->isEnabled());
    // "Advanced" answered Yes (cancel the operation) opens nothing.
    s.Prompts.Prompts->SetNextAnswer(Answer::Yes);
    f.dadvanced->click();
    EXPECT_EQ(QApplication::activeModalWidget(), &f);
    f.Cancel->click();
  });
}

TEST(SoftProofWindow, SelectorElevenPrintsTheThumbnailThroughTheLibrarysCallback) {
  SoftProof s;
  const std::string out = s.Folder.Root + "thumb.prn";
  s.P->Settings.OutputFileName.Assign(out);
  s.P->Settings.GmaData = s.P->Gma.CurrentGma;
  // Starts at a value other than the 0.45 set in the callback, so the check after Accept shows
  // that WorkingGcr was copied into the settings.
  s.P->Settings.GcrSettings.X1 = 0.3;
  s.P->Settings.PageWidth = 600;
  s.P->Settings.PageHeight = 800;
  bool seen = false;
  uitest::WhenModal([&](QWidget* w) {
    auto* f = qobject_cast<TFPREVIEWGMA*>(w);
    ASSERT_NE(f, nullptr);
    seen = true;
    s.Prompts.Prompts->SetNextAnswer(Answer::Yes);
    f->dprintmini->click();
    s.P->WorkingGcr.X1 = 0.45;  // as the black generation dialog would
    f->Accept->click();
  });
  EXPECT_TRUE(ChooseGmaPreview(*s.P));
  EXPECT_TRUE(seen);
  EXPECT_EQ(s.P->Host.Callback, &LibraryHostCallback);
  // Host page sizes are the settings' values times 1000.
  EXPECT_EQ(s.P->Host.PageWidth, 600000);
  EXPECT_EQ(s.P->Host.PageHeight, 800000);
  EXPECT_DOUBLE_EQ(s.P->Settings.GcrSettings.X1, 0.45);
  // The thumbnail went through the bitmap job into the settings' output file.
  std::string bytes;
  // The only message allowed is the print confirmation, so an error reported while printing shows
  // up here.
  ASSERT_EQ(s.Prompts.Prompts->Messages.size(), 1u) << s.Prompts.Prompts->Messages.back().Text;
  ASSERT_TRUE(ReadWholeFile(out, bytes)) << s.P->LastError;
  EXPECT_GT(bytes.size(), 1000u);
  // Other kinds do nothing.
  std::filesystem::remove(out);
  // The value is 0 here, so an unknown kind has to be turned away without touching a bitmap.
  LibraryHostCallback(7, 0, 1, 1);
  EXPECT_FALSE(std::filesystem::exists(out));
}

TEST(SoftProofWindow, GetGmaDataRefusesSizesBeyondItsLimits) {
  SoftProof s;
  struct Case {
    std::int32_t Request, W, H;
    bool Made;
    const char* Reason;
  };
  // 65536 × 65536 is 2^32, which wraps to 0 in 32 bits, so a check on a 32-bit product would let
  // it through. 16384 × 1025 is 16793600, just past 2^24. An empty reason matches any text,
  // because find("") returns 0.
  const Case cases[] = {{2, 0, 0, true, ""},          {2, 100, 50, true, ""},
                        {2, -1, 10, false, "negative"}, {2, 10, -5, false, "negative"},
                        {2, 65536, 65536, false, "larger"}, {2, 16384, 1025, false, "larger"},
                        {1, 150, 150, true, ""},        {1, 0, 0, false, "above 0"},
                        {1, -3, 150, false, "negative"}, {3, 10, 10, false, ""}};
  for (const Case& c : cases) {
    // Cleared so that a reason left by the case before cannot satisfy this one.
    s.P->LastError.clear();
    KRBitmap* b = GetGmaData(*s.P, c.Request, c.W, c.H);
    EXPECT_EQ(b != nullptr, c.Made) << c.Request << " " << c.W << "x" << c.H;
    EXPECT_NE(s.P->LastError.find(c.Reason), std::string::npos) << s.P->LastError;
    if (b && c.Request == 2) {
      // A width of 0 stands for the preview's own width, 320.
      EXPECT_EQ(b->Width, c.W ? c.W : 320);
    }
    FreeBitmap(b);
  }
  // Request 2 makes the job's definition current.
  s.P->Settings.GmaData = s.P->Gma.CurrentGma;
  s.P->Settings.GmaData.Params[GmaSaturation] = 0.77;
  FreeBitmap(GetGmaData(*s.P, 2, 0, 0));
  EXPECT_DOUBLE_EQ(s.P->Gma.CurrentGma.Params[GmaSaturation], 0.77);
  // Request 2 depends on the preview and request 1 on the profile transform, so each source is
  // removed just before the request that needs it.
  DiscardPreview(s.P->Preview);
  EXPECT_EQ(GetGmaData(*s.P, 2, 10, 10), nullptr);
  FreeProfileTransform(s.P->Transform);
  EXPECT_EQ(GetGmaData(*s.P, 1, 150, 150), nullptr);
}

}  // namespace
}  // namespace kr::ui
