/*
 * Checks how help topics are found in text and in a file, and how the paths of the manual and of
 * the help file are worked out. The first two tests compare the parsed fields, once over a small
 * built-in text through FindHelpTopic and once over the shipped file through LoadHelpTopic. The
 * other two cover which manual names are accepted and which help file is chosen. SetHelpFilePath
 * keeps its value from call to call, so the last test ends by clearing it.
 */
#include "base/help_topics.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

using namespace kr;

namespace {

// The order of the topics is part of the test: No Body has to stand directly before Later, whose
// block it borrows, and Open End has to come last because nothing closes it.
const char* kFile =
    "[Printer Info]\nTitle=Info\nKey=Ctrl + I\nPDF=manual.html 4\n{\n<p>first</p>\nsecond\n}\n"
    "[printer mode]\nTitle=Mode\n{\nmode body\n}\n"
    "[No Title]\nKey=x\n{\nnever\n}\n"
    "[No Body]\nTitle=Empty\n"
    "[Later]\nTitle=Later\n{\nlater body\n}\n"
    "[Open End]\nTitle=Open\n{\nrest 1\n { \nrest 2\n";

TEST(HelpTopics, TopicTable) {
  const struct {
    const char* Text;
    const char* Topic;
    bool Found;
    const char* Title;
    const char* Body;
  } cases[] = {
      {kFile, "Printer Info", true, "Info", "<p>first</p>\nsecond"},
      {kFile, "PRINTER INFO", true, "Info", "<p>first</p>\nsecond"},
      {kFile, "Printer mode", true, "Mode", "mode body"},  // lower-case header
      {kFile, "Printer Mode", true, "Mode", "mode body"},
      {kFile, "No Title", false, "", ""},
      {kFile, "Missing", false, "", ""},
      {kFile, "No Body", true, "Empty", "later body"},  // a later topic's "{" starts the body
      {kFile, "Open End", true, "Open", "rest 1\n { \nrest 2"},  // no "}": to the end; " { " is no brace
      {"[A]\r\nTitle=T\r\n{\r\none\r\ntwo\r\n}\r\nafter\r\n", "A", true, "T", "one\ntwo"},  // CR LF
      {"[A]\nTitle=T\n", "A", true, "T", ""},
      {"", "A", false, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Topic) + " in " + c.Text);
    const auto t = FindHelpTopic(c.Text, c.Topic);
    ASSERT_EQ(t.has_value(), c.Found);
    // A topic that is rightly absent has no fields to compare, and reading them through t would be
    // undefined.
    if (!t) continue;
    EXPECT_EQ(t->Title, c.Title);
    EXPECT_EQ(t->Body, c.Body);
  }
  const auto info = FindHelpTopic(kFile, "printer info");
  ASSERT_TRUE(info);
  EXPECT_EQ(info->Key, "Ctrl + I");
  EXPECT_EQ(info->Pdf, "manual.html 4");
  // This topic has no PDF line, so the field is empty and does not carry over the "manual.html 4"
  // of the topic before it.
  EXPECT_EQ(FindHelpTopic(kFile, "Printer mode")->Pdf, "");
}

TEST(HelpTopics, TheShippedFileHasEveryTopicOfTheDialog) {
  const std::string file = std::string(KR_TEST_SOURCE_DIR) + "/data/helpfile.ini";
  for (const char* topic :
       {"Printer Info", "Printer mode", "Printer Que", "RIP to File", "Profiles", "Dither", "UCR Settings"}) {
    SCOPED_TRACE(topic);
    const auto t = LoadHelpTopic(file, topic);
    ASSERT_TRUE(t);
    EXPECT_FALSE(t->Body.empty());
    // A closing brace in the body would mean that the reader ran past the end of the topic.
    EXPECT_EQ(t->Body.find('}'), std::string::npos);
    EXPECT_FALSE(t->Pdf.empty());
  }
  EXPECT_FALSE(LoadHelpTopic("/nonexistent/helpfile.ini", "Dither"));
}

TEST(HelpTopics, TheManualIsABareNameInTheDataFolder) {
  // The process id in the name keeps test runs going on at the same time out of one another's
  // folder.
  const auto dir = std::filesystem::temp_directory_path() / ("kr-help-" + std::to_string(::getpid()));
  // The folder sub really exists, so the bare name "sub" below is refused for being a folder and
  // not for being absent.
  std::filesystem::create_directories(dir / "sub");
  std::ofstream(dir / "manual.html") << "<html></html>";
  const std::string data = dir.string() + "/";
  EXPECT_EQ(HelpDocumentPath("manual.html 16", data), data + "manual.html");
  // Leading blanks are skipped, and a folder given without its closing slash gets one.
  EXPECT_EQ(HelpDocumentPath("  manual.html", dir.string()), data + "manual.html");
  for (const char* bad : {"", "missing.html 3", "../manual.html", "/etc/passwd", "sub", "sub/manual.html", "..",
                          "a\\b", "; rm -rf ~"})
    EXPECT_FALSE(HelpDocumentPath(bad, data)) << bad;
  EXPECT_FALSE(HelpDocumentPath("manual.html", ""));
  std::filesystem::remove_all(dir);
}

TEST(HelpTopics, HelpFilePathFallsBackToTheProgramFolder) {
  EXPECT_EQ(HelpFilePath("/opt/prog/"), "/opt/prog/helpfile.ini");
  // A path that has been set wins over the program folder and is returned as it stands.
  SetHelpFilePath("/data/Roland_CJ70.ini");
  EXPECT_EQ(HelpFilePath("/opt/prog/"), "/data/Roland_CJ70.ini");
  SetHelpFilePath("");
  EXPECT_EQ(HelpFilePath("/opt/prog/"), "/opt/prog/helpfile.ini");
}

}  // namespace
