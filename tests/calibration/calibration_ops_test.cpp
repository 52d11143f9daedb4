// The calibration operations end to end: questions answered by scripted
// prompts, sheets printed through the plug-in's job drivers into memory,
// decoded and compared with the inks each sheet pixel names.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>

#include "base/errors.h"
#include "base/ini_file.h"
#include "calibration/builtin_swatches.h"
#include "calibration/calibration_ops.h"
#include "calibration/ink_bitmap_file.h"
#include "engine/memory_channel.h"
#include "engine/stream_decoder.h"
#include "graphics/swatch_sheets.h"
#include "job/plugin_instance.h"
#include "job/private_folders.h"
#include "platform/folders.h"
#include "platform/prompts.h"
#include "platform/shell.h"
#include "profile_fixture.h"
#include "profiles/upload_message.h"
#include "separation/ink_codes.h"
#include "separation/table_progress.h"

using namespace kr;
namespace fs = std::filesystem;

namespace {

// Scripted answers, with every file dialog's options kept.
class Answers final : public Prompts {
 public:
  // S does the answering and keeps the messages; the overrides hand their arguments on to it.
  // Inputs and file dialogs draw on the same queue of texts, so a test has to queue its texts in
  // the order in which the operation asks.
  ScriptedPrompts S;
  // Options are stored before the answer is fetched, so a cancelled dialog is recorded too and
  // back() is the latest one asked.
  std::vector<FileDialogOptions> Dialogs;
  std::vector<std::string> Inputs;  // captions asked
  Answer Message(const std::string& t, MessageKind k, Buttons b, Answer d) override { return S.Message(t, k, b, d); }
  std::optional<std::string> Input(const std::string& c, const std::string& p, const std::string& d) override {
    Inputs.push_back(c);
    return S.Input(c, p, d);
  }
  std::optional<std::string> OpenFile(const FileDialogOptions& o) override {
    Dialogs.push_back(o);
    return S.OpenFile(o);
  }
  std::optional<std::string> SaveFile(const FileDialogOptions& o) override {
    Dialogs.push_back(o);
    return S.SaveFile(o);
  }
  std::optional<std::string> ChooseFolder(const std::string& t, const std::string& i) override { return S.ChooseFolder(t, i); }
  std::optional<std::uint32_t> ChooseColour(std::uint32_t i) override { return S.ChooseColour(i); }
  // Looks for a part of the text in the messages kept so far, confirmations included. A test that
  // runs several operations clears S.Messages first where an older message could satisfy the
  // search.
  bool Said(const std::string& part) const {
    for (const auto& m : S.Messages)
      if (m.Text.find(part) != std::string::npos) return true;
    return false;
  }
};

// Owning copies let a test read the pixels after the operation has returned. B stays empty for a
// sheet made of a single image, and CheckPrinted and the tests use that to tell the two kinds
// apart.
struct Sheet {
  std::vector<std::uint8_t> A, B;  // copies of the bitmaps' bytes
  int W = 0, H = 0, StrideA = 0, StrideB = 0, Bpp = 0;
};

// Flattens the block so that two states can be compared byte for byte; a change in a field that a
// test does not name shows up as well.
std::vector<std::uint8_t> SettingsBytes(const SettingsBlock& s) {
  std::vector<std::uint8_t> b(kSettingsBlockSize);
  s.CopyTo(b.data());
  return b;
}

// Binary mode keeps CR LF as it is in the file. A file that cannot be opened reads as an empty
// string, so callers check the size or the contents.
std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Gives a test private folders, scripted prompts and a plug-in whose output goes into Log. A test
// queues its answers on Q->S, calls Run, then looks at the result, at the copied Sheets and at the
// bytes in Log. The hooks stand in for the user interface and record what they were given.
class Calibration : public ::testing::Test {
 protected:
  void SetUp() override {
    Dir = test::UsePrivateJobFolders("kr-calops-");
    // The closing slash matters: tests append file names directly to Cache and compare it with the
    // folder the dialogs propose.
    Cache = (Dir / "cache").string() + "/";
    RegistryStore reg;
    StoreSystemFolder(reg, "CacheDir", Cache);
    StoreSystemFolder(reg, "ProfileDir", (Dir / "host").string());
    reg.WriteString(kRegistryKey, kMakerAddressValue, "1 Test Road, Testville");
    auto a = std::make_unique<Answers>();
    // SetPrompts takes the object over, so the raw pointer has to be taken before the move.
    Q = a.get();
    SetPrompts(std::move(a));
    P = std::make_unique<Plugin>();
    P->InitializePlugin();
    P->Channels = test::MemoryChannels(Log);
    P->TableProgressDisplay = std::make_unique<NullTableProgress>();
    P->StatusDisplayImpl.reset();
    // With the display object gone, the status must not keep a pointer to it.
    P->Status.SetDisplay(nullptr);
    // One sheet pixel per device pixel keeps the jobs small.
    P->Settings.XResolution = P->Settings.YResolution = 100;
    // A fixed clock makes whatever the operations derive from the time the same in every run.
    Hooks.Now = [] { return std::time_t{1767225600}; };
    // The second bitmap is null for a sheet that consists of one image; StrideB and B then keep
    // their empty defaults.
    Hooks.SheetReady = [this](const KRBitmap& a, const KRBitmap* b) {
      Sheet s;
      s.W = a.Width, s.H = a.Height, s.StrideA = a.Stride, s.Bpp = a.BitsPerPixel;
      // The stride is widened before the multiplication so that the size in bytes is not computed
      // in int.
      s.A.assign(a.Bits, a.Bits + static_cast<std::ptrdiff_t>(a.Stride) * a.Height);
      if (b) {
        s.StrideB = b->Stride;
        s.B.assign(b->Bits, b->Bits + static_cast<std::ptrdiff_t>(b->Stride) * b->Height);
      }
      Sheets.push_back(std::move(s));
    };
    Hooks.ProfileWizard = [this](ProfileRequest& r) {
      ++WizardRuns;
      // The name holds a letter outside ASCII, so reading the record back also proves that its
      // text encoding survives the round trip.
      r.Set(RequestField::BusinessName, "Zoë's Prints");
      r.Set(RequestField::Email, "zoe@example.org");
      r.Set(RequestField::MediaType, "GLOSS");
      // Returning false means that the user cancelled the wizard, even though the fields are
      // already filled in.
      return WizardAccepts;
    };
    Hooks.CopyImage = [this](const KRBitmap& b) {
      // One entry is added per image copied, so the size of Copied counts the copies.
      Copied.push_back(b.Width);
      return true;
    };
    Hooks.CopyText = [this](const std::string& t) {
      CopiedText = t;
      return true;
    };
  }
  void TearDown() override {
    // The plug-in has to go first. It holds channels that write to Log, and Log is declared after
    // P, so leaving P to the destructor would destroy Log before it.
    P.reset();
    // This destroys the Answers object, so Q must not be used from here on.
    SetPrompts(nullptr);
    ::unsetenv("TMPDIR");
    fs::remove_all(Dir);
  }

  CalibrationResult Run(CalibrationOp op) {
    // Every call gets a session of its own, so nothing held in a session carries over to the next
    // operation. A test that wants to read the session afterwards has to build it itself.
    CalibrationSession s(*P, *Q, Hooks);
    return s.Run(op);
  }

  // A profile of this driver (with its table) carrying `swatches` lines.
  std::string SwatchProfile(int count) {
    fixture::ProfileOptions o;
    o.Name = "Swatches.icc";
    const std::string path = fixture::WriteProfile((Dir / "host").string(), o);
    // The swatch lines are added to the finished profile through the ini reader, which works on
    // the profile file itself.
    IniFile ini(path);
    ini.WriteInteger("SWATCHES", "COUNT", count);
    // Keys count from 0. Even lines ask for full K and odd ones for full C, so the last line of
    // 433, number 432, is a K patch.
    for (int i = 0; i < count; ++i)
      ini.WriteString("SWATCHES", std::to_string(i), i % 2 ? "00,FF,00,00,00,00, C,1,1,1,000000" : "FF,00,00,00,00,00, C,1,1,1,000000");
    ini.Save(true);
    return path;
  }

  fs::path Dir;
  std::string Cache;
  // Borrowed from the installed prompts and valid until TearDown replaces them.
  Answers* Q = nullptr;
  std::unique_ptr<Plugin> P;
  // Collects the bytes, the document name, the destination and the number of opened jobs. The
  // counts run on across operations within a test, so a test clears Bytes itself when it wants one
  // job alone.
  test::ChannelLog Log;
  // Handed to a session when Run builds it, so a test changes a hook before the call.
  CalibrationHooks Hooks;
  std::vector<Sheet> Sheets;
  std::vector<int> Copied;
  std::string CopiedText;
  int WizardRuns = 0;
  bool WizardAccepts = true;
};

// The eight plane values (255 = no ink) a sheet pixel asks for.
using Expect = std::function<std::array<std::uint8_t, 8>(int x, int y)>;

// Every sheet pixel whose 5 x 5 neighbourhood is uniform: a plane asked to
// carry no ink has no dot, a plane asked for full ink has one. Returns the
// planes that were asked for full ink somewhere.
std::set<int> CheckPrinted(const DecodedStream& d, const Sheet& s, const Expect& expect, int* checked) {
  const int bits = d.InferBitsPerDot();
  // Bytes per sheet pixel: 4 for a 32-bit image, 3 for a 24-bit one.
  const int step = s.Bpp / 8;
  // Two sheet pixels are the same if their bytes agree in image A and, where there is one, in
  // image B. B is read as three bytes per pixel, and k % 3 keeps the index within them whatever
  // the step of A.
  auto same = [&](int x, int y, int x2, int y2) {
    for (int k = 0; k < step; ++k) {
      if (s.A[y * s.StrideA + x * step + k] != s.A[y2 * s.StrideA + x2 * step + k]) return false;
      if (!s.B.empty() && s.B[y * s.StrideB + x * 3 + k % 3] != s.B[y2 * s.StrideB + x2 * 3 + k % 3]) return false;
    }
    return true;
  };
  std::set<int> full;
  // Counts the wrong dots, but only the first five are reported one by one, so a badly wrong sheet
  // does not flood the log. The total is checked at the end.
  int bad = 0;
  *checked = 0;
  // Sheet and stream have to be the same size, because the same x and y index both of them below.
  EXPECT_EQ(d.Rows, s.H);
  EXPECT_EQ(d.Width(), s.W);
  // The margin of two pixels keeps the 5 x 5 neighbourhood inside the sheet, and the test against
  // d.Rows stops the loop if the stream holds fewer rows.
  for (int y = 2; y + 2 < s.H && y < d.Rows; ++y) {
    std::vector<std::vector<std::uint8_t>> planes;
    // Unpacks the row once per plane into one level per dot, so the loop over x only has to index
    // it.
    for (int pl = 0; pl < d.Planes; ++pl) planes.push_back(UnpackLevels(d.PlaneRow(y, pl), bits, d.Width()));
    for (int x = 2; x + 2 < s.W; ++x) {
      // Pixels close to an edge are left out, so a dot that falls a pixel or two across a border
      // does not count as wrong.
      bool uniform = true;
      for (int dy = -2; dy <= 2 && uniform; ++dy)
        for (int dx = -2; dx <= 2 && uniform; ++dx) uniform = same(x, y, x + dx, y + dy);
      if (!uniform) continue;
      const auto want = expect(x, y);
      for (int pl = 0; pl < d.Planes && pl < 8; ++pl) {
        const int dot = planes[static_cast<std::size_t>(pl)][static_cast<std::size_t>(x)];
        // The scale is inverted: 255 asks for no ink and 0 for full ink. A value in between, such
        // as 128, is not judged, since a single dot of a tint may be set or not.
        if (want[static_cast<std::size_t>(pl)] == 255 && dot != 0 && bad++ < 5)
          ADD_FAILURE() << "ink in plane " << pl << " at " << x << "," << y;
        if (want[static_cast<std::size_t>(pl)] == 0) {
          if (dot == 0 && bad++ < 5) ADD_FAILURE() << "no ink in plane " << pl << " at " << x << "," << y;
          // The plane is noted because full ink was asked for, whether or not the dot was there;
          // the dot itself is judged just above.
          full.insert(pl);
        }
        // Counts pairs of pixel and plane, so one pixel of a four-plane stream adds 4.
        ++*checked;
      }
    }
  }
  EXPECT_EQ(bad, 0);
  return full;
}

// One operation with the answers it needs. An empty optional in Texts is a cancelled dialog, which
// is how the patch cases decline a profile and go on to the gamma question.
struct OpCase {
  const char* Name;
  CalibrationOp Op;
  std::vector<std::optional<std::string>> Texts;  // inputs and file dialogs in order
  const char* Job;
  std::set<int> FullPlanes;  // planes that must somewhere get full ink
};

class CalibrationSheets : public Calibration, public ::testing::WithParamInterface<OpCase> {};

TEST_P(CalibrationSheets, PrintedInksMatchTheSheetCodes) {
  const OpCase& c = GetParam();
  // The table entry is constant and is built before SetUp runs. Cases that need a file in Dir
  // therefore get their texts here, in a copy.
  std::vector<std::optional<std::string>> texts = c.Texts;
  // Forty swatches fit on one sheet, which the check for exactly one sheet further down relies on.
  if (c.Op == CalibrationOp::PrintSwatches) texts = {SwatchProfile(40)};
  if (c.Op == CalibrationOp::PrintSavedPatches) {
    // A saved sheet with full K, full C (direct mask) and an empty area.
    std::unique_ptr<KRBitmap, void (*)(KRBitmap*)> bm(NewBitmap(60, 30, 32), FreeBitmap);
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 60; ++x) {
        std::uint8_t* p = bm->Bits + y * bm->Stride + 4 * x;
        // The fourth byte selects how the first is read. Code 1 takes it as black, code 2 as an
        // amount for the ink of mask 2, here C. The last third has code 1 with amount 0 and so
        // stays empty.
        p[0] = x < 20 ? 255 : x < 40 ? 255 : 0;
        p[1] = p[2] = 0;
        p[3] = x < 20 ? 1 : x < 40 ? 2 : 1;
      }
    WriteInkBitmapFile((Dir / "saved.INK").string(), *bm);
    texts = {(Dir / "saved.INK").string()};
  }
  for (auto& t : texts) Q->S.SetNextText(t);
  // The operations ask different numbers of questions; four answers cover the ones in the table,
  // and those not asked for stay in the queue.
  for (int i = 0; i < 4; ++i) Q->S.SetNextAnswer(Answer::Yes);
  const CalibrationResult r = Run(c.Op);
  ASSERT_EQ(r.Outcome, CalibrationOutcome::Done) << r.Message;
  // This has to stop the test, because Sheets[0] is read next.
  ASSERT_EQ(Sheets.size(), 1u);
  EXPECT_EQ(Log.Document, c.Job);
  const DecodedStream d = DecodeStream(Log.Bytes);
  const Sheet& s = Sheets[0];
  // Built from the plug-in's own tables so that the expected inks come from the same curves as the
  // printed ones. The test therefore ties dots to sheet codes and takes the ink arithmetic as
  // given.
  const InkGenerator gen(P->WorkingGcr, P->Transform.Curves);
  Expect expect;
  // A single image carries four bytes per pixel, three values and a code. A pair of images carries
  // three amounts in each, six in all. Both forms come down to the same eight plane values.
  if (s.B.empty()) {
    expect = [&](int x, int y) {
      const std::uint8_t* p = &s.A[static_cast<std::size_t>(y * s.StrideA + 4 * x)];
      return DecodeInkCode(gen, p[0], p[1], p[2], p[3]);
    };
  } else {
    expect = [&](int x, int y) {
      const std::uint8_t* a = &s.A[static_cast<std::size_t>(y * s.StrideA + 3 * x)];
      const std::uint8_t* b = &s.B[static_cast<std::size_t>(y * s.StrideB + 3 * x)];
      return gen.Finish(a[0], a[1], a[2], b[0], b[1], b[2]);
    };
  }
  int checked = 0;
  const std::set<int> full = CheckPrinted(d, s, expect, &checked);
  // Guards against a pass without content: if few pixels were uniform, the comparison above would
  // have found nothing wrong.
  EXPECT_GT(checked, 1000);
  for (int pl : c.FullPlanes) EXPECT_TRUE(full.count(pl)) << "plane " << pl << " never asked for full ink";
}

INSTANTIATE_TEST_SUITE_P(
    EachSheet, CalibrationSheets,
    ::testing::Values(
        OpCase{"TestPage", CalibrationOp::TestPage, {}, "KestraneRip Test Page", {0}},
        OpCase{"LinearCurve", CalibrationOp::LinearCurveTest, {}, "KestraneRip Test Page", {0}},
        OpCase{"SingleRamp", CalibrationOp::SingleRamp, {}, "KestraneRip Test Page", {0}},
        OpCase{"Patches", CalibrationOp::ColorPatches, {std::nullopt, "0", "B"}, "KestraneRip ProfileSheet", {0}},
        OpCase{"Patches5", CalibrationOp::ColorPatches5, {std::nullopt, "0", "7"}, "KestraneRip ProfileSheet", {0}},
        OpCase{"Patches6", CalibrationOp::ColorPatches6, {std::nullopt, "0.45", "c"}, "KestraneRip ProfileSheet", {0}},
        OpCase{"PrimaryCmyk", CalibrationOp::PrimaryCmyk, {"0"}, "KestraneRip Test Page", {0, 1, 2, 3}},
        OpCase{"PrimaryCmykOrGr", CalibrationOp::PrimaryCmykOrGr, {"0"}, "KestraneRip Test Page", {0, 1, 2, 3}},
        OpCase{"PrimaryAll", CalibrationOp::PrimaryCmykOrGrRdBl, {"0", std::nullopt}, "KestraneRip Test Page", {0, 1, 2, 3}},
        OpCase{"PrintProfile", CalibrationOp::PrintProfile, {}, "KestraneRip ProfileSheet", {0}},
        OpCase{"CustomPart1", CalibrationOp::CustomProfilePart1, {}, "KestraneRip ProfileSheet", {0}},
        OpCase{"Swatches", CalibrationOp::PrintSwatches, {}, "KestraneRip ProfileSheet", {0, 1}},
        OpCase{"SavedPatches", CalibrationOp::PrintSavedPatches, {}, "KestraneRip ProfileSheet", {0, 1}}),
    [](const auto& info) { return std::string(info.param.Name); });

// Part 1 writes the request record and settings into the ".tmp"; Part 2 reads
// them back through the returned result file, prints under those settings
// and writes the ".BIN".
TEST_F(Calibration, CustomProfilePart1ThenPart2RoundTripTheRecordAndSettings) {
  P->Settings.InkSet = 0;
  // Serves as the mark of Part 1's settings. It is exact in binary, so the plain comparison near
  // the end of the test is sound.
  P->Settings.GcrSettings.X1 = 0.25;
  const std::vector<std::uint8_t> part1Settings = SettingsBytes(P->Settings);
  Q->S.SetNextAnswer(Answer::Yes);
  const CalibrationResult r1 = Run(CalibrationOp::CustomProfilePart1);
  ASSERT_EQ(r1.Outcome, CalibrationOutcome::Done) << r1.Message;
  ASSERT_EQ(r1.Files.size(), 1u);
  const fs::path tmp = r1.Files[0];
  EXPECT_EQ(tmp.parent_path().string() + "/", Cache);
  const std::string data = ReadAll(tmp);
  // The file is the 861-byte request record followed by the 2240 bytes of the settings block,
  // which makes 3101.
  ASSERT_EQ(data.size(), 3101u);
  // The name is derived from the contents, so recomputing it from the bytes on disk has to give
  // the same name.
  EXPECT_EQ(tmp.filename().string(), ProfileDataFileName(std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size())));
  EXPECT_TRUE(tmp.filename().string().starts_with("ROLAND_CJ70"));
  // Eleven characters for "ROLAND_CJ70", eight more, and four for ".tmp".
  EXPECT_EQ(tmp.filename().string().size(), 11u + 8 + 4);
  const ProfileRequest rec = ProfileRequest::FromBytes(std::span(reinterpret_cast<const std::uint8_t*>(data.data()), 861));
  EXPECT_EQ(rec.Get(RequestField::BusinessName), "Zoë's Prints");
  // The wizard hook sets neither this field nor the printer type, so both come from the operation.
  EXPECT_EQ(rec.Get(RequestField::Resolution), "CUSTOM");
  EXPECT_EQ(rec.Get(RequestField::PrinterType), "ROLAND_CJ70");
  EXPECT_EQ(std::vector<std::uint8_t>(data.begin() + 861, data.end()), part1Settings);
  EXPECT_EQ(Copied.size(), 1u);

  // Later the operator changes the settings; Part 2 brings Part 1's back.
  P->Settings.XResolution = 120;
  // Differs from the 0.25 of Part 1, so the test can tell a restored block from one that was left
  // alone.
  P->Settings.GcrSettings.X1 = 0.75;
  P->Settings.OutputFileName.Assign("/somewhere/else.prn");
  const std::string result = (Dir / "result.ini").string();
  std::ofstream(result) << "[Search Info]\nProfile_Catagory=TRC\n[Lookup Tables]\nTempData=" << tmp.filename().string()
                        << "\n";
  const std::string bin = (Dir / "out.BIN").string();
  RegistryStore().WriteString(kRegistryKey, kUploadAddressValue, "profiles@example.org");
  // The result file is asked for first and the ".BIN" name second; the questions then come as
  // readiness and mail.
  Q->S.SetNextText(result);
  Q->S.SetNextText(bin);
  Q->S.SetNextAnswer(Answer::Yes);  // ready
  Q->S.SetNextAnswer(Answer::No);   // no mail
  // Drops the stream of Part 1 so that the decoding at the end sees Part 2's job alone.
  Log.Bytes.clear();
  // Built here and not through Run because LastBinName is read from the session afterwards.
  CalibrationSession session(*P, *Q, Hooks);
  const CalibrationResult r2 = session.Run(CalibrationOp::CustomProfilePart2);
  ASSERT_EQ(r2.Outcome, CalibrationOutcome::Done) << r2.Message;
  EXPECT_EQ(session.LastBinName, "out.BIN");
  // The save dialog proposed "ProfileInfo_" + the data file's name as ".BIN" in CacheDir.
  const FileDialogOptions& save = Q->Dialogs.back();
  EXPECT_EQ(save.Title, "Save Profile Information");
  EXPECT_EQ(save.InitialDir, Cache);
  // stem() drops the ".tmp", so the proposal carries the name of the data file with a new ending.
  EXPECT_EQ(save.FileName, "ProfileInfo_" + tmp.stem().string() + ".BIN");
  // Part 1's settings are in effect (the destination stays the present one).
  SettingsBlock expected = P->Settings;
  // The expected block is Part 1's with one exception: the output file name is put back to the
  // present one, since the destination belongs to the current setup.
  expected.CopyFrom(part1Settings.data(), part1Settings.size());
  expected.OutputFileName = P->Settings.OutputFileName;
  EXPECT_EQ(SettingsBytes(P->Settings), SettingsBytes(expected));
  EXPECT_EQ(P->Settings.GcrSettings.X1, 0.25);
  EXPECT_EQ(Log.File, "/somewhere/else.prn");
  // The ".BIN": record, settings, then the result file's lines with CR LF.
  const std::string binBytes = ReadAll(bin);
  EXPECT_EQ(binBytes.substr(0, 3101), data);
  // The result file was written with bare line feeds, so the CR LF here shows that its lines are
  // rewritten and not copied as bytes.
  EXPECT_EQ(binBytes.substr(3101), "[Search Info]\r\nProfile_Catagory=TRC\r\n[Lookup Tables]\r\nTempData=" +
                                       tmp.filename().string() + "\r\n");
  EXPECT_TRUE(Q->Said("You will need to send the file:\n\n" + bin + "\n\nto Kestrane Corporation (profiles@example.org)."));
  // The patch sheet (kind 0) printed at Part 1's 100 dpi, not the 120 set since.
  const DecodedStream d = DecodeStream(Log.Bytes);
  EXPECT_EQ(d.Width(), 709);
}

// Result files and data files that must not be used: refused with a message,
// nothing written, the settings untouched and nothing printed.
TEST_F(Calibration, CustomProfilePart2RefusesBadResultAndDataFiles) {
  fs::create_directories(Cache);
  // The record part is all zeros and still serves as the good file, so the refusals below come
  // from the single thing each variant changes.
  std::vector<std::uint8_t> good(3101, 0);
  P->Settings.CopyTo(good.data() + 861);
  auto write = [&](const std::string& name, const std::vector<std::uint8_t>& b) {
    std::ofstream(Cache + name, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  };
  write("good.tmp", good);
  // Dropping the last byte leaves 3100 of the 3101 bytes, which is the number the message has to
  // name.
  write("short.tmp", std::vector<std::uint8_t>(good.begin(), good.end() - 1));
  std::vector<std::uint8_t> foreign = good;
  // The settings start at offset 861, so this changes byte 5 of the block.
  foreign[861 + 5] = 'X';  // DriverName no longer "Roland_CJ70"
  write("foreign.tmp", foreign);
  std::vector<std::uint8_t> badSize = good;
  badSize[861] = 0x10;  // RecordSize
  write("badsize.tmp", badSize);
  // Its contents are those of the good file, so a refusal can only be due to where it lies.
  std::ofstream(Dir / "outside.tmp", std::ios::binary).write(reinterpret_cast<const char*>(good.data()), 3101);
  struct Case {
    const char* Name;
    std::string Category, TempData;
    const char* Says;
  };
  const Case cases[] = {
      {"category CLR", "CLR", "good.tmp", "This is not a valid Part1 file!"},
      {"parent folder", "TRC", "../outside.tmp", "plain file name"},
      {"absolute path", "TRC", (Dir / "outside.tmp").string(), "plain file name"},
      {"empty name", "TRC", "", "plain file name"},
      {"missing", "TRC", "nothere.tmp", "Unable to Locate Required File:\n"},
      {"3100 bytes", "TRC", "short.tmp", "3100 bytes"},
      {"foreign driver", "TRC", "foreign.tmp", "not settings of this driver"},
      {"record size", "TRC", "badsize.tmp", "not settings of this driver"},
  };
  const std::vector<std::uint8_t> before = SettingsBytes(P->Settings);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string result = (Dir / "result.ini").string();
    std::ofstream(result) << "[Search Info]\nProfile_Catagory=" << c.Category << "\n[Lookup Tables]\nTempData=" << c.TempData << "\n";
    // Without this, Said could find the text of an earlier case.
    Q->S.Messages.clear();
    Q->S.SetNextText(result);
    // A name to save under and a yes are queued although the run should stop before using them. A
    // file accepted by mistake would then go on to print and write, and the checks below would
    // catch it.
    Q->S.SetNextText((Dir / "x.BIN").string());
    Q->S.SetNextAnswer(Answer::Yes);
    const CalibrationResult r = Run(CalibrationOp::CustomProfilePart2);
    EXPECT_EQ(r.Outcome, CalibrationOutcome::Failed);
    EXPECT_TRUE(Q->Said(c.Says)) << r.Message;
    EXPECT_FALSE(fs::exists(Dir / "x.BIN"));
    EXPECT_EQ(SettingsBytes(P->Settings), before);
    // The count covers the whole test, so 0 also confirms the cases before this one.
    EXPECT_EQ(Log.Opens, 0);
    // Refused runs leave texts and answers unused. Left in the queue, "x.BIN" would be taken as
    // the result file of the next case.
    Q->S.Texts.clear();
    Q->S.Answers.clear();
  }
  // A binary file in place of the result file is not a Part 1 file either.
  std::ofstream(Dir / "binary.ini", std::ios::binary).write(reinterpret_cast<const char*>(good.data()), 3101);
  Q->S.SetNextText((Dir / "binary.ini").string());
  EXPECT_EQ(Run(CalibrationOp::CustomProfilePart2).Outcome, CalibrationOutcome::Failed);
  EXPECT_TRUE(Q->Said("This is not a valid Part1 file!"));
}

// A print that fails midway: the failure is reported, and the profile name
// and the whole settings block are exactly as before.
TEST_F(Calibration, FailingPrintReportsAndRestoresProfileNameAndSettings) {
  P->Settings.ProfileName.Assign("Before.icc");
  // Taken after the name is set, so "Before.icc" is part of what has to come back.
  const std::vector<std::uint8_t> before = SettingsBytes(P->Settings);
  const std::string profile = SwatchProfile(1);
  // The job starts and then breaks off, so the restoring is tested after the settings have been in
  // use and not just on an early refusal.
  Log.FailAfter = 2000;  // the device stops taking bytes
  Q->S.SetNextText(profile);  // chosen profile: printed with it
  Q->S.SetNextAnswer(Answer::Yes);
  // With a profile chosen no gamma is asked for; the confirmation comes next and then this ink
  // combination.
  Q->S.SetNextText("A");
  const CalibrationResult r = Run(CalibrationOp::ColorPatches);
  EXPECT_EQ(r.Outcome, CalibrationOutcome::Failed);
  EXPECT_TRUE(Q->Said("The sheet was not printed.")) << r.Message;
  EXPECT_EQ(SettingsBytes(P->Settings), before);
  EXPECT_TRUE(Copied.empty());

  // Part 2's print failing leaves the block of before Part 2, and no ".BIN".
  fs::create_directories(Cache);
  std::vector<std::uint8_t> data(3101, 0);
  SettingsBlock stored = P->Settings;
  stored.XResolution = 100;
  stored.YResolution = 100;
  stored.CopyTo(data.data() + 861);
  std::ofstream(Cache + "d.tmp", std::ios::binary).write(reinterpret_cast<const char*>(data.data()), 3101);
  std::ofstream(Dir / "result.ini") << "[Search Info]\nProfile_Catagory=TRC\n[Lookup Tables]\nTempData=d.tmp\n";
  Q->S.SetNextText((Dir / "result.ini").string());
  Q->S.SetNextText((Dir / "p.BIN").string());
  Q->S.SetNextAnswer(Answer::Yes);
  // FailAfter is still in force, so this print breaks off as well.
  EXPECT_EQ(Run(CalibrationOp::CustomProfilePart2).Outcome, CalibrationOutcome::Failed);
  EXPECT_EQ(SettingsBytes(P->Settings), before);
  EXPECT_FALSE(fs::exists(Dir / "p.BIN"));
}

TEST(CalibrationInput, GammaIsZeroOrAboveZeroUpToTen) {
  struct Case {
    const char* Text;
    std::optional<double> Gamma;
  };
  // Both ends are allowed, blanks around the number are skipped and a comma serves as the decimal
  // point. "nan" has to be refused explicitly, because comparisons with it are false and a plain
  // range test could let it through.
  const Case cases[] = {{"0", 0.0}, {"0.45", 0.45}, {"10", 10.0}, {" 2.2 ", 2.2}, {"0,45", 0.45},
                        {"-1", std::nullopt}, {"10.01", std::nullopt}, {"1e9", std::nullopt},
                        {"abc", std::nullopt}, {"", std::nullopt}, {"nan", std::nullopt}, {"inf", std::nullopt}};
  for (const Case& c : cases) {
    if (c.Gamma) {
      EXPECT_DOUBLE_EQ(ParseGamma(c.Text), *c.Gamma) << c.Text;
    } else {
      EXPECT_THROW(ParseGamma(c.Text), ConvertError) << c.Text;
    }
  }
}

TEST(CalibrationInput, InkCombinationCodes) {
  // The first letter decides, in either case, so "Apple" counts as A and gives 14. Anything else
  // has to be a whole number from 0 to 255, and an empty text gives 0.
  const std::pair<const char*, std::optional<int>> cases[] = {
      {"A", 14}, {"b", 7}, {"c", 21}, {"D", 25}, {"e", 41}, {"F", 35}, {"Apple", 14}, {"7", 7}, {"", 0},
      {"255", 255}, {"256", std::nullopt}, {"-1", std::nullopt}, {"G", std::nullopt}, {"x7", std::nullopt}};
  for (const auto& [text, code] : cases) EXPECT_EQ(InkComboCode(text), code) << text;
}

TEST_F(Calibration, BadGammaIsRefusedWithAMessageAndNothingPrints) {
  Q->S.SetNextText(std::nullopt);  // no profile: the gamma is asked for
  // Just above the limit of 10, so the operation ends before it reaches the confirmation.
  Q->S.SetNextText("11");
  const CalibrationResult r = Run(CalibrationOp::ColorPatches);
  EXPECT_EQ(r.Outcome, CalibrationOutcome::Failed);
  EXPECT_TRUE(Q->Said("up to 10"));
  EXPECT_EQ(Log.Opens, 0);
  // An ink combination that is no number ends silently.
  Q->S.SetNextText(std::nullopt);
  Q->S.SetNextText("0");
  Q->S.SetNextAnswer(Answer::Yes);
  Q->S.SetNextText("xyz");
  // Starts the count afresh so that the single message expected below belongs to this run.
  Q->S.Messages.clear();
  EXPECT_EQ(Run(CalibrationOp::ColorPatches).Outcome, CalibrationOutcome::Cancelled);
  // One message means that no error was shown after the bad combination.
  EXPECT_TRUE(Q->S.Messages.size() == 1u);  // only the confirmation
  EXPECT_EQ(Log.Opens, 0);
}

TEST_F(Calibration, ListingIsSavedWhereAskedDefaultingToCacheDir) {
  const std::string where = (Dir / "list.txt").string();
  Q->S.SetNextText("5");
  Q->S.SetNextAnswer(Answer::Yes);
  // The third answer goes to the save dialog; the first was the input and the second the
  // confirmation.
  Q->S.SetNextText(where);
  const CalibrationResult r = Run(CalibrationOp::PrimaryCmykOrGrRdBl);
  ASSERT_EQ(r.Outcome, CalibrationOutcome::Done) << r.Message;
  const FileDialogOptions& save = Q->Dialogs.back();
  EXPECT_EQ(save.InitialDir, Cache);
  EXPECT_EQ(save.FileName, "1.txt");
  const std::string text = ReadAll(where);
  const std::vector<std::string> lines = PrimaryCombinationListing();
  ASSERT_EQ(lines.size(), 93u);
  // Without Rd or Bl the code is the first three-ink entry holding the inks.
  EXPECT_EQ(lines[0], "0  \t\t 0,0,0 [7]");
  EXPECT_EQ(lines[1], "1  K\t\t 255,0,0 [7]");
  std::string joined;
  // The file has to be the listing with CR LF after every line, the last one included.
  for (const auto& l : lines) joined += l + "\r\n";
  EXPECT_EQ(text, joined);
  // Set inside the loop so that the test fails if no line starts with the wanted text; the check
  // in the loop would otherwise never run.
  bool sawExtra = false;
  for (const auto& l : lines)
    if (l.starts_with("64  R\t\t ")) {
      sawExtra = true;
      EXPECT_NE(l.find("[84] =" + std::to_string(SpotMaskTable[20]) + " -extra"), std::string::npos) << l;
    }
  EXPECT_TRUE(sawExtra);
}

TEST_F(Calibration, WithoutWizardOrClipboardTheOperationsSaySo) {
  // An empty function stands for a host without a wizard, unlike one that returns false, which is
  // a user who cancelled.
  Hooks.ProfileWizard = nullptr;
  const CalibrationResult r = Run(CalibrationOp::PrintProfile);
  EXPECT_EQ(r.Outcome, CalibrationOutcome::Failed);
  EXPECT_TRUE(Q->Said(kNoWizardText));
  EXPECT_EQ(Log.Opens, 0);
  // The wizard cancelled: nothing happens, nothing is written.
  Hooks.ProfileWizard = [](ProfileRequest&) { return false; };
  EXPECT_EQ(Run(CalibrationOp::CustomProfilePart1).Outcome, CalibrationOutcome::Cancelled);
  // The folder may be absent or present but empty; either way nothing was written.
  EXPECT_FALSE(fs::exists(Cache) && !fs::is_empty(Cache));
  // No clipboard: the sheet prints, the data file is kept, and it is said.
  Hooks.ProfileWizard = [](ProfileRequest& q) {
    q.Set(RequestField::BusinessName, "B");
    return true;
  };
  // Reports that the image could not be copied. The operation still counts as done and carries the
  // remark in its message.
  Hooks.CopyImage = [](const KRBitmap&) { return false; };
  Q->S.SetNextAnswer(Answer::Yes);
  const CalibrationResult p1 = Run(CalibrationOp::CustomProfilePart1);
  ASSERT_EQ(p1.Outcome, CalibrationOutcome::Done) << p1.Message;
  EXPECT_NE(p1.Message.find("No clipboard"), std::string::npos);
  ASSERT_EQ(p1.Files.size(), 1u);
  EXPECT_TRUE(fs::exists(p1.Files[0]));
}

TEST_F(Calibration, CalcInkMixtureShowsAndCopiesTheInks) {
  // Three numbers are enough; the copied text then shows 0 in brackets as the code.
  Q->S.SetNextText("0,0,0");
  const CalibrationResult r = Run(CalibrationOp::CalcInkMixture);
  ASSERT_EQ(r.Outcome, CalibrationOutcome::Done) << r.Message;
  EXPECT_EQ(CopiedText, "0,0,0 [0] \n\nC: 0\nM: 0\nY: 0\nK: 0\n\nO: 0\nG: 0\nR: 0\nB: 0");
  // Blanks separate the numbers as well as commas do. The fourth number is the code and the fifth
  // the gamma.
  Q->S.SetNextText("255 0 0 1 0");  // full black through the black-only code
  ASSERT_EQ(Run(CalibrationOp::CalcInkMixture).Outcome, CalibrationOutcome::Done);
  EXPECT_NE(CopiedText.find("K: 255"), std::string::npos) << CopiedText;
  // The first amount does not fit into a byte, whose largest value is 255.
  Q->S.SetNextText("300 0 0 1 0");
  EXPECT_EQ(Run(CalibrationOp::CalcInkMixture).Outcome, CalibrationOutcome::Failed);
  // The four ink numbers are in range and the fifth, 42, is above the gamma limit, which the
  // message below confirms.
  Q->S.SetNextText("1 2 3 4 42");
  EXPECT_EQ(Run(CalibrationOp::CalcInkMixture).Outcome, CalibrationOutcome::Failed);
  EXPECT_TRUE(Q->Said("up to 10"));
}

TEST_F(Calibration, SwatchesOfMoreThanOneSheetPrintAsPages) {
  // One more than the 432 that fill a sheet, that is 24 rows of 18, so a second page with a single
  // patch is needed.
  Q->S.SetNextText(SwatchProfile(433));
  Q->S.SetNextAnswer(Answer::Yes);
  Q->S.SetNextAnswer(Answer::Yes);
  const CalibrationResult r = Run(CalibrationOp::PrintSwatches);
  ASSERT_EQ(r.Outcome, CalibrationOutcome::Done) << r.Message;
  // Each page is a job of its own, so the device is opened twice.
  EXPECT_EQ(Log.Opens, 2);
  ASSERT_EQ(Sheets.size(), 2u);
  EXPECT_TRUE(Q->Said("Ready to Print Profile Sheet (2) ?"));
  // Page 2 holds one patch (full K in image A's first square), the rest empty.
  const Sheet& s = Sheets[1];
  // Row 60, pixel 10, lies in the first square, and its first byte is the K amount. Pixel 54 on
  // the same row lies in the next square, which is empty.
  EXPECT_EQ(s.A[static_cast<std::size_t>(60 * s.StrideA + 3 * 10)], 255);
  EXPECT_EQ(s.A[static_cast<std::size_t>(60 * s.StrideA + 3 * 54)], 0);
  // A profile without swatches is refused.
  fixture::ProfileOptions o;
  o.Name = "None.icc";
  Q->S.SetNextText(fixture::WriteProfile((Dir / "host").string(), o));
  EXPECT_EQ(Run(CalibrationOp::PrintSwatches).Outcome, CalibrationOutcome::Failed);
  EXPECT_TRUE(Q->Said("This profile does not contain any Swatches!"));
}

TEST(BuiltinSwatches, LayoutOfTheSet) {
  const auto& lines = BuiltinSwatchLines();
  ASSERT_EQ(lines.size(), 334u);
  EXPECT_TRUE(lines[0].empty());
  std::array<std::uint8_t, 6> a{};
  // K ramp 1..17, then a spacer starting each following sheet row.
  ASSERT_TRUE(ParseSwatchAmounts(lines[1], a));
  EXPECT_EQ(a, (std::array<std::uint8_t, 6>{0, 0, 0, 0, 0, 0}));
  // A ramp has 17 steps of 255 / 16 with the fraction cut off: step 1 is 15.9, so 0x0F, step 8 is
  // 127.5, so 0x7F, and step 16 is 0xFF.
  ASSERT_TRUE(ParseSwatchAmounts(lines[2], a));
  EXPECT_EQ(a[0], 0x0F);
  ASSERT_TRUE(ParseSwatchAmounts(lines[17], a));
  EXPECT_EQ(a[0], 0xFF);
  EXPECT_EQ(lines[18], "0,0,0,0,0,0, S,100.00,100.00,100.00,FFFFFF");
  ASSERT_TRUE(ParseSwatchAmounts(lines[19 + 16], a));
  EXPECT_EQ(a, (std::array<std::uint8_t, 6>{0, 0xFF, 0, 0, 0, 0}));
  ASSERT_TRUE(ParseSwatchAmounts(lines[91 + 16], a));  // Gr ramp's end
  EXPECT_EQ(a, (std::array<std::uint8_t, 6>{0, 0, 0, 0, 0, 0xFF}));
  ASSERT_TRUE(ParseSwatchAmounts(lines[145 + 8], a));  // M+Y at step 8
  EXPECT_EQ(a, (std::array<std::uint8_t, 6>{0, 0, 0x7F, 0x7F, 0, 0}));
  // These 18 lines are row 9, left blank between the ramps and the grid.
  for (int i = 162; i < 180; ++i) EXPECT_NE(lines[static_cast<std::size_t>(i)].find(" S,"), std::string::npos) << i;
  // The K/C/M/Y grid starts sheet row 10; its heavy mixes are lighter.
  ASSERT_TRUE(ParseSwatchAmounts(lines[180 + 1], a));
  EXPECT_EQ(a, (std::array<std::uint8_t, 6>{0x60, 0, 0, 0, 0, 0}));
  // The grid has 81 entries, three levels (00, 60, FF) for four inks, with K changing fastest.
  // Offset 53 is 1 x 27 + 2 x 9 + 2 x 3 + 2, which reads as Y 60 and M, C and K at FF. In the
  // heavy mixes K is kept and C, M and Y are scaled so that the sum stays within 3 x 255 = 765.
  // For offset 80 that is 255 + 3 x 170 = 765; for offset 53 the factor is 510 / 606, which turns
  // FF into D6 and 60 into 50.
  ASSERT_TRUE(ParseSwatchAmounts(lines[180 + 80], a));
  EXPECT_EQ(a, (std::array<std::uint8_t, 6>{0xFF, 0xAA, 0xAA, 0xAA, 0, 0}));
  ASSERT_TRUE(ParseSwatchAmounts(lines[180 + 53], a));  // FF,FF,FF,60
  EXPECT_EQ(a, (std::array<std::uint8_t, 6>{0xFF, 0xD6, 0xD6, 0x50, 0, 0}));
  ASSERT_TRUE(ParseSwatchAmounts(lines[180 + 79], a));  // 60,FF,FF,FF
  EXPECT_EQ(a, (std::array<std::uint8_t, 6>{0x60, 0xDF, 0xDF, 0xDF, 0, 0}));
  for (int i = 261; i < 270; ++i) EXPECT_NE(lines[static_cast<std::size_t>(i)].find(" S,"), std::string::npos) << i;
  // The combinations start sheet row 15 and end with the two crowded ones.
  EXPECT_TRUE(lines[332].starts_with("00,99,99,99,99,99, C,"));
  // The limit of 765 holds here too: 5 x 0x99 is 5 x 153 = 765, and 0xFF + 5 x 0x66 is 255 + 5 x
  // 102 = 765.
  EXPECT_TRUE(lines[333].starts_with("FF,66,66,66,66,66, C,"));
  ASSERT_TRUE(ParseSwatchAmounts(lines[271], a));
  EXPECT_EQ(a, (std::array<std::uint8_t, 6>{0xFF, 0, 0, 0, 0, 0}));
  for (std::size_t i = 1; i < lines.size(); ++i) EXPECT_TRUE(ParseSwatchAmounts(lines[i], a)) << i;
}

// Part 2's mail offer: the message goes to the mail program with the sheet's
// header as body; without an address or a mail program it is said and the
// ".BIN" stays.
TEST_F(Calibration, CustomProfilePart2MailOffer) {
  // No Part 1 runs in this test, so the folder for the data file has to be made by hand.
  fs::create_directories(Cache);
  std::vector<std::uint8_t> data(3101, 0);
  P->Settings.CopyTo(data.data() + 861);
  std::ofstream(Cache + "m.tmp", std::ios::binary).write(reinterpret_cast<const char*>(data.data()), 3101);
  std::ofstream(Dir / "result.ini") << "[Search Info]\nProfile_Catagory=TRC\n[Lookup Tables]\nTempData=m.tmp\n";
  auto rec = std::make_unique<RecordingShell>();
  // The raw pointer is taken before SetShell becomes the owner, and it is valid until the old
  // shell is put back at the end.
  RecordingShell* shell = rec.get();
  auto oldShell = SetShell(std::move(rec));
  // Queues what one full run of Part 2 asks for, in the order of the questions, with a yes to the
  // mail offer.
  auto part2 = [&](const std::string& bin) {
    Q->S.SetNextText((Dir / "result.ini").string());
    Q->S.SetNextText(bin);
    Q->S.SetNextAnswer(Answer::Yes);  // ready
    Q->S.SetNextAnswer(Answer::Yes);  // mail it
    return Run(CalibrationOp::CustomProfilePart2);
  };
  // No upload address: said, the file kept, no mail program started.
  const std::string bin1 = (Dir / "one.BIN").string();
  CalibrationResult r = part2(bin1);
  EXPECT_EQ(r.Outcome, CalibrationOutcome::Done) << r.Message;
  EXPECT_TRUE(fs::exists(bin1));
  EXPECT_TRUE(Q->Said("The file is kept: " + bin1));
  EXPECT_TRUE(shell->Calls.empty());
  // With an address: xdg-email gets the message, whose body is the header.
  RegistryStore().WriteString(kRegistryKey, kUploadAddressValue, "profiles@example.org");
  const std::string bin2 = (Dir / "two.BIN").string();
  r = part2(bin2);
  ASSERT_EQ(r.Outcome, CalibrationOutcome::Done) << r.Message;
  // Calls is not cleared between the runs, so one call in total also means that the first run made
  // none.
  ASSERT_EQ(shell->Calls.size(), 1u);
  ASSERT_EQ(shell->Calls[0].size(), 3u);
  EXPECT_EQ(shell->Calls[0][0], "xdg-email");
  // The last argument is the path of a message file, which is read back here.
  const std::string message = ReadAll(shell->Calls[0][2]);
  EXPECT_NE(message.find("KestraneRIP Custom Profile Sheet2: two.BIN\r\n"), std::string::npos);
  EXPECT_NE(message.find("filename=\"two.BIN\""), std::string::npos);
  // No mail program: said with the message's path, the ".BIN" kept.
  SpawnResult fail;
  // Makes the shell report that the program could not be started, as on a system without one.
  fail.Started = false;
  shell->Results.push_back(fail);
  const std::string bin3 = (Dir / "three.BIN").string();
  Q->S.Messages.clear();
  r = part2(bin3);
  EXPECT_EQ(r.Outcome, CalibrationOutcome::Done);
  EXPECT_TRUE(fs::exists(bin3));
  // An empty message would let the next check pass on any message, since an empty text is found in
  // every string.
  EXPECT_FALSE(r.Message.empty());
  EXPECT_TRUE(Q->Said(r.Message));
  SetShell(std::move(oldShell));
}

// The request block of the profile sheet: text rows from y = 900 on image A in
// K only (blue byte), nothing on image B there.
TEST_F(Calibration, PrintProfileWritesTheRequestBlockInBlackOnly) {
  Q->S.SetNextAnswer(Answer::Yes);
  ASSERT_EQ(Run(CalibrationOp::PrintProfile).Outcome, CalibrationOutcome::Done);
  ASSERT_EQ(Sheets.size(), 1u);
  const Sheet& s = Sheets[0];
  int inked = 0, firstRow = -1, lastRow = -1;
  // Starts 15 rows above the block, so text that begins too early is caught by the check on
  // firstRow.
  for (int y = 885; y < s.H; ++y)
    for (int x = 0; x < s.W; ++x) {
      const std::uint8_t* a = &s.A[static_cast<std::size_t>(y * s.StrideA + 3 * x)];
      const std::uint8_t* b = &s.B[static_cast<std::size_t>(y * s.StrideB + 3 * x)];
      // The five bytes other than K are joined with OR, so a single one of them that is not 0
      // fails the test at once.
      ASSERT_EQ(a[1] | a[2] | b[0] | b[1] | b[2], 0) << x << "," << y;
      if (a[0]) {
        ++inked;
        if (firstRow < 0) firstRow = y;
        lastRow = y;
      }
    }
  EXPECT_GT(inked, 500);
  EXPECT_GE(firstRow, 900);
  EXPECT_GT(lastRow, 900 + 9 * 16);  // eleven rows of text
  // Text in both columns.
  bool right = false;
  // The right column is looked for from x = 400 on, and both loops end at the first inked pixel.
  for (int y = 900; y < lastRow && !right; ++y)
    for (int x = 400; x < s.W && !right; ++x) right = s.A[static_cast<std::size_t>(y * s.StrideA + 3 * x)] != 0;
  EXPECT_TRUE(right);
}

// A profile path the settings' 255-character name cannot hold is refused
// before anything prints, instead of printing with a cut name.
TEST_F(Calibration, ProfilePathLongerThanTheNameIsRefused) {
  // 1 + 300 + 4 = 305 characters. The yes and the combination queued below would carry the run on
  // to printing if the length were not checked.
  const std::string longPath = "/" + std::string(300, 'p') + ".icc";
  const std::vector<std::uint8_t> before = SettingsBytes(P->Settings);
  Q->S.SetNextText(longPath);
  Q->S.SetNextAnswer(Answer::Yes);
  Q->S.SetNextText("A");
  EXPECT_EQ(Run(CalibrationOp::ColorPatches).Outcome, CalibrationOutcome::Failed);
  EXPECT_TRUE(Q->Said("longer than 255 characters"));
  EXPECT_EQ(Log.Opens, 0);
  EXPECT_EQ(SettingsBytes(P->Settings), before);
}

}  // namespace
