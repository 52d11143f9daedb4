/*
 * Pins down the exact behaviour of the base helpers: ini files, Base64, rounding, number text and
 * comma lists. The ini tests mostly work on text in memory and compare the whole result, so a lost
 * comment or a moved blank line fails as surely as a wrong value. Only tests that need a path go
 * through TempPath. The others run tables of inputs and expected results, with refused inputs in
 * lists of their own.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>

#include "base/base64.h"
#include "base/errors.h"
#include "base/ini_file.h"
#include "base/numeric.h"
#include "base/text_list.h"

using namespace kr;

namespace {

// The process id in the folder name keeps test processes running at the same time apart. The
// folder is created but the file is not, which the test of a missing ini file relies on.
std::string TempPath(const std::string& name) {
  const auto dir = std::filesystem::temp_directory_path() / ("kr-base-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  return (dir / name).string();
}

}  // namespace

TEST(BaseIni, ReadsCaseInsensitivelyWithDefaultsAndRawValues) {
  // Blanks around a key are dropped ("  Ink Set ="), while those of a value are kept ("  x  ").
  const IniFile ini = IniFile::FromText(
      "; comment\n[Profile Info]\nName=Glossy = paper\n  Ink Set =CMYK\nEmpty=\nSpaced=  x  \n\n[Other]\nN=12\nBad=12a\n");
  EXPECT_EQ(ini.ReadString("profile info", "NAME", "d"), "Glossy = paper");  // after the first '='
  EXPECT_EQ(ini.ReadString("PROFILE INFO", "ink set", "d"), "CMYK");
  EXPECT_EQ(ini.ReadString("Profile Info", "Empty", "d"), "");            // present but empty
  EXPECT_EQ(ini.ReadString("Profile Info", "Spaced", "d"), "  x  ");       // raw text
  EXPECT_EQ(ini.ReadString("Profile Info", "Missing", "d"), "d");
  EXPECT_EQ(ini.ReadString("Missing", "Name", "d"), "d");
  EXPECT_EQ(ini.ReadInteger("other", "n", -1), 12);
  // "12a" is not read as 12: a value that is no whole number yields the default.
  EXPECT_EQ(ini.ReadInteger("other", "bad", -1), -1);
  EXPECT_TRUE(ini.ReadBool("other", "n", false));
  // Keys come in file order and in the spelling of the file.
  EXPECT_EQ(ini.Keys("other"), (std::vector<std::string>{"N", "Bad"}));
  // A file that does not exist reads as an empty one, without an error.
  const IniFile none(TempPath("does-not-exist.ini"));
  EXPECT_EQ(none.ReadString("a", "b", "def"), "def");
}

TEST(BaseIni, WritingKeepsEverythingElseAndAppendsToTheSection) {
  IniFile ini = IniFile::FromText("[A]\nx=1\n; keep me\ny=2\n\n[B]\nz=3\n");
  ini.WriteString("a", "X", "10");     // replaced in place, key spelling of the write
  ini.WriteString("A", "new", "n");    // appended after A's last key, before the blank line
  ini.WriteString("C", "k", "v");      // new section at the end
  ini.WriteString("B", "line", "a\nb");  // a value never spans lines
  EXPECT_EQ(ini.Text(), "[A]\nX=10\n; keep me\ny=2\nnew=n\n\n[B]\nz=3\nline=a b\n\n[C]\nk=v\n");
  ini.EraseSection("b");
  ini.DeleteKey("A", "y");
  // Erasing B takes its trailing blank line along, while the one after A stays and still separates
  // A from C.
  EXPECT_EQ(ini.Text(), "[A]\nX=10\n; keep me\nnew=n\n\n[C]\nk=v\n");
}

TEST(BaseIni, DuplicateKeysReadTheFirstAndAreWrittenAndDeletedAsOne) {
  // A hand-edited file may carry a key twice: deleting must not bring back the
  // older line, and a write must be what reads back afterwards.
  IniFile del = IniFile::FromText("[S]\nk=1\nother=x\nK=2\n[T]\nk=3\n");
  EXPECT_EQ(del.ReadString("S", "k", "-"), "1");
  // Removes both "k=1" and "K=2"; the same key in [T] must survive.
  del.DeleteKey("S", "k");
  EXPECT_FALSE(del.ValueExists("S", "k"));
  EXPECT_EQ(del.Text(), "[S]\nother=x\n[T]\nk=3\n");
  IniFile wr = IniFile::FromText("[S]\nk=1\nother=x\nk=2\n");
  // The first line takes the new value and the second goes, so the delete below leaves nothing to
  // read.
  wr.WriteString("s", "k", "9");
  EXPECT_EQ(wr.Text(), "[S]\nk=9\nother=x\n");
  wr.DeleteKey("S", "k");
  EXPECT_EQ(wr.ReadString("S", "k", "-"), "-");
  // A section given twice: its first occurrence is the one read and written.
  IniFile sec = IniFile::FromText("[A]\nx=1\n[B]\ny=2\n[a]\nx=3\n");
  EXPECT_EQ(sec.ReadString("A", "x", ""), "1");
  // Both [A] and [a] go, although only the first was read; otherwise x=3 would surface after the
  // erase.
  sec.EraseSection("A");
  EXPECT_EQ(sec.Text(), "[B]\ny=2\n");
}

TEST(BaseIni, LargeSectionsKeepEveryKeyAndOrder) {
  // Many keys in one section, written, read back and deleted through the index.
  IniFile ini = IniFile::FromText("; head\n");
  for (int i = 0; i < 20000; ++i) ini.WriteInteger("Big", std::to_string(i), i * 3);
  ini.WriteString("Other", "a", "b");
  // A step of 997 samples 21 keys spread over the section, from 0 to 19940.
  for (int i = 0; i < 20000; i += 997) ASSERT_EQ(ini.ReadInteger("BIG", std::to_string(i), -1), i * 3);
  ini.DeleteKey("Big", "5");
  EXPECT_FALSE(ini.ValueExists("Big", "5"));
  // The key after the deleted one must still give its own value, 6 * 3, which shows that lookups
  // follow the lines as they move up.
  EXPECT_EQ(ini.ReadInteger("Big", "6", -1), 18);
  ini.WriteString("Big", "new", "n");
  const IniFile again = IniFile::FromText(ini.Text());
  // 20000 written, one deleted and one added.
  EXPECT_EQ(again.Keys("big").size(), 20000u);
  EXPECT_EQ(again.Keys("big").back(), "new");
  EXPECT_EQ(again.ReadString("other", "A", ""), "b");
  // rfind with position 0 tests only the start of the text: the heading comment, a blank line put
  // before the new section, then the keys in the order written.
  EXPECT_EQ(again.Text().rfind("; head\n\n[Big]\n0=0\n1=3\n", 0), 0u);
}

TEST(BaseIni, SaveIsAtomicAndReloads) {
  const std::string path = TempPath("save.ini");
  {
    // The block ends the writer's life before the file is read again, so the values can only come
    // from disk.
    IniFile ini(path);
    ini.WriteFloat("S", "f", 0.25);
    ini.WriteInteger("S", "i", -7);
    ini.Save();
  }
  IniFile again(path);
  EXPECT_DOUBLE_EQ(again.ReadFloat("s", "F", 0), 0.25);
  EXPECT_EQ(again.ReadInteger("s", "I", 0), -7);
  // No temporary file left behind.
  int files = 0;
  // Counts names that begin with "save.ini", so a leftover such as "save.ini.tmp" would make it 2.
  for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(path).parent_path()))
    files += e.path().filename().string().rfind("save.ini", 0) == 0;
  EXPECT_EQ(files, 1);
  // A file in a folder that cannot exist gives an error naming the file.
  IniFile bad(path + "/not-a-folder/x.ini");
  bad.WriteString("a", "b", "c");
  try {
    bad.Save();
    // Reached only when Save does not throw.
    FAIL() << "expected IoError";
  } catch (const IoError& e) {
    EXPECT_NE(std::string(e.what()).find("x.ini"), std::string::npos);
  }
}

TEST(BaseBase64, EncodesAndDecodesTheRfcVectors) {
  // Lengths 0 to 6 cover each padding case twice or more: none, one and two signs.
  const std::pair<std::string, std::string> cases[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},
                                                       {"foo", "Zm9v"},  {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="},
                                                       {"foobar", "Zm9vYmFy"}};
  for (const auto& [plain, coded] : cases) {
    const std::vector<std::uint8_t> bytes(plain.begin(), plain.end());
    EXPECT_EQ(Base64Encode(bytes), coded);
    const auto back = Base64Decode(coded);
    // ASSERT rather than EXPECT, because the next line dereferences the result.
    ASSERT_TRUE(back) << coded;
    EXPECT_EQ(std::string(back->begin(), back->end()), plain);
  }
  // In turn: too little padding, data after the padding, too much padding, a foreign character, a
  // blank inside and padding at the front.
  for (const char* bad : {"Zg=", "Zg==Zg==", "Z===", "Zm9v!", "Zm 9v", "=Zm9"}) EXPECT_FALSE(Base64Decode(bad)) << bad;
  // Each byte value once; 256 leaves a remainder of 1 by 3, so the text also ends in two padding
  // signs.
  std::vector<std::uint8_t> all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<std::uint8_t>(i);
  EXPECT_EQ(*Base64Decode(Base64Encode(all)), all);
}

TEST(BaseNumeric, RoundsHalvesToEven) {
  // A half goes to the even neighbour, so 1.5 and 2.5 both give 2. NAN gives 0.
  const std::pair<double, std::int64_t> cases[] = {{0.5, 0}, {1.5, 2}, {2.5, 2}, {-0.5, 0}, {-1.5, -2},
                                                   {1257.6, 1258}, {0.49999, 0}, {NAN, 0}};
  for (const auto& [x, r] : cases) EXPECT_EQ(Round(x), r) << x;
  EXPECT_EQ(Round32(1e20), 2147483647);
  // Out of range values stop at the limits instead of wrapping. The lowest int is written as a
  // difference because 2147483648 does not fit an int literal.
  EXPECT_EQ(Round32(-1e20), -2147483647 - 1);
}

TEST(BaseNumeric, FormatsGeneralAndFixedNumbers) {
  // At most 15 significant digits: the 15-digit number stays plain, while the 16-digit one is
  // rounded and gets an exponent. 1257.6f shows the digits a float really holds once widened to
  // double.
  const std::pair<double, const char*> general[] = {
      {1258.0, "1258"},  {0.5, "0.5"},     {0, "0"},          {-2.5, "-2.5"},      {1e20, "1E20"},
      {1e-6, "1E-6"},    {1.5e-7, "1.5E-7"}, {0.0001, "0.0001"}, {123456789012345.0, "123456789012345"},
      {1234567890123456.0, "1.23456789012346E15"}, {static_cast<double>(1257.6f), "1257.59997558594"},
      {0.1, "0.1"}};
  for (const auto& [v, s] : general) EXPECT_EQ(FormatGeneral(v), s) << v;
  EXPECT_EQ(FormatFixed(0.85, 4), "0.8500");
  // The sign stays even when the digits round to zero.
  EXPECT_EQ(FormatFixed(-0.00004, 4), "-0.0000");
  EXPECT_EQ(FormatFixed(2.0, 2), "2.00");
}

TEST(BaseNumeric, ParsesNumbersStrictly) {
  EXPECT_EQ(ParseInt("12"), 12);
  EXPECT_EQ(ParseInt(" -12 "), -12);
  EXPECT_EQ(ParseInt("$1F"), 31);
  EXPECT_EQ(ParseInt("0x10"), 16);
  EXPECT_EQ(ParseInt("2147483647"), 2147483647);
  // 2147483648 is one above the int range and is refused, not wrapped.
  for (const char* bad : {"", "abc", "12a", "1.5", "2147483648", "-", "$"}) EXPECT_FALSE(ParseInt(bad)) << bad;
  EXPECT_DOUBLE_EQ(*ParseFloat("1257.6"), 1257.6);
  EXPECT_DOUBLE_EQ(*ParseFloat(" -1e3 "), -1000);
  EXPECT_DOUBLE_EQ(*ParseFloat("1,5"), 1.5);  // a comma separator is read too
  EXPECT_DOUBLE_EQ(*ParseFloat(".5"), 0.5);
  // "1e999" is refused rather than read as infinity, and a comma and a point may not be mixed.
  for (const char* bad : {"", "abc", "1.2.3", "nan", "inf", "1e999", "1,5.0", "--1"}) EXPECT_FALSE(ParseFloat(bad)) << bad;
}

TEST(BaseTextList, SplitsCommaText) {
  using V = std::vector<std::string>;
  // Empty text gives no item, yet a trailing comma gives one more, empty item. A run of blanks
  // separates once, whereas two commas enclose an empty item. Within quotes blanks are kept and a
  // doubled quote stands for one.
  const std::pair<const char*, V> cases[] = {
      {"", V{}},
      {"a,b,c", V{"a", "b", "c"}},
      {"0.1000,0.2000,0", V{"0.1000", "0.2000", "0"}},
      {"a b  c", V{"a", "b", "c"}},
      {" \"x y\", z", V{"x y", "z"}},
      {"\"a\"\"b\"", V{"a\"b"}},
      {"1,2,", V{"1", "2", ""}},
      {"1,,2", V{"1", "", "2"}},
  };
  for (const auto& [text, items] : cases) EXPECT_EQ(SplitCommaText(text), items) << text;
}
