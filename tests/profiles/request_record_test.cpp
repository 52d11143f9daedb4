/*
 * Covers a fixed-size request record and the wizard answers saved between runs. The record is a
 * byte array of text slots, each a length byte followed by up to 40 bytes; Set cuts and stores,
 * Get returns UTF-8, and RequestSummary turns the slots into labelled lines. The answers make a
 * round trip through an INI file, with defaults when no file exists.
 */
#include "profiles/request_record.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/errors.h"
#include "base/ini_file.h"

namespace kr {
namespace {

TEST(RequestRecord, SlotsSitAtTheirOffsetsAndRoundTripByteForByte) {
  ProfileRequest r;
  r.Set(RequestField::BusinessName, "Acme Signs");
  r.Set(RequestField::MediaCode, "MC-7");
  EXPECT_EQ(r.Bytes[0], 10);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&r.Bytes[1]), 10), "Acme Signs");
  // Slots are 41 bytes apart, so offset 820 is 20 * 41 and the record ends at 21 * 41 = 861.
  EXPECT_EQ(r.Bytes[820], 4);
  EXPECT_EQ(r.Bytes[821], 'M');
  EXPECT_EQ(kRequestRecordSize, 861u);

  // Bytes past a text's length (left by an older, longer text) survive a read and write.
  std::array<std::uint8_t, 861> raw{};
  // The values stay within 0..40, so none is too large as a length. At multiples of 41 the result
  // is 0, so the slots read as empty with old bytes behind them.
  for (std::size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<std::uint8_t>(i * 7 % 41);
  ProfileRequest q = ProfileRequest::FromBytes(raw);
  EXPECT_EQ(q.Bytes, raw);
  q.Set(RequestField::Phone, q.Get(RequestField::Phone));
  EXPECT_EQ(q.Bytes, raw);
  EXPECT_THROW(ProfileRequest::FromBytes(std::span<const std::uint8_t>(raw.data(), 860)), Error);
}

// A character that does not fit is dropped whole: 39 + 2 bytes would make 41, so 39 remain, while
// 38 + 2 fill the slot exactly.
TEST(RequestRecord, TextIsCutWithin40BytesOnACharacterBoundary) {
  struct Case {
    std::string in, stored;
  } cases[] = {
      {std::string(45, 'a'), std::string(40, 'a')},            // a 45-character address keeps 40
      {std::string(39, 'x') + "\xC3\xA9", std::string(39, 'x')},  // é would straddle byte 40
      {std::string(38, 'x') + "\xC3\xA9", std::string(38, 'x') + "\xC3\xA9"},
      {std::string(38, 'x') + "\xE2\x82\xAC", std::string(38, 'x')},  // € needs three bytes
      {"", ""},
  };
  for (const auto& c : cases) {
    ProfileRequest r;
    r.Set(RequestField::StreetAddress, c.in);
    EXPECT_EQ(r.Get(RequestField::StreetAddress), c.stored) << c.in;
    // Offset 82 is 2 * 41, the length byte of the street address.
    EXPECT_LE(r.Bytes[82], 40);
  }
}

TEST(RequestRecord, NonAsciiNameIsStoredAsUtf8) {
  ProfileRequest r;
  const std::string name = "Zürcher Grafik Wörkshop — Søren Ærø Ltd";  // 39 characters, more bytes
  r.Set(RequestField::BusinessName, name);
  const std::string got = r.Get(RequestField::BusinessName);
  EXPECT_EQ(got, CutUtf8(name, 40));
  EXPECT_EQ(got.substr(0, 6), "Z\xC3\xBCrch");
  EXPECT_LE(got.size(), 40u);
  // A record of an older driver holding Latin-1 reads as UTF-8.
  r.Bytes[0] = 3;
  r.Bytes[1] = 'M';
  // A lone 0xFC is not valid UTF-8, so Get falls back to Latin-1 and three stored bytes come back
  // as four.
  r.Bytes[2] = 0xFC;
  r.Bytes[3] = 'n';
  EXPECT_EQ(r.Get(RequestField::BusinessName), "M\xC3\xBCn");
}

TEST(RequestRecord, SummaryNeedsNameAndEmail) {
  ProfileRequest r;
  r.Set(RequestField::Email, "a@b.example");
  EXPECT_FALSE(RequestSummary(r));
  r.Set(RequestField::Email, "");
  r.Set(RequestField::BusinessName, "Acme");
  EXPECT_FALSE(RequestSummary(r));
  r.Set(RequestField::Email, "a@b.example");
  r.Set(RequestField::InkSetName, "hidden ink set");
  r.Set(RequestField::MediaDescription, std::string(40, 'd'));
  const auto s = RequestSummary(r);
  ASSERT_TRUE(s);
  // Labels are padded to 14 characters: 14 + 1 tab + 4 letters make 19.
  EXPECT_EQ(s->substr(0, 19), "Name          \tAcme");
  EXPECT_EQ(s->find("hidden ink set"), std::string::npos);
  EXPECT_NE(s->find("MediaDesc     \t" + std::string(40, 'd')), std::string::npos);
  // The newlines separate the lines, so there is one fewer than there are lines and none at the
  // end.
  EXPECT_EQ(std::count(s->begin(), s->end(), '\n'), 19);  // 20 labelled lines
  EXPECT_NE(s->find("\n" "MediaBrand    \t"), std::string::npos);
}

TEST(RequestRecord, AddToSortedListIgnoresCase) {
  std::vector<std::string> list{"Vinyl", "Banner"};
  // The list is sorted first, even if it arrives unsorted, and the index of the entry is returned.
  // "BANNER" matches the existing "Banner", so nothing is added and the old spelling stays.
  EXPECT_EQ(AddToSortedList(list, "canvas"), 1u);
  EXPECT_EQ(AddToSortedList(list, "BANNER"), 0u);
  EXPECT_EQ(list, (std::vector<std::string>{"Banner", "canvas", "Vinyl"}));
}

TEST(ProfileWizardAnswers, SavedPrivatelyAndReadBack) {
  const std::string dir = testing::TempDir() + "wiz" + std::to_string(::getpid());
  std::filesystem::create_directories(dir);
  const std::string path = dir + "/profilewiz.ini";
  std::filesystem::remove(path);

  ProfileWizardAnswers fresh = LoadProfileWizardAnswers(path);
  EXPECT_EQ(fresh.MediaTypes, RequestMediaTypes());
  EXPECT_EQ(fresh.MediaDescriptions.size(), 17u);
  EXPECT_TRUE(fresh.InkMakers.empty());

  ProfileWizardAnswers a = fresh;
  // An equals sign, an apostrophe and non-ASCII letters must all survive the key=value format.
  a.Details[0] = "Søren's = Signs";
  a.Details[7] = "s@x.example";
  a.PrinterModels = {"MIMAKI JV4 ", " LEADING SPACE"};
  a.InkMakers = {};
  // A line break inside an entry would split its INI line, so it is saved as a space.
  a.MediaMakers = {"Maker\nTwo"};
  SaveProfileWizardAnswers(a, path);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The answers hold contact details, so only the owner may read or write the file.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_TRUE(IniFile(path).SectionExists("InkSets"));

  const ProfileWizardAnswers b = LoadProfileWizardAnswers(path);
  EXPECT_EQ(b.Details, (std::array<std::string, 8>{"Søren's = Signs", "", "", "", "", "", "", "s@x.example"}));
  EXPECT_EQ(b.PrinterModels, a.PrinterModels);  // spaces kept
  EXPECT_TRUE(b.InkMakers.empty());             // an emptied list stays empty
  EXPECT_EQ(b.MediaMakers, std::vector<std::string>{"Maker Two"});
  EXPECT_EQ(b.InkTypes, RequestInkTypes());
  std::filesystem::remove_all(dir);
}

TEST(ProfileWizardAnswers, UnwritableFolderThrows) {
  EXPECT_THROW(SaveProfileWizardAnswers({}, "/nonexistent-folder-kr/profilewiz.ini"), IoError);
}

}  // namespace
}  // namespace kr
