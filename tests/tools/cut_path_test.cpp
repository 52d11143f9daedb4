/*
 * Writes small cut files into a temporary folder named after the process id and checks the points
 * ReadCutPath returns for them, or the message it throws.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "cut_path.h"

namespace fs = std::filesystem;
using kestrane::ReadCutPath;

TEST(ToolsCutPath, ReadsMovesAndLinesAndRefusesTheRest) {
  const fs::path dir = fs::temp_directory_path() / ("kr-cut-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  auto write = [&](const char* name, const char* text) {
    std::ofstream(dir / name) << text;
    return (dir / name).string();
  };
  // Seven lines give five points: the comment and the blank line add none, while the carriage
  // return, the lower-case l and the spaces around a command are accepted.
  const auto path = ReadCutPath(write("ok.cut", "# a square\r\nM 10 10\nL 110 10\n\nL 110.5 60.25\nl 10 60\n  L 10 10  \n"));
  ASSERT_EQ(path.size(), 5u);
  EXPECT_TRUE(path[0].Move);
  EXPECT_FALSE(path[1].Move);
  EXPECT_DOUBLE_EQ(path[2].X, 110.5);
  EXPECT_DOUBLE_EQ(path[2].Y, 60.25);
  EXPECT_TRUE(ReadCutPath(write("empty.cut", "# nothing\n")).empty());
  // A UTF-8 byte order mark before the first command (as some editors save).
  const auto bom = ReadCutPath(write("bom.cut", "\xEF\xBB\xBFM 1 2\nL 3 4\n"));
  ASSERT_EQ(bom.size(), 2u);
  EXPECT_TRUE(bom[0].Move);
  EXPECT_DOUBLE_EQ(bom[0].Y, 2);
  // Each bad text is paired with a part of the message it must cause. Line numbers count from 1,
  // so a fault after "M 0 0\n" is reported as ":2:". A byte order mark there is refused, although
  // one at the start of a file is skipped.
  const std::pair<const char*, const char*> bad[] = {
      {"L 1 1\n", "must start with a move"},  {"M 1\n", ":1:"},           {"M 1 2 3\n", ":1:"},
      {"M 1 x\n", ":1:"},                     {"M 0 0\nZ 1 1\n", ":2: unknown command"},
      {"M -1 0\n", ":1:"},                    {"M nan 0\n", ":1:"},
      {"M 0 0\n\xEF\xBB\xBFL 1 1\n", ":2: unknown command"}};
  for (const auto& [text, why] : bad) {
    try {
      ReadCutPath(write("bad.cut", text));
      ADD_FAILURE() << "accepted: " << text;
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(why), std::string::npos) << text << " -> " << e.what();
    }
  }
  EXPECT_THROW(ReadCutPath((dir / "missing.cut").string()), std::runtime_error);
  fs::remove_all(dir);
}
