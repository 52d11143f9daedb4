/*
 * Draws gamut diagrams, tone curve pictures and shaded profile pictures, then compares single
 * pixels or whole images with values worked out in the tests. The fixture gives each test fresh
 * colour, gamut and mapping state, plus a scratch folder into which small profiles are written,
 * some with parts left out or broken. Where a profile's gamut is drawn, tests snapshot that state
 * first and compare it afterwards, since picturing one profile must not replace what the process
 * has loaded. Pixel positions are derived from the expected scale and margins, so a change to
 * either shows up as a wrong colour.
 */
#include "graphics/profile_images.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "base/ini_file.h"
#include "colour/colour_spaces.h"
#include "colour/gamut_boundary.h"
#include "colour/gma_state.h"
#include "graphics/canvas.h"
#include "profile_fixture.h"
#include "separation/ink_generation.h"

namespace kr {
namespace {

constexpr QRgb kWhite = qRgb(255, 255, 255), kBlack = qRgb(0, 0, 0);

// The process state the pictures must leave alone, compared byte for byte.
struct StateSnapshot {
  // The members are copies, so later changes to the live state do not reach the snapshot.
  explicit StateSnapshot(const GamutState& g, const ColourSpaceState& c, const GmaState& m)
      : Printer(g.PrinterBoundary), Source(g.SourceBoundary), Mapped(g.MappedSourceBoundary),
        Path(g.CurrentProfilePath), White(c.ProfileWhitePoint), Black(c.ProfileBlackPoint),
        Flag(c.OutOfGamutFlag), Gma(m.CurrentGma), LcMap(m.LcMapEnabled) {}
  GamutBoundary Printer, Source, Mapped;
  std::string Path;
  Vec3 White, Black;
  bool Flag;
  GmaRecord Gma;
  bool LcMap;
  // memcmp allows no tolerance: a float that differs in its last bit, or turns from 0 to -0,
  // already counts as a change.
  bool operator==(const StateSnapshot& o) const {
    return std::memcmp(&Printer, &o.Printer, sizeof Printer) == 0 &&
           std::memcmp(&Source, &o.Source, sizeof Source) == 0 &&
           std::memcmp(&Mapped, &o.Mapped, sizeof Mapped) == 0 && Path == o.Path &&
           std::memcmp(&White, &o.White, sizeof White) == 0 && std::memcmp(&Black, &o.Black, sizeof Black) == 0 &&
           Flag == o.Flag && std::memcmp(&Gma, &o.Gma, sizeof Gma) == 0 && LcMap == o.LcMap;
  }
};

class ProfileImages : public ::testing::Test {
 protected:
  fixture::ScratchFolder Scratch{"images"};
  // The order of declaration matters: members are built from the top down, Gamut needs Colour, and
  // State needs all three.
  ColourSpaceState Colour;
  GamutState Gamut{Colour};
  GmaState Gma;
  ColourStateRef State{Colour, Gamut, Gma};
};

// A printer gamut of chroma 40 in every hue, on the middle band only.
void RoundPrinterGamut(GamutState& g) {
  // The reset has to come first, because the loop sets just one entry per sector. The hue is taken
  // at the middle of the sector, hence h + 0.5, so rounding cannot push a point into the
  // neighbouring one.
  ResetSegments(g.PrinterBoundary, 0);
  for (int h = 0; h < kBoundarySteps; ++h) {
    const double hue = (h + 0.5) * kSectorAngle;
    auto& s = g.PrinterBoundary[h][10];
    s.J = 50;
    s.A = static_cast<float>(40 * std::cos(hue));
    s.B = static_cast<float>(40 * std::sin(hue));
  }
}

// The state comes in by value, so the conversion works on a copy. Each channel keeps two thirds of
// itself and gains a third of white: 0 becomes 85 and 255 stays 255.
QRgb Lightened(ColourSpaceState c, double l, double a, double b) {
  const Rgb8 v = c.LabToRgb({l, a, b});
  return qRgb((2 * v.R + 255) / 3, (2 * v.G + 255) / 3, (2 * v.B + 255) / 3);
}

TEST_F(ProfileImages, GamutDiagramColoursEachArea) {
  RoundPrinterGamut(Gamut);
  const int w = 200, h = 160;
  const QImage d = GamutDiagram(Gamut, Colour, w, h);
  ASSERT_EQ(d.size(), QSize(w, h));
  // Inside the printer gamut (chroma 40 = 22 px across): its colour at L* 65.
  const int x = w / 2 + 10, y = h / 2 - 8;
  // The sides span 350 units each, so 10 px right is a* 17.5 and 8 px up is b* 17.5, a chroma of
  // about 24.7 and thus within 40. Image rows grow downwards, hence h / 2 - y.
  const Rgb8 in = ColourSpaceState(Colour).LabToRgb({65, (x - w / 2) * 350.0 / w, (h / 2 - y) * 350.0 / h});
  EXPECT_EQ(GetPixel(d, x, y), qRgb(in.R, in.G, in.B));
  // Source only (the RGB cube reaches far beyond chroma 40 in red): lightened, L* 60.
  const int sx = w / 2 + 45, sy = h / 2 - 12;
  // 45 px right and 12 px up give a* 78.75 and b* 26.25, a chroma of about 83.
  EXPECT_EQ(GetPixel(d, sx, sy), Lightened(Colour, 60, (sx - w / 2) * 350.0 / w, (h / 2 - sy) * 350.0 / h));
  EXPECT_EQ(GetPixel(d, 3, 3), kWhite) << "outside both";
  EXPECT_EQ(GetPixel(d, 0, 3), qRgb(160, 160, 160)) << "grid line 0";
  EXPECT_EQ(GetPixel(d, w / 10, 3), qRgb(160, 160, 160));
  EXPECT_EQ(GetPixel(d, w / 2, 2), kBlack) << "axis";
  EXPECT_EQ(GetPixel(d, 2, h / 2), kBlack);
  // A zero or negative side gives a null image instead of an error.
  for (auto [dw, dh] : {std::pair{0, 10}, {10, 0}, {-1, -1}}) EXPECT_TRUE(GamutDiagram(Gamut, Colour, dw, dh).isNull());
}

TEST_F(ProfileImages, GamutDiagramOfNarrowCanvasesStaysInside) {
  RoundPrinterGamut(Gamut);
  // Sides of 1, 3 and 7 px make an integer tenth of the side 0, yet the picture must still come
  // back in the size asked for.
  for (auto [w, h] : {std::pair{1, 1}, {7, 150}, {150, 3}}) {
    const QImage d = GamutDiagram(Gamut, Colour, w, h);
    EXPECT_EQ(d.size(), QSize(w, h));
  }
}

TEST_F(ProfileImages, GamutImageOfAProfileLeavesTheProcessStateAlone) {
  const std::string profile = fixture::WriteProfile(Scratch.Profiles, {.Name = "Gloss.icc"});
  const StateSnapshot before(Gamut, Colour, Gma);
  const QImage image = ProfileGamutImage("Gloss.icc", State);  // a bare name lies in Profiles/
  ASSERT_EQ(image.size(), QSize(150, 150));
  EXPECT_TRUE(before == StateSnapshot(Gamut, Colour, Gma));
  // The same picture as the diagram of the profile's own gamut.
  ColourSpaceState colour = Colour;
  // The expected picture comes from loading the same profile into copies, which keeps the
  // fixture's own gamut for the counter-check below.
  GamutState gamut = Gamut;
  GmaState gma = Gma;
  gamut.LoadProfileGamut(profile, colour, gma);
  EXPECT_EQ(image, GamutDiagram(gamut, colour, 150, 150));
  // Shows that the two gamuts look different, so drawing the process's gamut by mistake could not
  // pass the equality above.
  EXPECT_NE(image, GamutDiagram(Gamut, Colour, 150, 150)) << "not the process's gamut";
}

TEST_F(ProfileImages, GamutImageWithoutTableOrFile) {
  fixture::WriteProfile(Scratch.Profiles, {.Name = "NoLut.icc", .WriteLut = false, .NameLutInProfile = false});
  // These two checks must run before the substitute picture is saved below; once it lies in the
  // profile folder, a profile without a table yields that picture instead of a null image.
  EXPECT_TRUE(ProfileGamutImage(Scratch.Profiles + "NoLut.icc", State).isNull()) << "no picture without a table";
  EXPECT_TRUE(ProfileGamutImage(Scratch.Profiles + "Missing.icc", State).isNull());
  QImage notFound = NewCanvas(20, 10, qRgb(1, 2, 3));
  ASSERT_TRUE(notFound.save(QString::fromStdString(Scratch.Profiles + kNotFoundImageName), "BMP"));
  const QImage shown = ProfileGamutImage(Scratch.Profiles + "NoLut.icc", State);
  // The substitute keeps its own size and is not scaled to 150 x 150.
  ASSERT_EQ(shown.size(), QSize(20, 10));
  EXPECT_EQ(GetPixel(shown, 5, 5), qRgb(1, 2, 3));
}

TEST_F(ProfileImages, GamutImageOfAProfileWithoutGamut) {
  fixture::WriteProfile(Scratch.Profiles, {.Name = "NoGbd.icc", .WriteGbd = false});
  const StateSnapshot before(Gamut, Colour, Gma);
  // Leaving out just the gamut section still gives a full-size picture, unlike leaving out the
  // table.
  const QImage image = ProfileGamutImage(Scratch.Profiles + "NoGbd.icc", State);
  ASSERT_EQ(image.size(), QSize(150, 150));
  EXPECT_TRUE(before == StateSnapshot(Gamut, Colour, Gma));
  // A gamut section that does not read: no picture, no failure, nothing changed.
  const std::string broken = fixture::WriteProfile(Scratch.Profiles, {.Name = "BadGbd.icc", .WriteGbd = false});
  IniFile ini(broken);
  ini.WriteString("GBD", "COUNT", "1");
  // The section announces one entry, and the asterisk is outside the Base64 alphabet, so the entry
  // is there but cannot be decoded.
  ini.WriteString("GBD", "0", "not*base64");
  ini.Save(true);
  EXPECT_TRUE(ProfileGamutImage(broken, State).isNull());
  EXPECT_TRUE(before == StateSnapshot(Gamut, Colour, Gma));
}

TEST_F(ProfileImages, ToneImageDrawsTheOutputCurves) {
  const std::string profile = fixture::WriteProfile(Scratch.Profiles, {.Curves = true});
  const QImage t = ProfileToneImage(profile, qRgb(240, 240, 240));
  ASSERT_EQ(t.size(), QSize(150, 150));
  EXPECT_EQ(GetPixel(t, 0, 70), kBlack) << "frame";
  EXPECT_EQ(GetPixel(t, 149, 70), kBlack);
  EXPECT_EQ(GetPixel(t, 15, 7), qRgb(160, 160, 160)) << "grid";
  EXPECT_EQ(GetPixel(t, 140, 140), qRgb(240, 240, 240)) << "face";
  // Black curve v -> v / 2 + 128, cyan v -> 255 - (255 - v) 3 / 4, identity on top.
  for (int v : {40, 100, 200}) {
    // The values 0 to 255 span 146 px inside a 2 px margin, with y counted from the bottom. For v
    // = 100, y is 150 - 57 - 2 = 91; black is 178 at x 103, cyan is 139 at x 81, and the identity
    // is at x 59.
    const int y = 150 - v * 146 / 255 - 2;
    EXPECT_EQ(GetPixel(t, 146 * (v / 2 + 128) / 255 + 2, y), kBlack) << v;
    EXPECT_EQ(GetPixel(t, 146 * (255 - (255 - v) * 3 / 4) / 255 + 2, y), qRgb(0, 255, 255)) << v;
    EXPECT_EQ(GetPixel(t, 146 * v / 255 + 2, y), qRgb(192, 192, 192)) << v;
  }
  // A profile without curves (or no file at all): every ink on the identity.
  const QImage none = ProfileToneImage(Scratch.Profiles + "Missing.icc");
  EXPECT_EQ(GetPixel(none, 146 * 100 / 255 + 2, 150 - 100 * 146 / 255 - 2), qRgb(192, 192, 192));
  // In the same row, y 91, x 87 belongs to the value 150 and is off the curve, so it shows the
  // face colour used when no second argument is given.
  EXPECT_EQ(GetPixel(none, 146 * 150 / 255 + 2, 150 - 100 * 146 / 255 - 2), qRgb(240, 240, 240));
}

TEST_F(ProfileImages, ShadeReplacesWhiteAndFrames) {
  // A null image is valid input and comes back as a framed sheet of the shade.
  QImage none;
  ShadeProfileImage(qRgb(10, 20, 30), none);
  ASSERT_EQ(none.size(), QSize(150, 150));
  EXPECT_EQ(GetPixel(none, 75, 75), qRgb(10, 20, 30));
  EXPECT_EQ(GetPixel(none, 0, 75), kBlack);
  // The larger image is cut from its top left corner, not scaled: the red pixel stays at 40, 40,
  // where scaling would move it to about 30, 33.
  QImage big = NewCanvas(200, 180, kWhite);
  SetPixel(big, 40, 40, qRgb(255, 0, 0));
  ShadeProfileImage(qRgb(10, 20, 30), big);
  ASSERT_EQ(big.size(), QSize(150, 150));
  EXPECT_EQ(GetPixel(big, 40, 40), qRgb(255, 0, 0)) << "other colours stay";
  EXPECT_EQ(GetPixel(big, 41, 40), qRgb(10, 20, 30));
  EXPECT_EQ(GetPixel(big, 149, 149), kBlack);
}

}  // namespace
}  // namespace kr
