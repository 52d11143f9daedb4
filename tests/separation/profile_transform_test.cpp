#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "base/errors.h"
#include "base/ini_file.h"
#include "base/le_io.h"
#include "colour/gamut_mapping.h"
#include "job_fixture.h"

using namespace kr;
using namespace kr::fixture;

namespace {

std::array<std::uint8_t, 6> Direct(const Job& j, int r, int g, int b, bool map) {
  Jab jab = j.Colour.RgbToJab(r, g, b);
  j.Colour.RemoveSourceBlackTint(jab);
  if (map) MapColour(j.Gma, j.Gamut, jab);
  const Vec3 p = ColourSpaceState::JabToLutCoords(jab);
  return LutLookup(j.Transform.Lut.get(), p.X, p.Y, p.Z);
}

}  // namespace

TEST(SeparationTransform, ProfileAndLutNamesAreCompleted) {
  Job j("names");
  WriteProfile(j.Scratch.Profiles);  // "CIECAM97LUT" = Fixture.LUT, bare
  LoadProfileTransform(j.Transform, j.Cc, "Fixture.icc", true, 0);
  EXPECT_TRUE(j.Transform.TransformLoaded);
  EXPECT_EQ(j.Transform.ProfilePath, j.Scratch.Profiles + "Fixture.icc");
  EXPECT_EQ(j.Transform.LutPath, j.Scratch.Profiles + "Fixture.LUT");
  ASSERT_TRUE(j.Transform.Lut && j.Transform.Lut->Valid);
  EXPECT_EQ(j.Gamut.CurrentProfilePath, j.Scratch.Profiles + "Fixture.icc");

  // A LUT value with a folder is used as it is.
  std::filesystem::create_directories(j.Scratch.Root + "luts");
  WriteLutFile(j.Scratch.Root + "luts/Other.LUT", ModelLut());
  const std::string other = WriteProfile(j.Scratch.Root, {.Name = "Other.icc", .WriteLut = false});
  IniFile ini(other);
  ini.WriteString("Lookup Tables", "CIECAM97LUT", j.Scratch.Root + "luts/Other.LUT");
  ini.Save();
  LoadProfileTransform(j.Transform, j.Cc, other, true, 0);
  EXPECT_EQ(j.Transform.ProfilePath, other);
  EXPECT_EQ(j.Transform.LutPath, j.Scratch.Root + "luts/Other.LUT");
  EXPECT_TRUE(j.Transform.Lut && j.Transform.Lut->Valid);

  // No key: the ".LUT" beside the profile; without it no table and no ink.
  const std::string beside = WriteProfile(j.Scratch.Root, {.Name = "Beside.icc", .NameLutInProfile = false});
  LoadProfileTransform(j.Transform, j.Cc, beside, true, 0);
  EXPECT_EQ(j.Transform.LutPath, j.Scratch.Root + "Beside.LUT");
  std::filesystem::remove(j.Scratch.Root + "Beside.LUT");
  LoadProfileTransform(j.Transform, j.Cc, beside, true, 0);
  EXPECT_EQ(j.Transform.LutPath, "");
  EXPECT_FALSE(j.Transform.Lut);
  EXPECT_TRUE(j.Transform.TransformLoaded);
  EXPECT_EQ(ColourToInks(j.Transform, j.Cc, 30, 60, 90, false), (std::array<int, 6>{}));
  EXPECT_EQ(ColourToInks(j.Transform, j.Cc, 50, 10, 10, true), (std::array<int, 6>{}));

  // Without the table flag no table is read.
  LoadProfileTransform(j.Transform, j.Cc, "Fixture.icc", false, 0);
  EXPECT_FALSE(j.Transform.Lut);
  FreeProfileTransform(j.Transform);
  EXPECT_FALSE(j.Transform.TransformLoaded);
  EXPECT_FALSE(j.Transform.Curves.Loaded);
}

TEST(SeparationTransform, LutFilesTagAndLength) {
  const std::string dir = ::testing::TempDir();
  ProfileLut lut = ModelLut();
  WriteLutFile(dir + "kr_sep_ok.LUT", lut);
  EXPECT_EQ(std::filesystem::file_size(dir + "kr_sep_ok.LUT"), kLutFileSize);
  auto read = ReadLutFile(dir + "kr_sep_ok.LUT");
  ASSERT_TRUE(read);
  EXPECT_TRUE(read->Valid);
  EXPECT_EQ(read->Data, lut.Data);

  // Another tag: kept, but looks up nothing.
  le::PutI32(lut.Header.data(), 566);
  WriteLutFile(dir + "kr_sep_tag.LUT", lut);
  read = ReadLutFile(dir + "kr_sep_tag.LUT");
  ASSERT_TRUE(read);
  EXPECT_FALSE(read->Valid);
  EXPECT_EQ(LutLookup(read.get(), 0, 0, 0), (std::array<std::uint8_t, 6>{}));

  // One byte short of a whole table: no table at all.
  std::filesystem::copy_file(dir + "kr_sep_ok.LUT", dir + "kr_sep_short.LUT",
                             std::filesystem::copy_options::overwrite_existing);
  std::filesystem::resize_file(dir + "kr_sep_short.LUT", kLutFileSize - 1);
  EXPECT_FALSE(ReadLutFile(dir + "kr_sep_short.LUT"));
  std::filesystem::resize_file(dir + "kr_sep_short.LUT", 50);
  EXPECT_FALSE(ReadLutFile(dir + "kr_sep_short.LUT"));
  EXPECT_FALSE(ReadLutFile(dir + "kr_sep_missing.LUT"));
  for (const char* f : {"kr_sep_ok.LUT", "kr_sep_tag.LUT", "kr_sep_short.LUT"}) std::filesystem::remove(dir + f);
}

TEST(SeparationTransform, AFifoNamedAsProfileDataIsRefusedWithoutBlocking) {
  // Opening a FIFO for reading blocks until a writer comes; data files are
  // opened without blocking and read only when they are regular files.
  Job j("fifo");
  j.UseProfile({.Name = "Fifo.icc", .WriteLut = false});
  const std::string lut = j.Scratch.Profiles + "Fifo.LUT";
  ASSERT_EQ(::mkfifo(lut.c_str(), 0600), 0);
  EXPECT_FALSE(ReadLutFile(lut));
  std::string text;
  EXPECT_FALSE(ReadRegularFile(lut, text));
  EXPECT_FALSE(IniFile(lut).SectionExists("x"));
  ColourContext& cc = j.Cc;
  LoadProfileTransform(j.Transform, cc, j.Settings.ProfileName.Str(), true, 0);
  EXPECT_FALSE(j.Transform.Lut);
  EXPECT_EQ(j.Transform.LutPath, lut);
}

TEST(SeparationTransform, AHugeGamutSectionIsReadOnceAndRefused) {
  // 30000 lines in one section: read through the section index (linear), then
  // refused for what they hold (once 38 s, quadratic in the lines).
  Job j("gbd-30k");
  const std::string profile = j.Scratch.Profiles + "Big.icc";
  std::filesystem::copy_file(std::string(KR_TEST_SOURCE_DIR) + "/tests/data/repro/profile-gbd-30k-lines.icc", profile);
  ColourContext& cc = j.Cc;
  try {
    LoadProfileTransform(j.Transform, cc, profile, false, 0);
    FAIL() << "the gamut data were accepted";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("GAMUT NVAL WRONG SIZE"), std::string::npos) << e.what();
  }
}

TEST(SeparationTransform, ATableFromAnotherCompileIsRefused) {
  Job j("lut-sum");
  const std::string profile = j.UseProfile();
  const std::string lut = j.Scratch.Profiles + "Fixture.LUT";
  ProfileLut table = ModelLut();
  {
    IniFile ini(profile);
    ini.WriteString(kLookupTablesSection, kLutChecksumKey, LutChecksum(table));
    ini.Save();
  }
  ColourContext& cc = j.Cc;
  LoadProfileTransform(j.Transform, cc, profile, true, 0);
  ASSERT_TRUE(j.Transform.Lut);
  EXPECT_NO_THROW(CheckLutChecksum(profile, lut));
  // The table of another compile beside the old profile (a compile killed between its renames).
  table.Data[12345] ^= 0x40;
  WriteLutFile(lut, table);
  try {
    LoadProfileTransform(j.Transform, cc, profile, true, 0);
    FAIL() << "a mismatched table was loaded";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find(lut), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("orvane"), std::string::npos) << e.what();
  }
  EXPECT_THROW(CheckLutChecksum(profile, lut), Error);
  // Profiles compiled before the checksum was recorded still load.
  {
    IniFile ini(profile);
    ini.DeleteKey(kLookupTablesSection, kLutChecksumKey);
    ini.Save();
  }
  EXPECT_NO_THROW(LoadProfileTransform(j.Transform, cc, profile, true, 0));
}

TEST(SeparationTransform, LutLookupInterpolates) {
  ProfileLut lut;
  lut.Valid = true;
  // Byte 0 = 4 ia, byte 1 = 2 ib, byte 2 = 3 iJ, byte 5 = 200 only on the top J layer.
  for (int a = 0; a < 65; ++a)
    for (int b = 0; b < 65; ++b)
      for (int jj = 0; jj < 65; ++jj) {
        std::uint8_t* e = lut.Entry(a, b, jj);
        e[0] = static_cast<std::uint8_t>(std::min(4 * a, 255));
        e[1] = static_cast<std::uint8_t>(2 * b);
        e[2] = static_cast<std::uint8_t>(3 * jj);
        e[5] = jj == 64 ? 200 : 0;
      }
  struct Case {
    double X, Y, Z;
    std::array<std::uint8_t, 6> Expected;
  };
  const Case cases[] = {
      {0, 0, 0, {128, 64, 96, 0, 0, 0}},                 // node 32, 32, 32
      {1.0 / 64, 0, 0, {130, 64, 96, 0, 0, 0}},          // half-way: 4 x 32.5
      {-1, -1, -1, {0, 0, 0, 0, 0, 0}},
      {1, 1, 1, {255, 128, 192, 0, 0, 200}},             // z = 1: only the iJ = 64 layer
      {0, 0, 63.5 / 64.0 * 2 - 1, {128, 64, 190, 0, 0, 100}},  // between layers 63 and 64, a tie rounded to even
      {5, -7, 9, {255, 0, 192, 0, 0, 200}},              // out of range: limited to the table
  };
  for (const Case& c : cases) EXPECT_EQ(LutLookup(&lut, c.X, c.Y, c.Z), c.Expected) << c.X << " " << c.Y << " " << c.Z;
  EXPECT_EQ(LutLookup(&lut, std::nan(""), 0, 0)[0], 0);
  EXPECT_EQ(LutLookup(nullptr, 0, 0, 0), (std::array<std::uint8_t, 6>{}));
}

TEST(SeparationTransform, ColourToInksFollowsTheGmaSwitch) {
  Job j("chain");
  j.UseProfile();
  LoadProfileTransform(j.Transform, j.Cc, j.Settings.ProfileName.Str(), true, 0);
  EXPECT_EQ(j.PaletteRefreshes, 1);  // the profile's "GMA_0" became current
  GmaRecord gma = j.Gma.CurrentGma;
  gma.Disabled = 0;
  ApplyJobGma(j.Cc, gma);
  EXPECT_EQ(std::memcmp(&j.Gma.CurrentGma, &gma, sizeof gma), 0);
  EXPECT_EQ(j.PaletteRefreshes, 2);

  // Saturated blue lies far outside the fixture's gamut: mapping changes it.
  const auto mapped = ColourToInks(j.Transform, j.Cc, 0, 0, 255, false);
  const auto m = Direct(j, 0, 0, 255, true);
  EXPECT_EQ(mapped, (std::array<int, 6>{m[LutBlack], m[LutCyan], m[LutMagenta], m[LutYellow], m[LutFifth], m[LutSixth]}));
  gma.Disabled = 1;
  ApplyJobGma(j.Cc, gma);
  const auto unmapped = ColourToInks(j.Transform, j.Cc, 0, 0, 255, false);
  const auto u = Direct(j, 0, 0, 255, false);
  EXPECT_EQ(unmapped, (std::array<int, 6>{u[LutBlack], u[LutCyan], u[LutMagenta], u[LutYellow], u[LutFifth], u[LutSixth]}));
  EXPECT_NE(mapped, unmapped);

  // Lab colours go through the profile viewing condition.
  const Jab lab = j.Colour.LabToJab({40, 20, -30});
  const Vec3 p = ColourSpaceState::JabToLutCoords(lab);
  const auto l = LutLookup(j.Transform.Lut.get(), p.X, p.Y, p.Z);
  EXPECT_EQ(ColourToInks(j.Transform, j.Cc, 40, 20, -30, true),
            (std::array<int, 6>{l[LutBlack], l[LutCyan], l[LutMagenta], l[LutYellow], l[LutFifth], l[LutSixth]}));

  // A node: black generation, ink limit, inversion, curves.
  GcrRecord gcr = GcrHeavy;
  gcr.MaxInk = 400;
  const auto a = ColourToInks(j.Transform, j.Cc, 40, 20, -30, true);
  const InkGenerator gen(gcr, j.Transform.Curves);
  EXPECT_EQ(NodeInks(j.Transform, j.Cc, gcr, 40, 20, -30, true), gen.Finish(a[0], a[1], a[2], a[3], a[4], a[5]));
  const auto node = NodeInks(j.Transform, j.Cc, gcr, 40, 20, -30, true);
  EXPECT_EQ(node[6], 255);
  EXPECT_EQ(node[7], 255);
  int total = 0;
  for (int n = 1; n < 6; ++n) total += 255 - node[static_cast<std::size_t>(n)];
  EXPECT_LE(total, 400 - (255 - node[0]));
}
