// The plug-in as a host sees it: loaded with dlopen, reached only through its exports.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "base/ini_file.h"
#include "roland_cj70.h"

namespace fs = std::filesystem;

namespace {

// KR_BUILD_DIR in the environment wins over the path compiled in, so one test binary can be
// pointed at another build tree. A variable that is set but empty still counts as set.
std::string BuildDir() { return std::getenv("KR_BUILD_DIR") ? std::getenv("KR_BUILD_DIR") : KR_TEST_BUILD_DIR; }
std::string SourceDir() { return std::getenv("KR_SOURCE_DIR") ? std::getenv("KR_SOURCE_DIR") : KR_TEST_SOURCE_DIR; }
std::string LibraryPath() { return BuildDir() + "/lib/libRoland_CJ70.so"; }

// A file that cannot be opened gives an empty string, not an error, so callers check for empty
// before using the text.
std::string ReadText(const std::string& path) {
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Builds the argument form the exports take: a length byte, then the characters, with no
// terminator needed. "720" becomes 3, '7', '2', '0'. The text must not exceed 255 bytes, which is
// both the largest length byte and the room after it. A temporary lives until the end of the full
// call expression, so its Bytes can be passed directly.
struct ShortArg {
  uint8_t Bytes[256] = {};
  explicit ShortArg(const std::string& s) {
    Bytes[0] = static_cast<uint8_t>(s.size());
    std::memcpy(Bytes + 1, s.data(), s.size());
  }
};

std::string Str(const uint8_t* s) { return std::string(reinterpret_cast<const char*>(s + 1), s[0]); }

// Each test gets its own registry and host folder, then loads the library.
class PluginExports : public ::testing::Test {
 protected:
  // The process id and test name in the folder name keep parallel runs apart. The variables are
  // set before dlopen, so the library sees this test's paths even if it reads them while loading.
  void SetUp() override {
    Dir = fs::temp_directory_path() / ("kr-plugin-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(Dir);
    fs::create_directories(Dir / "host");
    Registry = (Dir / "config" / "registry.ini").string();
    ::setenv("KESTRANE_REGISTRY", Registry.c_str(), 1);
    ::setenv("KESTRANE_HOST_DIR", (Dir / "host").c_str(), 1);
    // RTLD_NOW resolves function references at load time, so a missing one fails here rather than
    // in the middle of a test. RTLD_LOCAL keeps the library's symbols out of global lookup.
    Lib = ::dlopen(LibraryPath().c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(Lib, nullptr) << ::dlerror();
  }
  // GoogleTest calls this even when the assertion in SetUp has failed, hence the null check.
  void TearDown() override {
    if (Lib) ::dlclose(Lib);
    fs::remove_all(Dir);
  }
  template <typename F>
  F* Sym(const char* name) {
    void* p = ::dlsym(Lib, name);
    EXPECT_NE(p, nullptr) << name;
    return reinterpret_cast<F*>(p);
  }
// decltype does not evaluate its operand, so the header's prototype supplies the type while the
// test needs no link to the library. SYM(Plugin_Status)() looks up "Plugin_Status" and calls it
// with the declared signature.
#define SYM(name) Sym<decltype(::name)>(#name)

  // Kept out of SetUp so that a test can plant a registry first; what the plug-in loads depends on
  // what is stored at this point.
  void Initialize() {
    SYM(Set_Plugin_Datatype)(23, ShortArg("0").Bytes);
    SYM(Initialize_Plugin)();
  }
  // The result is the caller's own copy: changing it has no effect on the plug-in until it goes
  // back through Set_Plugin_Data.
  KRSettingsBlock Block() {
    KRSettingsBlock s;
    EXPECT_EQ(SYM(Get_Plugin_Data)(&s), 2240);
    return s;
  }
  // Reads the store from disk, not through the plug-in, and turns each pair of hex digits into one
  // byte. A missing value, or one without the "hex:" prefix, gives an empty vector.
  std::vector<uint8_t> StoredBlock() {
    kr::IniFile ini(Registry);
    std::string v = ini.ReadString("software\\KestraneRip", "Roland_CJ70", "");
    std::vector<uint8_t> out;
    if (v.rfind("hex:", 0) != 0) return out;
    for (std::size_t i = 4; i + 1 < v.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoi(v.substr(i, 2), nullptr, 16)));
    return out;
  }
  // Writes the store as plain text so that a block of any length can be planted, whole or not. It
  // replaces the file and has to run before Initialize to matter.
  void StoreRaw(const std::vector<uint8_t>& bytes) {
    fs::create_directories(fs::path(Registry).parent_path());
    std::ofstream f(Registry);
    f << "[software\\KestraneRip]\nRoland_CJ70=hex:";
    for (uint8_t b : bytes) {
      char h[3];
      std::snprintf(h, sizeof h, "%02X", b);
      f << h;
    }
    f << "\nImageDir=sz:/kept/\n";
  }
  // The call consumes the message, so a test that needs the text more than once keeps the returned
  // string.
  std::string LastError() {
    uint8_t buf[256];
    SYM(Plugin_LastError)(buf);
    return Str(buf);
  }

  fs::path Dir;
  std::string Registry;
  void* Lib = nullptr;
};

}  // namespace

// Three lists of names are gathered: from the linker map, the public header and the built library.
// Each map entry must have a prototype, and the library must export the map's names and nothing
// else.
TEST_F(PluginExports, ExportsExactlyTheListedSymbols) {
  // The list the linker uses.
  std::set<std::string> listed;
  {
    const std::string map = ReadText(SourceDir() + "/src/plugin/exports.map");
    ASSERT_FALSE(map.empty());
    // Lines of the form "    Name;" between "global:" and "local:".
    std::istringstream in(map);
    bool global = false;
    for (std::string line; std::getline(in, line);) {
      const auto b = line.find_first_not_of(" \t");
      if (b == std::string::npos) continue;
      const std::string t = line.substr(b);
      if (t.rfind("global:", 0) == 0) global = true;
      else if (t.rfind("local:", 0) == 0) global = false;
      else if (global && t.back() == ';') listed.insert(t.substr(0, t.size() - 1));
    }
  }
  // The prototypes of the public header.
  std::set<std::string> declared;
  {
    const std::string header = ReadText(SourceDir() + "/include/roland_cj70.h");
    ASSERT_FALSE(header.empty());
    // "KR_EXPORT <type> Name(": the word before the first '(' after each KR_EXPORT.
    for (std::size_t at = header.find("KR_EXPORT "); at != std::string::npos; at = header.find("KR_EXPORT ", at + 1)) {
      const std::size_t paren = header.find('(', at);
      if (at == 0 || header[at - 1] != '\n' || paren == std::string::npos) continue;  // prototypes start a line
      // Walks back from the parenthesis over letters, digits and underscores. In "KR_EXPORT int
      // Name(" it stops at the space before Name, so the return type is left out.
      std::size_t start = paren;
      while (start > at && (std::isalnum(static_cast<unsigned char>(header[start - 1])) || header[start - 1] == '_')) --start;
      declared.insert(header.substr(start, paren - start));
    }
  }
  EXPECT_EQ(declared.size(), 37u);  // the 32 driver exports and the five additions
  for (const auto& s : listed) EXPECT_TRUE(declared.count(s)) << s << " is listed but not declared";
  // What the library really exports.
  std::set<std::string> exported;
  // -D reads the dynamic symbol table, the one dlsym searches, and --defined-only drops the
  // functions the library imports.
  FILE* p = ::popen(("nm -D --defined-only " + LibraryPath()).c_str(), "r");
  ASSERT_NE(p, nullptr);
  char line[512];
  while (std::fgets(line, sizeof line, p)) {
    char addr[64], type[8], name[400];
    // The field widths leave room for the terminator in each buffer. nm marks local symbols with a
    // lower-case type letter, which the isupper test drops.
    if (std::sscanf(line, "%63s %7s %399s", addr, type, name) == 3 && std::strchr("TtWDdBbRrVvi", type[0]) &&
        std::isupper(static_cast<unsigned char>(type[0])))
      exported.insert(name);
  }
  // A failing nm would leave the set empty or cut short, so its exit status is checked before the
  // names are compared.
  ASSERT_EQ(::pclose(p), 0);
  EXPECT_FALSE(listed.empty());
  EXPECT_EQ(exported, listed);
}

TEST_F(PluginExports, InitializeResetsAndStoresWhenTheStoredBlockIsNotWhole) {
  // One byte short of the 2240 a block needs. The filler is not zero, so values wrongly taken from
  // it would differ from the defaults checked below.
  std::vector<uint8_t> shortBlock(2239, 0x11);
  StoreRaw(shortBlock);
  Initialize();
  EXPECT_EQ(LastError(), "");
  const KRSettingsBlock s = Block();
  EXPECT_EQ(s.RecordSize, 2240);
  EXPECT_EQ(Str(s.DriverName), "Roland_CJ70");
  EXPECT_EQ(s.XResolution, 360);
  EXPECT_EQ(s.PrinterIndex, -1);
  EXPECT_EQ(s.PageWidth, 1257.0f);
  EXPECT_EQ(Str(s.GmaData.Desc), "UNTITLED");
  const auto stored = StoredBlock();
  ASSERT_EQ(stored.size(), 2240u);
  EXPECT_EQ(std::memcmp(stored.data(), &s, 2240), 0);
  EXPECT_EQ(kr::IniFile(Registry).ReadString("software\\KestraneRip", "ImageDir", ""), "sz:/kept/");
  // The log beside the store holds the loader's address in 16 hex digits.
  const std::string address = kr::IniFile((fs::path(Registry).parent_path() / "KESTRANERIPLOG.INI").string())
                                  .ReadString("ADDRESS", "@GMA_LOAD_PROFILE", "");
  EXPECT_EQ(address.size(), 16u) << address;
  EXPECT_EQ(address.find_first_not_of("0123456789ABCDEF"), std::string::npos) << address;
}

TEST_F(PluginExports, InitializeLoadsAWholeBlockAndCompletesABareProfileName) {
  // A valid block from an earlier session.
  KRSettingsBlock s{};
  s.RecordSize = 2240;
  s.DriverName[0] = 11;
  std::memcpy(s.DriverName + 1, "Roland_CJ70", 11);
  s.XResolution = 720;
  s.ProfileName[0] = 10;
  std::memcpy(s.ProfileName + 1, "Glossy.icc", 10);
  std::vector<uint8_t> bytes(reinterpret_cast<uint8_t*>(&s), reinterpret_cast<uint8_t*>(&s) + 2240);
  StoreRaw(bytes);
  Initialize();
  const KRSettingsBlock got = Block();
  EXPECT_EQ(got.XResolution, 720);
  // The name is completed in memory only. The store keeps the bare "Glossy.icc", which the last
  // check shows by comparing with the planted bytes.
  EXPECT_EQ(Str(got.ProfileName), (Dir / "host").string() + "/Profiles/Glossy.icc");
  EXPECT_EQ(StoredBlock(), bytes);  // not rewritten
}

TEST_F(PluginExports, CorruptOrUnwritableRegistryNeverCrashes) {
  fs::create_directories(fs::path(Registry).parent_path());
  { std::ofstream(Registry) << "\x7f garbage\n[software\\KestraneRip]\nRoland_CJ70=hex:00FFZZ\nImageDir=sz:/kept/\n"; }
  Initialize();
  EXPECT_EQ(StoredBlock().size(), 2240u);
  EXPECT_EQ(kr::IniFile(Registry).ReadString("software\\KestraneRip", "ImageDir", ""), "sz:/kept/");

  // Where the folder of the store is a file, storing fails: the message names the
  // file and the in-memory settings are the defaults all the same.
  fs::remove_all(fs::path(Registry).parent_path());
  { std::ofstream(fs::path(Registry).parent_path()) << "x"; }
  // The library is still loaded from the first part, so this also covers initialising twice in one
  // process.
  Initialize();
  const std::string err = LastError();
  EXPECT_NE(err.find("registry.ini"), std::string::npos) << err;
  EXPECT_EQ(Block().XResolution, 360);
  EXPECT_EQ(LastError(), "");  // reading the message clears it
}

TEST_F(PluginExports, SetPluginDataTakesOnlyThisDriversBlocks) {
  Initialize();
  // A null pointer asks only for the size.
  EXPECT_EQ(SYM(Get_Plugin_Data)(nullptr), 2240);
  KRSettingsBlock base = Block();
  base.ScreenAngles[0] = 15;
  SYM(Set_Plugin_Data)(&base, 2240);
  ASSERT_EQ(Block().ScreenAngles[0], 15);

  KRSettingsBlock other = base;
  other.XResolution = 720;
  other.ScreenAngles[0] = 45;
  SYM(Set_Plugin_Data)(&other, 2241);  // too large: nothing
  EXPECT_EQ(Block().XResolution, 360);
  other.DriverName[0] = 10;  // "Roland_CJ7"
  SYM(Set_Plugin_Data)(&other, 2240);
  EXPECT_EQ(Block().XResolution, 360);
  EXPECT_EQ(Block().ScreenAngles[0], 15);
  SYM(Set_Plugin_Data)(nullptr, 100);  // no data to read: nothing
  EXPECT_EQ(Block().XResolution, 360);
  other.DriverName[0] = 11;
  SYM(Set_Plugin_Data)(&other, 2240);
  EXPECT_EQ(Block().XResolution, 720);
  EXPECT_EQ(Block().ScreenAngles[0], 45);
  // A shorter size overwrites only the leading part.
  KRSettingsBlock lead = Block();
  lead.Model42Inch = 1;
  lead.XResolution = 180;
  // Model42Inch lies within the first 100 bytes and XResolution beyond them, so the first changes
  // and the second keeps 720.
  SYM(Set_Plugin_Data)(&lead, 100);
  EXPECT_EQ(Block().Model42Inch, 1);
  EXPECT_EQ(Block().XResolution, 720);
  // lead still holds 180, so a size of 0 or -5 treated as a whole block would show.
  SYM(Set_Plugin_Data)(&lead, 0);
  SYM(Set_Plugin_Data)(&lead, -5);
  EXPECT_EQ(Block().XResolution, 720);
}

TEST_F(PluginExports, SingleSettingsAsText) {
  Initialize();
  auto set = SYM(Set_Plugin_Datatype);
  auto get = [&](int code) {
    uint8_t out[256];
    // 'z' is 122, so an export that left the buffer untouched would read back as 122 letters z,
    // not as an empty string.
    std::memset(out, 'z', sizeof out);
    SYM(Get_Plugin_Datatype)(code, out);
    return Str(out);
  };
  struct Case {
    int Code;
    const char* Value;
    bool Result;
    const char* Read;  // what Get reads back afterwards
  };
  // The rows run in order on one plug-in, so a row can depend on an earlier one: code 17 still
  // reads "720" after the refused "abc". Lengths are rounded to whole numbers: 1257.6 gives 1258,
  // while the tie at 600.5 goes to the even 600.
  const Case cases[] = {
      {17, "720", true, "720"},     {17, "abc", false, "720"}, {18, " 180", true, "180"},
      {19, "1257.6", true, "1258"}, {19, "600.5", true, "600"}, {19, "x", false, "600"},
      {20, "841.4", true, "841"},   {15, "-1", true, "-1"},    {15, "3", true, "3"},
      {10, "/p/A.icc", true, "/p/A.icc"}, {14, "/tmp/out.prn", true, "/tmp/out.prn"},
      {12, "anything", true, ""},   {21, "abc", false, ""},    {9, "x", true, ""},
      {24, "x", true, ""},          {13, "x", true, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(set(c.Code, ShortArg(c.Value).Bytes), c.Result ? 1 : 0) << c.Code << " " << c.Value;
    EXPECT_EQ(get(c.Code), c.Read) << c.Code << " " << c.Value;
  }
  // The rounded number is what is stored, not just how the setting is printed.
  EXPECT_EQ(Block().PageWidth, 600.0f);
  EXPECT_EQ(Block().XResolution, 720);
  EXPECT_EQ(set(21, ShortArg("0").Bytes), 1);
  EXPECT_EQ(get(21), "");
  EXPECT_EQ(set(23, ShortArg("12345").Bytes), 1);
}

TEST_F(PluginExports, DescriptionsStatusAndJobValues) {
  Initialize();
  uint8_t desc[256] = {};
  SYM(Get_GMA_Desc)(7, desc);
  EXPECT_EQ(desc[0], 19);
  EXPECT_EQ(Str(desc), "Not implimented yet");
  EXPECT_EQ(SYM(Plugin_Status)(), 0);
  EXPECT_EQ(SYM(Plugin_CustomEvent)(1, 2), 0);

  KRSettingsBlock s = Block();
  s.InkSet = 3;
  s.DotStyle = 4;
  s.XResolution = 360;
  s.YResolution = 180;
  s.RollMedia = 0;
  s.PageWidth = 600;
  s.PageHeight = 900;
  SYM(Set_Plugin_Data)(&s, 2240);
  KRJobStatus j;
  // Fields the export failed to write would keep their 0xAB bytes, so the zero expected in Status
  // has to be written.
  std::memset(&j, 0xAB, sizeof j);
  SYM(Get_Plugin_Settings)(&j);
  EXPECT_EQ(j.PlaneCount, 6);
  EXPECT_EQ(j.BitsPerDot, 2);
  // 360 x 210 = 75600 and 180 x 297 = 53460. The two resolutions differ so that swapped axes would
  // show.
  EXPECT_EQ(j.XResTimes210, 75600);
  EXPECT_EQ(j.YResTimes297, 53460);
  EXPECT_EQ(j.Status, 0);
  EXPECT_EQ(Str(j.StatusText), "Initializing Printjob...");

  KRPrinterInfo info;
  SYM(Query_Printer)(&info);
  EXPECT_EQ(info.MediaWidth, 600.0);
  EXPECT_EQ(info.MediaLength, 900.0);
  SYM(Finalize_Plugin)();
}

TEST_F(PluginExports, ChoosePluginDataWithoutADisplay) {
  const char* vars[] = {"DISPLAY", "WAYLAND_DISPLAY"};
  // The environment belongs to the process, so the values are saved and put back at the end for
  // the tests that follow.
  std::vector<std::pair<std::string, std::string>> saved;
  for (const char* v : vars)
    if (const char* x = std::getenv(v)) saved.emplace_back(v, x);
  for (const char* v : vars) ::unsetenv(v);
  Initialize();
  fs::create_directories(Dir / "host" / "Profiles");
  {
    std::ofstream f(Dir / "host" / "Profiles" / "G.icc");
    f << "[GAM_0]\nDESC=From the profile\nM#=1\n";
  }
  EXPECT_TRUE(SYM(Set_Plugin_Datatype)(10, ShortArg("G.icc").Bytes));
  KRSettingsBlock s = Block();
  s.GcrSettings.X1 = 0.25;
  SYM(Set_Plugin_Data)(&s, 2240);
  // Black generation needs an operator: nothing is shown, the reason is kept.
  EXPECT_EQ(SYM(Choose_Plugin_Data)(12), 0);
  EXPECT_NE(LastError().find("No display"), std::string::npos);
  const KRSettingsBlock after = Block();
  EXPECT_EQ(std::memcmp(&s, &after, sizeof s), 0) << "settings unchanged";
  // The profile's GMA definition into the settings.
  EXPECT_EQ(SYM(Choose_Plugin_Data)(25), 1);
  EXPECT_EQ(Block().GmaData.Method, 1);
  EXPECT_EQ(Str(Block().GmaData.Desc), "From the profile");
  for (int selector : {2, 0, 99}) EXPECT_EQ(SYM(Choose_Plugin_Data)(selector), 0) << selector;
  EXPECT_EQ(LastError(), "");
  for (const auto& [k, v] : saved) ::setenv(k.c_str(), v.c_str(), 1);
}

TEST_F(PluginExports, LoadProfileRefusesATableOfAnotherCompile) {
  // The compiler records the table's checksum in the profile; a table that is
  // not the one compiled with it (a compile killed between its renames, a copy
  // from elsewhere) is reported through Plugin_LastError naming the fix.
  const fs::path sample = fs::path(LibraryPath()).parent_path().parent_path() / "bin" / "Profiles";
  if (!fs::exists(sample / "FOGRA39.icc")) GTEST_SKIP() << "the sample profile is built in release builds only";
  fs::create_directories(Dir / "host" / "Profiles");
  // Works on copies, so the damage below does not touch the build tree.
  for (const char* f : {"FOGRA39.icc", "FOGRA39.LUT"}) fs::copy_file(sample / f, Dir / "host" / "Profiles" / f);
  const std::string profile = (Dir / "host" / "Profiles" / "FOGRA39.icc").string();
  Initialize();
  SYM(Set_Plugin_Datatype)(10, ShortArg(profile).Bytes);
  SYM(Plugin_Load_Profile)();
  // The untouched pair has to load without a message, so that the later error can be put down to
  // the changed byte.
  EXPECT_EQ(LastError(), "");
  {
    // Opening with in as well as out keeps the contents; out alone would empty the file before the
    // one byte is replaced.
    std::fstream lut(Dir / "host" / "Profiles" / "FOGRA39.LUT", std::ios::in | std::ios::out | std::ios::binary);
    lut.seekp(5000);
    lut.put('\x7F');
  }
  // The path is the same as before, so the file has to be read again rather than answered from the
  // first load.
  SYM(Plugin_Load_Profile)();
  const std::string err = LastError();
  EXPECT_NE(err.find("FOGRA39.LUT"), std::string::npos) << err;
  EXPECT_NE(err.find("orvane"), std::string::npos) << err;
}
