/*
 * Compiles synthetic printers through CompileProfile and checks what lands on disk: the profile's
 * sections, the ink table and the stored forward model. The compiler tests build a profile with
 * ProfileText, write it into a temporary folder, compile it and read the files back. They cover
 * the accuracy of the colours, repeatable output, a compile killed midway, linearised curves and
 * refused input that must leave the folder as it was. A last test runs the command-line tool and
 * looks at its exit status.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "base/checksum.h"
#include "base/errors.h"
#include "base/ini_file.h"
#include "base/numeric.h"
#include "base/text_list.h"
#include "cie.h"
#include "colour/colour_spaces.h"
#include "colour/gamut_boundary.h"
#include "compiler.h"
#include "lut_file.h"
#include "printer_gamut.h"
#include "separation/profile_lut.h"
#include "separation/profile_transform.h"
#include "separator.h"
#include "synthetic_printer.h"

namespace fs = std::filesystem;

namespace kr::orvane {
namespace {

std::string Slurp(const std::string& path) {
  std::string s;
  EXPECT_TRUE(ReadWholeFile(path, s)) << path;
  return s;
}

// Ends inside [PrintedSettings], so text appended straight after it becomes more keys of that
// section.
const char kHead[] =
    "[Profile Info]\nProfile_Desc=Synthetic\n[Search Info]\nProfile_Catagory=CLR\nPRN_Catagory=ROLAND_CJ70\n"
    "[PrintedSettings]\nXResolution=360\n";

// The order matters: printed continues the section that kHead leaves open, while extra has to
// start with a section header of its own.
std::string ProfileText(const std::vector<std::string>& lines, const std::string& printed = "UCR_MaxInk=765\n",
                        const std::string& extra = "") {
  return kHead + printed + extra + test::SwatchSection(lines);
}

CompileOptions Options(int threads, bool linearise = false) {
  CompileOptions o;
  o.Threads = threads;
  o.Linearise = linearise;
  return o;
}

std::vector<NodeInks> ReadLut(const std::string& path) {
  const std::string lut = Slurp(path);
  return ReadLutImage({lut.begin(), lut.end()});
}

ForwardModel ReadModel(const std::string& path) {
  const std::string m = Slurp(path);
  return ForwardModel::Deserialise(std::vector<std::uint8_t>(m.begin(), m.end()));
}

// The synthetic CMYK printer measured at five levels per ink, compiled and
// checked against what the driver reads (one compile: it is the slow part).
TEST(OrvaneCompiler, CompilesAMeasuredCmykPrinter) {
  test::TempDir dir;
  const std::vector<std::string> swatches = test::SyntheticSwatches({0, 1, 2, 3}, 5);
  const std::string path = dir / "Synthetic.icc";
  WriteFileAtomically(path, ProfileText(swatches));
  const CompileResult r = CompileProfile(path, Options(4));

  // Fit figures.
  EXPECT_EQ(r.Patches, static_cast<int>(swatches.size()));
  EXPECT_LT(r.Fit.Mean, 0.3);
  // One tenth of the patches less one is held out, rounded down: 41 patches would give 4. The
  // bound on their error is looser than the one on the fit.
  EXPECT_EQ(r.HeldOut.Count, (r.Patches - 1) / 10);
  EXPECT_LT(r.HeldOut.Mean, 1.0);

  // The table beside the profile.
  EXPECT_EQ(r.LutFile, dir / "Synthetic.LUT");
  const std::vector<NodeInks> nodes = ReadLut(r.LutFile);
  ASSERT_EQ(nodes.size(), kLutEntries);
  // Nodes run from 0 to 64 on each axis: 32 is the neutral middle of a and b, and 64 the lightest
  // J.
  EXPECT_EQ(nodes[LutEntry(32, 32, 64)], (NodeInks{0, 0, 0, 0, 0, 0}));  // the paper: no ink
  const NodeInks& grey = nodes[LutEntry(32, 32, 24)];                    // a dark grey: mostly black
  EXPECT_GT(grey[0], 100);
  EXPECT_LT(grey[1] + grey[2] + grey[3], 60);
  const NodeInks& dark = nodes[LutEntry(32, 32, 0)];  // below the black: the darkest mix, within the limit
  EXPECT_EQ(dark[0], 255);
  // 765 is the profile's UCR_MaxInk, 300 % in units of 255; the 2 leaves room for four amounts
  // each raised by up to a half on rounding to a byte.
  EXPECT_LE(dark[0] + dark[1] + dark[2] + dark[3], 765 + 2);
  EXPECT_GT(r.InGamutNodes, 5000);

  // Nodes inside the gamut print their own colour, by the model and by the printer itself.
  const ForwardModel model = ReadModel(r.ModelFile);
  const PrintModel print(model);
  const Separator sep(print, 3.0);
  const ColourSpaceState colour;
  int checked = 0;
  // Takes every fourth node, 17 per axis, so 4913 candidates.
  for (int ia = 0; ia < 65; ia += 4)
    for (int ib = 0; ib < 65; ib += 4)
      for (int iJ = 0; iJ < 65; iJ += 4) {
        const Lab target = AppearanceToLab(colour, ColourSpaceState::LutCoordsToJab({LutCoordinate(ia), LutCoordinate(ib), LutCoordinate(iJ)}));
        // The negated test also drops a NaN lightness. Nodes farther than 0.05 from a printable
        // colour are skipped because the table can only hold some printable mix for them, not the
        // target itself.
        if (!(target.L > 0) || sep.Nearest(target).Distance > 0.05) continue;
        const NodeInks& n = nodes[LutEntry(ia, ib, iJ)];
        const Inks inks{n[0] / 255.0, n[1] / 255.0, n[2] / 255.0, n[3] / 255.0, 0, 0};
        EXPECT_LT(DeltaE2000(print.Evaluate(inks), target), 0.5) << ia << " " << ib << " " << iJ;
        // Printing on the synthetic printer adds the model's own fitting error to the table's, so
        // the limit is wider than for the model alone.
        EXPECT_LT(DeltaE2000(XyzToLab(test::SyntheticXyz(inks), test::SyntheticXyz({})), target), 2.0);
        ++checked;
      }
  // Without this the loop would pass even if the filter skipped every node.
  EXPECT_GT(checked, 50);

  // The sections of the profile.
  const IniFile p(path);
  const Vec3 paper = test::SyntheticXyz({});
  // The white point is stored scaled to Yn = 1, so a paper of 84.48, 87.62, 74.57 would become
  // about 0.964, 1, 0.851.
  EXPECT_NEAR(p.ReadFloat("WhitePoint", "Xn", 0), paper.X / paper.Y, 1e-3);
  EXPECT_EQ(p.ReadFloat("WhitePoint", "Yn", 0), 1.0);
  EXPECT_NEAR(p.ReadFloat("WhitePoint", "Zn", 0), paper.Z / paper.Y, 1e-3);
  const Lab black = XyzToLab({p.ReadFloat("BlackPoint", "Xn", 0), p.ReadFloat("BlackPoint", "Yn", 0), p.ReadFloat("BlackPoint", "Zn", 0)},
                             colour.LabWhite);
  EXPECT_NEAR(black.L, r.Black.L, 1e-6);
  EXPECT_LT(black.L, 20);
  EXPECT_EQ(p.ReadString("Lookup Tables", "CIECAM97LUT", ""), "Synthetic.LUT");
  EXPECT_EQ(p.ReadInteger("PrintedSettings", "UCR_MaxInk", 0), 765);
  EXPECT_EQ(p.ReadFloat("PrintedSettings", "UCR_X1", -1), r.BlackGeneration.Gcr.X1);  // chosen when none was given
  EXPECT_EQ(p.ReadString("Forward Model", "BlackGeneration", ""), "chosen");
  EXPECT_EQ(p.ReadInteger("PrintedSettings", "UCR_MODE", 0), 1);
  EXPECT_EQ(p.ReadString("Search Info", "PRN_Catagory", ""), "ROLAND_CJ70");  // kept
  EXPECT_EQ(p.ReadInteger("SWATCHES", "COUNT", 0), static_cast<int>(swatches.size()));
  EXPECT_EQ(p.ReadString("SWATCHES", "7", ""), swatches[7]);
  for (const char* key : {"Black", "Cyan", "Magenta", "Yellow", "Orange", "Green", "Red", "Blue"}) {
    // Without linearising, the curves are the identity, also for inks this printer lacks; the
    // steps of 51 look at 0, 51, 102, 153, 204 and 255.
    const std::vector<std::string> items = SplitCommaText(p.ReadString("Curves", key, ""));
    ASSERT_EQ(items.size(), 256u) << key;
    for (int i = 0; i < 256; i += 51) EXPECT_EQ(items[static_cast<std::size_t>(i)], std::to_string(i));
  }
  for (const char* key : {"KR_TO_L", "L_TO_KR", "CR_TO_L", "L_TO_CR", "MR_TO_L", "L_TO_MR", "YR_TO_L", "L_TO_YR"}) {
    const std::vector<std::string> items = SplitCommaText(p.ReadString("Black Generation", key, ""));
    ASSERT_EQ(items.size(), 256u) << key;
    EXPECT_EQ(items[255], "255");
  }
  // An identity table would satisfy the checks above; differing from the identity Yellow curve
  // shows that this one carries values of its own.
  EXPECT_NE(p.ReadString("Black Generation", "YR_TO_L", ""), p.ReadString("Curves", "Yellow", ""));

  // The boundary loads back as the driver loads it, with the black's lightness.
  ColourSpaceState scratch;
  GamutState state(scratch);
  GamutBoundary b{};
  EXPECT_EQ(p.ReadInteger("GBD", "COUNT", 0), 119);
  EXPECT_NEAR(state.LoadGbd(p.Path(), b), r.GamutBlackJ, 1e-4);
  // b starts zeroed, so a boundary that loaded as nothing would show here as zero chroma.
  double maxChroma = 0;
  for (const auto& sector : b)
    for (const BoundarySegment& s : sector) maxChroma = std::max(maxChroma, std::hypot(double(s.A), double(s.B)));
  EXPECT_GT(maxChroma, 30);

  const char* names[4] = {"Default", "Acurate", "Saturation", "Photo"};
  for (int k = 0; k < 4; ++k) {
    const std::string s = "GMA_" + std::to_string(k);
    EXPECT_EQ(p.ReadString(s, "DESC", ""), names[k]);
    EXPECT_EQ(p.ReadInteger(s, "RI#", -1), k);
    EXPECT_EQ(p.ReadInteger(s, "M#", -1), k == 2 ? 1 : 0);
  }
  // GAM_0 must mirror GMA_0: the loop finds missing or changed keys, and the equal counts rule out
  // extra ones.
  for (const std::string& key : p.Keys("GMA_0")) EXPECT_EQ(p.ReadString("GAM_0", key, "?"), p.ReadString("GMA_0", key, "")) << key;
  EXPECT_EQ(p.Keys("GAM_0").size(), p.Keys("GMA_0").size());
  EXPECT_FALSE(p.ReadString("Forward Model", "FitMeanDE2000", "").empty());
}

// A two-ink printer compiles quickly enough to compile more than once.
TEST(OrvaneCompiler, GivesTheSameBytesWithAnyThreadCountAndOnRecompiling) {
  test::TempDir dir;
  const std::string text = ProfileText(test::SyntheticSwatches({1, 2}, 6));
  WriteFileAtomically(dir / "A.icc", text);
  WriteFileAtomically(dir / "B.icc", text);
  CompileProfile(dir / "A.icc", Options(1));
  CompileProfile(dir / "B.icc", Options(3));
  EXPECT_TRUE(Slurp(dir / "A.LUT") == Slurp(dir / "B.LUT"));
  // The profile records the names of its table and model, so both are renamed before comparing.
  // replace throws if a name is not found, which also fails the test.
  std::string b = Slurp(dir / "B.icc");
  const std::string bName = "B.LUT", aName = "A.LUT", bModel = "B.FWD", aModel = "A.FWD";
  b.replace(b.find(bName), bName.size(), aName);
  b.replace(b.find(bModel), bModel.size(), aModel);
  EXPECT_TRUE(Slurp(dir / "A.icc") == b);
  const std::string lut = Slurp(dir / "A.LUT"), profile = Slurp(dir / "A.icc");
  // The input is now a compiled profile, so this holds only if a compile replaces the sections
  // written before and reaches the same result from the settings it stored.
  CompileProfile(dir / "A.icc", Options(2));
  EXPECT_TRUE(Slurp(dir / "A.LUT") == lut);
  EXPECT_TRUE(Slurp(dir / "A.icc") == profile);
  for (const auto& entry : fs::directory_iterator(dir.Path()))
    EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
}

TEST(OrvaneCompiler, AKilledCompileNeverLeavesATableTheDriverWouldUseWithTheWrongProfile) {
  // The profile records its table's checksum and is put in place last: after a
  // kill at any moment the profile and table on disk either belong together
  // or the driver refuses the pair naming the fix. The next compile removes
  // the dead compile's temporary files and completes.
  test::TempDir dir;
  const std::string path = dir / "K.icc";
  WriteFileAtomically(path, ProfileText(test::SyntheticSwatches({1, 2}, 5)));
  CompileProfile(path, Options(2));
  const std::string oldProfile = Slurp(path), oldLut = Slurp(dir / "K.LUT");
  EXPECT_NO_THROW(CheckLutChecksum(path, dir / "K.LUT"));
  EXPECT_NE(oldProfile.find(std::string(kLutChecksumKey) + "=" + ContentChecksum({reinterpret_cast<const std::uint8_t*>(oldLut.data()), oldLut.size()})),
            std::string::npos);
  // Recompiling with other measurements gives another table.
  const std::string next = ProfileText(test::SyntheticSwatches({1, 2}, 6));
  std::string newLut;
  {
    // An undisturbed compile in another folder, under the same file name, yields the finished
    // table so that the loop below can recognise it.
    test::TempDir side;
    WriteFileAtomically(side / "K.icc", next);
    CompileProfile(side / "K.icc", Options(2));
    newLut = Slurp(side / "K.LUT");
  }
  // If both tables were equal, the loop could not tell which compile a table came from.
  ASSERT_TRUE(newLut != oldLut);
  int mixed = 0;
  // Each round starts from the old matching pair and kills the child after a longer delay, 0, 20,
  // 40 and so on up to 220 ms, to reach different stages of the compile.
  for (int i = 0; i < 12; ++i) {
    WriteFileAtomically(path, oldProfile);
    WriteFileAtomically(dir / "K.LUT", oldLut);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child must not return into the test runner: every exception is caught, and _exit skips
    // the exit handlers and the output buffers copied from the parent.
    if (child == 0) {
      WriteFileAtomically(path, next);
      try {
        CompileProfile(path, Options(1));
      } catch (...) {
        _exit(2);
      }
      _exit(0);
    }
    ::usleep(static_cast<useconds_t>(20000 * i));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    const std::string profileNow = Slurp(path);
    // Neither the old text nor the uncompiled next one, so a compile got as far as putting its
    // profile in place. Before that point the old table is the right partner, after it the new
    // one.
    const bool compiled = profileNow != oldProfile && profileNow != next;
    if (Slurp(dir / "K.LUT") == (compiled ? newLut : oldLut)) {
      EXPECT_NO_THROW(CheckLutChecksum(path, dir / "K.LUT")) << "kill " << i;
    } else {
      ++mixed;
      try {
        CheckLutChecksum(path, dir / "K.LUT");
        ADD_FAILURE() << "kill " << i << ": a table of another compile passes for the profile's own";
      } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("orvane"), std::string::npos) << e.what();
      }
    }
  }
  CompileProfile(path, Options(2));
  EXPECT_NO_THROW(CheckLutChecksum(path, dir / "K.LUT"));
  for (const auto& entry : fs::directory_iterator(dir.Path()))
    EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
  // How many kills hit the gap between the two files depends on timing, so the count is reported
  // and not asserted.
  RecordProperty("mixed", mixed);
}

TEST(OrvaneCompiler, LinearisingChangesTheInksButNotTheColours) {
  test::TempDir dir;
  const std::string text = ProfileText(test::SyntheticSwatches({1, 2}, 6));
  WriteFileAtomically(dir / "Plain.icc", text);
  WriteFileAtomically(dir / "Even.icc", text);
  CompileProfile(dir / "Plain.icc", Options(2));
  CompileProfile(dir / "Even.icc", Options(2, true));
  const IniFile even(dir / "Even.icc");
  const std::vector<std::string> cyan = SplitCommaText(even.ReadString("Curves", "Cyan", ""));
  ASSERT_EQ(cyan.size(), 256u);
  EXPECT_EQ(cyan[255], "255");
  EXPECT_EQ(cyan[0], "0");
  EXPECT_NE(cyan[128], "128");
  EXPECT_EQ(SplitCommaText(even.ReadString("Curves", "Black", ""))[128], "128");  // not an ink of the printer
  std::array<int, 256> curve{};
  for (int i = 0; i < 256; ++i) curve[static_cast<std::size_t>(i)] = *ParseInt(cyan[static_cast<std::size_t>(i)]);
  const std::array<int, 256> magentaCurve = [&] {
    std::array<int, 256> c{};
    const std::vector<std::string> m = SplitCommaText(even.ReadString("Curves", "Magenta", ""));
    for (int i = 0; i < 256; ++i) c[static_cast<std::size_t>(i)] = *ParseInt(m[static_cast<std::size_t>(i)]);
    return c;
  }();
  // What the driver prints: the table's amounts through the curves.
  const ForwardModel model = ReadModel(dir / "Plain.FWD");
  // The model fitted for Plain judges both tables, so differences come from the tables and curves
  // alone.
  const PrintModel print(model);
  const std::vector<NodeInks> plain = ReadLut(dir / "Plain.LUT"), lin = ReadLut(dir / "Even.LUT");
  int differ = 0;
  std::vector<double> errors;
  // 97 shares no factor with 65, the nodes per axis, so the samples spread over the positions
  // instead of repeating a few.
  for (std::size_t e = 0; e < kLutEntries; e += 97) {
    const Lab a = print.Evaluate({0, plain[e][1] / 255.0, plain[e][2] / 255.0, 0, 0, 0});
    // The curve is read and answered in complements: amount 0 looks up entry 255, gets 255 and
    // stays 0; amount 255 looks up entry 0, gets 0 and stays 255. The checks on cyan[0] and
    // cyan[255] above pin exactly these two ends.
    const double c = (255 - curve[static_cast<std::size_t>(255 - lin[e][1])]) / 255.0;
    const double m = (255 - magentaCurve[static_cast<std::size_t>(255 - lin[e][2])]) / 255.0;
    const Lab b = print.Evaluate({0, c, m, 0, 0, 0});
    errors.push_back(DeltaE2000(a, b));
    if (plain[e][1] != lin[e][1]) ++differ;
  }
  // Guards against a linearisation that did nothing, which would pass the colour checks below.
  EXPECT_GT(differ, 100);
  EXPECT_LT(Summarise(errors).Mean, 0.3);
  EXPECT_LT(Summarise(errors).P95, 1.0);
}

TEST(OrvaneCompilerInput, RefusesBadInputWithoutTouchingTheProfile) {
  std::vector<std::string> good = test::SyntheticSwatches({1, 2}, 5);
  // Works on a copy of the good swatches with one line replaced, so each case differs from valid
  // input in a single place.
  auto with = [&](std::size_t at, const std::string& line) {
    std::vector<std::string> v = good;
    v[at] = line;
    return ProfileText(v);
  };
  std::vector<std::string> noPaper(good.begin() + 1, good.end());
  struct Case {
    std::string Text, Message;
  };
  const Case cases[] = {
      {std::string(kHead), "no lines"},
      {ProfileText(noPaper), "no paper patch"},
      {ProfileText({good.begin(), good.begin() + 10}), "Too few patches"},
      {with(3, "00,FF,00,00,00,00, C,11.46,x,47.31"), "is not a number"},
      {with(3, "00,FF,00,00,00,00, C,11.46,-3,47.31"), "is negative"},
      {with(3, "00,FF,00,00,00, C,11.46,16.77,47.31"), "inconsistent ink counts"},
      {ProfileText(good, "UCR_MaxInk=50\n"), "UCR_MaxInk"},
      {ProfileText(good, "UCR_MaxInk=765\nUCR_X1=abc\n"), "UCR_X1"},
      {ProfileText(good, "UCR_MaxInk=765\nUCR_Y2=1.5\n"), "UCR_Y2"},
      {ProfileText(good, "", "[Lookup Tables]\nCIECAM97LUT=../elsewhere/P.LUT\n"), "profile's own folder"},
      {ProfileText(good, "", "[Lookup Tables]\nCIECAM97LUT=/tmp/P.LUT\n"), "profile's own folder"},
      {ProfileText(good, "", "[Lookup Tables]\nCIECAM97LUT=P.icc\n"), "profile's own folder"},
  };
  for (const Case& c : cases) {
    test::TempDir dir;
    // The name matters: the case CIECAM97LUT=P.icc names the profile itself, which the table would
    // then overwrite.
    const std::string path = dir / "P.icc";
    WriteFileAtomically(path, c.Text);
    try {
      CompileProfile(path, Options(2));
      ADD_FAILURE() << "accepted: " << c.Message;
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find(c.Message), std::string::npos) << e.what();
    }
    // A refused profile keeps its bytes, and the folder holds it alone: no table, model or
    // temporary file.
    EXPECT_EQ(Slurp(path), c.Text);
    int files = 0;
    for (const auto& entry : fs::directory_iterator(dir.Path())) {
      (void)entry;
      ++files;
    }
    EXPECT_EQ(files, 1) << c.Message;
  }
  EXPECT_THROW(CompileProfile("/nonexistent/P.icc", Options(1)), IoError);
  // A table named in the profile's own folder is written there.
  test::TempDir dir;
  WriteFileAtomically(dir / "P.icc", ProfileText(good, "", "[Lookup Tables]\nCIECAM97LUT=Other.lut\n"));
  // The counterpart to the refused paths: a bare file name is accepted, used for the table and
  // kept in the profile.
  EXPECT_EQ(CompileProfile(dir / "P.icc", Options(2)).LutFile, dir / "Other.lut");
  EXPECT_TRUE(fs::exists(dir / "Other.lut"));
  EXPECT_EQ(IniFile(dir / "P.icc").ReadString("Lookup Tables", "CIECAM97LUT", ""), "Other.lut");
}

// The command line: usage errors, a refused profile, an import.
int RunTool(const std::string& args) {
  const char* env = std::getenv("KR_BUILD_DIR");
  const std::string tool = std::string(env ? env : KR_TEST_BUILD_DIR) + "/bin/orvane";
  // The command goes through the shell unquoted, so paths with spaces would fall apart. A shell
  // that did not exit normally gives -1, which matches no expected status.
  const int status = std::system((tool + " " + args + " >/dev/null 2>&1").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Expects 0 for success, 1 for a job that failed and 2 for a wrong command line.
TEST(OrvaneTool, ReportsUsageAndFailuresThroughItsExitStatus) {
  test::TempDir dir;
  EXPECT_EQ(RunTool("--help"), 0);
  EXPECT_EQ(RunTool(""), 2);
  EXPECT_EQ(RunTool("--frobnicate P.icc"), 2);
  EXPECT_EQ(RunTool(dir / "missing.icc"), 1);
  WriteFileAtomically(dir / "m.ti3",
                      "CTI3\nBEGIN_DATA_FORMAT\nCMYK_C CMYK_M CMYK_Y CMYK_K XYZ_X XYZ_Y XYZ_Z\nEND_DATA_FORMAT\n"
                      "BEGIN_DATA\n0 0 0 0 84 87 74\n100 0 0 0 13 20 50\nEND_DATA\n");
  EXPECT_EQ(RunTool("import-cgats " + (dir / "m.ti3") + " --out " + (dir / "m.icc")), 0);
  EXPECT_TRUE(fs::exists(dir / "m.icc"));
  EXPECT_EQ(RunTool("import-cgats " + (dir / "m.ti3") + " --out " + (dir / "m.icc")), 1);  // exists
  EXPECT_EQ(RunTool("import-cgats " + (dir / "m.ti3") + " --out " + (dir / "m.icc") + " --force --ink-set 3"), 0);
  EXPECT_EQ(RunTool("import-cgats " + (dir / "m.ti3")), 2);  // no --out
  EXPECT_EQ(RunTool(dir / "m.icc"), 1);                     // two patches are too few to compile
}

}  // namespace
}  // namespace kr::orvane
