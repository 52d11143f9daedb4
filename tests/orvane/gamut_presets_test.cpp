#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "base/ini_file.h"
#include "compiler.h"
#include "separation/profile_transform.h"
#include "colour/gamut_boundary.h"
#include "cie.h"
#include "colour/gma_definitions.h"
#include "colour/gma_presets.h"
#include "colour/hue_value.h"
#include "gamut_presets.h"
#include "printer_gamut.h"
#include "separator.h"
#include "synthetic_printer.h"

namespace kr::orvane {
namespace {

// A CMYK press whose inks sit away from the working space's primaries: a
// greenish-blue cyan, a bluish magenta and an orange-leaning yellow (band
// densities red, green, blue of K, C, M, Y), Beer-Lambert mixing with dot gain.
Vec3 OffHueXyz(const Inks& a) {
  static constexpr test::InkDensities kOffHue = {{{1.45, 1.5, 1.4}, {1.45, 0.55, 0.05}, {0.35, 1.25, 0.2}, {0.02, 0.3, 1.1}, {}, {}}};
  return test::PressXyz(kOffHue, a);
}

// A fitted model, its separator at `limit` and the gamut boundary, as the
// compiler makes them.
struct Printer {
  ForwardModel Model;
  std::unique_ptr<PrintModel> Print;
  std::unique_ptr<Separator> Sep;
  ColourSpaceState Colour;
  PrinterGamut Gamut;

  Printer(Vec3 (*xyz)(const Inks&), double limit, bool cyan = true) {
    const Vec3 paper = xyz({});
    std::vector<FitSample> samples;
    for (int k = 0; k < 5; ++k)
      for (int c = 0; c < (cyan ? 7 : 1); ++c)
        for (int m = 0; m < 7; ++m)
          for (int y = 0; y < 7; ++y) {
            const Inks a{k / 4.0, c / 6.0, m / 6.0, y / 6.0, 0, 0};
            samples.push_back({a, XyzToLab(xyz(a), paper)});
          }
    FitOptions o;
    o.Threads = 4;
    Model = ForwardModel::Fit(samples, o);
    Print = std::make_unique<PrintModel>(Model);
    Sep = std::make_unique<Separator>(*Print, limit);
    const double blackJ = LabToAppearance(Colour, Sep->Darkest().Colour).J;
    Gamut = BuildPrinterGamut(*Sep, *Print, Colour, blackJ, 4);
  }
};

GmaRecord Preset(GmaPreset p, const Printer& pr) {
  GmaRecord g{};
  ResetGma(g);
  ApplyGmaPreset(p, g, pr.Gamut.Boundary, pr.Gamut.BlackJ);
  return g;
}

bool WithinBounds(const std::array<PrimaryFigure, kPrimaries>& f, int i) {
  return std::fabs(f[static_cast<std::size_t>(i)].HueError) <= kPrimaryHueBound &&
         f[static_cast<std::size_t>(i)].Chroma >= kPrimaryChromaBound;
}

// No hue inversion: the printed hue (degree d turned by the definition's hue
// shift) grows by more than `minStep` from each degree to the next, all round.
void ExpectHueRunsOneWay(const GmaRecord& g, double minStep) {
  double previous = HueValue(g, HueShift, 0) * 50.0;
  for (int d = 1; d <= 360; ++d) {
    const double turned = d + HueValue(g, HueShift, d * kPi / 180.0) * 50.0;
    EXPECT_GT(turned - previous, minStep) << "at " << d << " degrees";
    previous = turned;
  }
}

class OrvanePresets : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { OffHue = new Printer(OffHueXyz, 3.0); }
  static void TearDownTestSuite() { delete OffHue; }
  static Printer* OffHue;
};
Printer* OrvanePresets::OffHue = nullptr;

// The editor's saturation and photo presets leave the primaries far from
// this printer's; fitted, every primary lands on the printer's within the
// bounds, its hue turn stays monotone around the circle, and the lookup of a
// mapped primary is the printer's own primary.
TEST_F(OrvanePresets, SaturationAndPhotoCarryThePrimariesOntoThePrintersOwn) {
  const Printer& pr = *OffHue;
  const auto primaries = PrinterPrimaries(*pr.Sep, pr.Colour);
  PresetMapper mapper(pr.Gamut.Boundary, pr.Gamut.BlackJ);
  for (GmaPreset p : {GmaPreset::Saturation, GmaPreset::Photo}) {
    SCOPED_TRACE(static_cast<int>(p));
    GmaRecord g = Preset(p, pr);
    const auto before = MeasurePrimaries(mapper, g, primaries);
    int missedBefore = 0;
    for (int i = 0; i < kPrimaries; ++i) missedBefore += !WithinBounds(before, i);
    EXPECT_GE(missedBefore, 3) << "the fixture should show the fault";

    AimPrimaries(g, mapper, primaries);
    const auto after = MeasurePrimaries(mapper, g, primaries);
    for (int i = 0; i < kPrimaries; ++i) {
      SCOPED_TRACE(kPrimaryNames[i]);
      const PrimaryFigure& f = after[static_cast<std::size_t>(i)];
      EXPECT_LE(std::fabs(f.HueError), 1.0);
      EXPECT_GE(f.Chroma, 0.95);
      // The mapped colour is the printer's primary itself (as near as the boundary allows).
      const Lab mapped = AppearanceToLab(pr.Colour, f.Mapped), own = AppearanceToLab(pr.Colour, f.Printer);
      EXPECT_LT(DeltaE2000(mapped, own), 3.0);
    }
    ExpectHueRunsOneWay(g, 0.2);
  }
}

// The accurate preset moves the colours the printer can print by well under
// half a unit; the editor's own values (its tone curve) move them by several.
// The default lies between accurate and photo on both counts.
TEST_F(OrvanePresets, AccurateLeavesPrintableColoursWhereTheyAreAndDefaultLiesBetween) {
  const Printer& pr = *OffHue;
  const auto primaries = PrinterPrimaries(*pr.Sep, pr.Colour);
  PresetMapper mapper(pr.Gamut.Boundary, pr.Gamut.BlackJ);
  const InGamutSet inGamut = InGamutColours(*pr.Sep, pr.Colour, 4);
  ASSERT_GT(inGamut.Rgb.size(), 100u);
  const double sourceBlackJ = mapper.Gamut().SourceBlackJ;

  GmaRecord accurate = Preset(GmaPreset::Accurate, pr);
  EXPECT_GT(InGamutError(mapper, accurate, inGamut, pr.Colour), 2.0) << "the editor's values are not colorimetric";
  ColorimetricTones(accurate, sourceBlackJ, pr.Gamut.BlackJ);
  const double accurateError = InGamutError(mapper, accurate, inGamut, pr.Colour);
  EXPECT_LT(accurateError, 0.5);
  // A colour well inside the gamut keeps its lightness and chroma exactly.
  mapper.Use(accurate);
  const Jab grey = mapper.Source(128, 128, 128), mid = mapper.Source(150, 120, 110);
  EXPECT_NEAR(mapper.Map(grey).J, grey.J, 1e-6);
  EXPECT_NEAR(mapper.Map(mid).J, mid.J, 1e-6);
  EXPECT_NEAR(std::hypot(mapper.Map(mid).A, mapper.Map(mid).B), std::hypot(mid.A, mid.B), 1e-6);

  GmaRecord photo = Preset(GmaPreset::Photo, pr);
  AimPrimaries(photo, mapper, primaries);
  GmaRecord def = Preset(GmaPreset::Default, pr);
  ColorimetricTones(def, sourceBlackJ, pr.Gamut.BlackJ);
  AimPrimaries(def, mapper, primaries);
  ScaleSteering(def, kDefaultSteering, pr.Gamut.Boundary, pr.Gamut.BlackJ);
  const double photoError = InGamutError(mapper, photo, inGamut, pr.Colour);
  const double defaultError = InGamutError(mapper, def, inGamut, pr.Colour);
  EXPECT_GT(defaultError, accurateError);
  EXPECT_LT(defaultError, photoError);
  const auto a = MeasurePrimaries(mapper, accurate, primaries), d = MeasurePrimaries(mapper, def, primaries);
  for (int i = 0; i < kPrimaries; ++i) {
    SCOPED_TRACE(kPrimaryNames[i]);
    EXPECT_LE(std::fabs(d[static_cast<std::size_t>(i)].HueError), std::fabs(a[static_cast<std::size_t>(i)].HueError) * 0.6 + 0.5);
  }
}

// A printer without cyan ink: red, yellow and magenta are still carried onto
// the printer's; green, cyan and blue, which would need the missing ink, are
// not steered at all, and no hue overtakes another.
TEST(OrvanePresetsMissingInk, OnlyThePrimariesTheInksMakeAreSteered) {
  const Printer pr(OffHueXyz, 3.0, false);
  ASSERT_FALSE(pr.Model.InkUsed()[1]);
  const auto aim = PrimariesTheInksMake(pr.Model.InkUsed());
  EXPECT_EQ(aim, (std::array<bool, kPrimaries>{true, true, false, false, false, true}));
  const auto primaries = PrinterPrimaries(*pr.Sep, pr.Colour);
  PresetMapper mapper(pr.Gamut.Boundary, pr.Gamut.BlackJ);
  GmaRecord g = Preset(GmaPreset::Saturation, pr);
  const GmaRecord editor = g;
  AimPrimaries(g, mapper, primaries, aim);
  const auto f = MeasurePrimaries(mapper, g, primaries);
  for (int i : {0, 1, 5}) EXPECT_TRUE(WithinBounds(f, i)) << kPrimaryNames[i];
  for (int i : {2, 3, 4}) {
    const double h = std::atan2(f[static_cast<std::size_t>(i)].Source.B, f[static_cast<std::size_t>(i)].Source.A);
    EXPECT_NEAR(HueValue(g, HueShift, h), 0.0, 1e-6) << kPrimaryNames[i];
    EXPECT_NEAR(HueValue(g, ChromaRange, h), HueValue(editor, ChromaRange, h), 1e-6) << kPrimaryNames[i];
  }
  ExpectHueRunsOneWay(g, 0.1);
}

// Printer primaries in another hue order (here yellow and green exchanged)
// would fold the hue circle: the turns are reduced until it runs one way.
TEST_F(OrvanePresets, PrimariesOutOfHueOrderNeverFoldTheHueCircle) {
  const Printer& pr = *OffHue;
  auto primaries = PrinterPrimaries(*pr.Sep, pr.Colour);
  std::swap(primaries[1], primaries[2]);
  PresetMapper mapper(pr.Gamut.Boundary, pr.Gamut.BlackJ);
  GmaRecord g = Preset(GmaPreset::Photo, pr);
  AimPrimaries(g, mapper, primaries);
  ExpectHueRunsOneWay(g, 0.09);
}

// A primary the outline falls short of becomes the point of its segment; one
// inside the outline, or much nearer the centre than the point it would
// replace, leaves the boundary alone.
TEST(OrvanePresetsBoundary, PrimariesTheOutlineMissesBecomeItsPoints) {
  // A sphere of radius 60 whose segment (0, 10) (hues 0..17 degrees, about
  // J 50) keeps a farther point at 16 degrees: at 3 degrees the outline is the
  // chord from the neighbouring sector's point to it.
  GamutBoundary sphere{};
  ResetSegments(sphere, 60);
  const double far = 16.0 * kPi / 180, hue = 3.0 * kPi / 180;
  BoundarySegment& s0 = sphere[0][10];
  s0.J = 50;
  s0.A = static_cast<float>(80 * std::cos(far));
  s0.B = static_cast<float>(80 * std::sin(far));
  s0.Hue = static_cast<float>(far);
  s0.Elevation = 0;
  s0.Radius = 80;
  s0.Count = 1;
  const double outline = std::hypot(BoundaryPointAtHue(sphere, 10, hue).A, BoundaryPointAtHue(sphere, 10, hue).B);
  ASSERT_LT(outline, 70);

  struct Case {
    double Chroma;
    bool Taken;
  };
  const Case cases[] = {{78, true}, {outline + 5, false}, {outline - 2, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Chroma);
    GamutBoundary b = sphere;
    const Jab p{50, c.Chroma * std::cos(hue), c.Chroma * std::sin(hue)};
    std::array<Jab, kPrimaries> primaries{};
    primaries.fill(Jab{50, 0, 0});  // no chroma: not aimed at, never placed
    primaries[5] = p;
    PutPrimariesOnBoundary(b, primaries);
    const Jab on = BoundaryPointAtHue(b, 10, hue);
    if (c.Taken) {
      EXPECT_NEAR(on.J, p.J, 1e-4);
      EXPECT_NEAR(std::hypot(on.A, on.B), c.Chroma, 1e-4);
    }
    int changed = 0;
    for (int h = 0; h < kBoundarySteps; ++h)
      for (int e = 0; e < kBoundarySteps; ++e)
        changed += b[h][e].Radius != sphere[h][e].Radius || b[h][e].J != sphere[h][e].J || b[h][e].A != sphere[h][e].A;
    EXPECT_EQ(changed, c.Taken ? 1 : 0);
  }
}

// Below 200 % the overprints are what the limit allows, shared evenly.
TEST_F(OrvanePresets, OverprintsStayWithinTheInkLimit) {
  const Separator tight(*OffHue->Print, 1.6);
  const auto inks = PrinterPrimaryInks(tight);
  for (int i = 0; i < kPrimaries; ++i) {
    double total = 0;
    for (double v : inks[static_cast<std::size_t>(i)]) total += v;
    EXPECT_LE(total, 1.6 + 1e-9) << kPrimaryNames[i];
  }
  const Inks& red = inks[0];  // M + Y
  EXPECT_NEAR(red[2], 0.8, 0.01);
  EXPECT_NEAR(red[3], 0.8, 0.01);
  EXPECT_NEAR(inks[3][1], 1.0, 1e-9);  // solid cyan fits
}

// Through the compiler and the driver: the profile's saturation and photo
// presets print the working space's cyan and magenta with their own ink, its
// figures are in "Forward Model", and "GAM_0" is the default preset.
// A profile of the off-hue press (`cyan` false: without cyan ink), compiled.
CompileResult CompileOffHue(const std::string& path, bool cyan) {
  std::vector<std::string> lines;
  for (int k = 0; k < 4; ++k)
    for (int c = 0; c < (cyan ? 5 : 1); ++c)
      for (int m = 0; m < 5; ++m)
        for (int y = 0; y < 5; ++y) {
          SwatchLine l;
          l.Amounts = {k * 85, c * 255 / 4, m * 255 / 4, y * 255 / 4, 0, 0};
          Inks a{};
          for (int i = 0; i < 4; ++i) a[static_cast<std::size_t>(i)] = l.Amounts[static_cast<std::size_t>(i)] / 255.0;
          l.Values = OffHueXyz(a);
          lines.push_back(FormatSwatchLine(l));
        }
  WriteFileAtomically(path, "[Profile Info]\nProfile_Desc=Off hue\n[Search Info]\nProfile_Catagory=CLR\n"
                            "PRN_Catagory=ROLAND_CJ70\n[PrintedSettings]\nXResolution=360\nUCR_MaxInk=765\n" +
                                test::SwatchSection(lines));
  CompileOptions o;
  o.Threads = 4;
  return CompileProfile(path, o);
}

bool Mentions(const std::vector<std::string>& lines, const std::string& what) {
  for (const std::string& l : lines)
    if (l.find(what) != std::string::npos) return true;
  return false;
}

TEST(OrvanePresetsCompiled, TheProfilesPresetsPrintThePrimariesWithTheirOwnInk) {
  test::TempDir dir;
  const std::string path = dir / "OffHue.icc";
  const CompileResult r = CompileOffHue(path, true);
  EXPECT_FALSE(Mentions(r.Warnings, "preset"));  ASSERT_EQ(r.Presets.size(), 4u);
  for (const PresetFigures& f : r.Presets) {
    if (f.Section == "GMA_2" || f.Section == "GMA_3") {
      EXPECT_EQ(MissedPrimaries(f), "") << f.Section;
    }
  }

  const IniFile ini(path);
  EXPECT_EQ(ini.ReadString("Forward Model", "PresetPrimaryOrder", ""), "R,Y,G,C,B,M");
  EXPECT_LE(ini.ReadFloat("Forward Model", "GMA_2PrimaryHueErrorMaxDeg", 99), kPrimaryHueBound);
  EXPECT_GE(ini.ReadFloat("Forward Model", "GMA_3PrimaryChromaMinPct", 0), 100 * kPrimaryChromaBound);
  EXPECT_LT(ini.ReadFloat("Forward Model", "GMA_1InGamutMeanDE2000", 99), 0.5);
  for (const char* key : {"DESC", "GMA", "H3", "H7"})
    EXPECT_EQ(ini.ReadString("GAM_0", key, "-"), ini.ReadString("GMA_0", key, "+")) << key;

  // The driver's own path: profile loaded, the section selected, node inks
  // with the job's default black generation (plane values, 255 = no ink).
  ColourSpaceState colour;
  GamutState gamut(colour);
  GmaState gma;
  ColourContext cc{colour, gamut, gma};
  ProfileTransform t;
  LoadProfileTransform(t, cc, path, true, 0);
  for (const char* section : {"GMA_2", "GMA_3"}) {
    SCOPED_TRACE(section);
    GmaRecord g{};
    ResetGma(g);
    bool lc = true;
    ReadGma(g, section, path, lc);
    ApplyJobGma(cc, g);
    const NodeInkConverter conv(t, cc, StartupWorkingGcr());
    const auto cyan = conv.NodeInks(0, 255, 255, false), magenta = conv.NodeInks(255, 0, 255, false);
    EXPECT_GE(255 - cyan[1], 0.9 * 255) << "cyan's own ink";
    EXPECT_GE(255 - magenta[2], 0.9 * 255) << "magenta's own ink";
  }
}

// Without cyan ink the saturation and photo presets cannot reach cyan, green
// and blue: the compile says so, naming them, and still writes every preset.
TEST(OrvanePresetsCompiled, SaysWhichPrimariesAPresetCannotReach) {
  test::TempDir dir;
  const std::string path = dir / "NoCyan.icc";
  const CompileResult r = CompileOffHue(path, false);
  ASSERT_EQ(r.Presets.size(), 4u);
  int warned = 0;
  for (const std::string& w : r.Warnings)
    if (w.find("preset") != std::string::npos) {
      ++warned;
      EXPECT_NE(w.find("Green, Cyan, Blue"), std::string::npos) << w;
      EXPECT_EQ(w.find("Red"), std::string::npos) << w;
    }
  EXPECT_EQ(warned, 2);  // saturation and photo
  const IniFile ini(path);
  for (const char* section : {"GMA_0", "GMA_1", "GMA_2", "GMA_3", "GAM_0"}) EXPECT_TRUE(ini.SectionExists(section)) << section;
}

}  // namespace
}  // namespace kr::orvane
