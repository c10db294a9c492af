/*
 * Pins down what reading the control file yields: which lines are kept, which value a keyword
 * gives, how loose addresses parse and how long an origin may be. The line tests write real bytes
 * to a temporary directory and read them back. The keyword tests mostly build their line lists by
 * hand, so a failure there points at the lookup, not at the reading. Values that must end the run
 * are checked as death tests.
 */
#include "app/control_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/testing/test_util.h"

namespace app {
namespace {

namespace fs = std::filesystem;

// The lines come back as copies, so the temporary directory may go when this returns. A failed
// read is recorded by EXPECT_TRUE but does not stop the caller, which then compares whatever was
// gathered.
std::vector<std::string> linesOf(const std::string& fileText) {
  testutil::TempDir dir;
  testutil::writeFile(dir / "NEWS.Ctl", fileText);
  std::vector<std::string> lines;
  EXPECT_TRUE(readControlLines((dir / "NEWS.Ctl").string(), &lines));
  return lines;
}

TEST(ControlLines, CommentsCutsAndTrimming) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> lines;
  };
  // Position decides: a semicolon in the first column makes the line vanish, but after a blank it
  // leaves an empty entry. The last line is the exception and always leaves an entry.
  const std::vector<Case> cases = {
      {"skipped lines leave no trace",
       "; comment\r\n-dash\r\n// slashes\r\n\r\nRobot Bot\r\n",
       {"Robot Bot"}},
      {"indented comment and blank line are kept empty",
       "   ; indented\r\n    \r\nA b\r\n",
       {"", "", "A b"}},
      {"semicolon cuts, spaces trimmed, tabs stay",
       "  HelpAlias ; nothing\r\n\tNews x \t \r\n",
       {"HelpAlias", "\tNews x \t"}},
      {"a semicolon before // leaves // at the start", "x;y\r\n", {"x"}},
      {"an indented // is not a comment", " // note\r\n", {"// note"}},
      {"the last line is kept even when it is a comment", "A b\r\n; last\r\n", {"A b", ""}},
      {"a dash line at the very end stays", "A b\r\n-end\r\n", {"A b", "-end"}},
      {"LF alone ends a line too", "A b\nC d\n", {"A b", "C d"}},
      {"empty file", "", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(linesOf(c.text), c.lines) << c.name;
  }
}

TEST(ControlLines, LengthAndCountLimits) {
  std::string longLine = "Origin " + std::string(300, 'x');
  std::vector<std::string> lines = linesOf(longLine + "\r\nRobot Bot\r\n");
  // The first line has 7 + 300 = 307 bytes. Two entries show that the 52 bytes cut off do not turn
  // into a line of their own.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], longLine.substr(0, 255));

  std::string text;
  // Writes 400 lines, of which the 200 comments must not count towards the limit. "Robot Late"
  // would be the 201st kept line, so the lookup below must not find it.
  for (int i = 0; i < 200; ++i) text += "Filler " + std::to_string(i) + "\r\n; skipped\r\n";
  text += "Robot Late\r\n";
  lines = linesOf(text);
  EXPECT_EQ(lines.size(), 200u);
  EXPECT_EQ(findKeyword(lines, "Robot", KeywordKind::kText), "");
  EXPECT_EQ(findKeyword(lines, "filler", KeywordKind::kText), "0");
}

TEST(ControlLines, MissingFile) {
  testutil::TempDir dir;
  std::vector<std::string> lines{"stale"};
  EXPECT_FALSE(readControlLines((dir / "absent.ctl").string(), &lines));
}

TEST(FindKeyword, TextValues) {
  const std::vector<std::string> lines = {"robot First", "ROBOT Second", "Origin  two blanks",
                                          "Log",         "HelpAlias",    "NewsAlias\tx",
                                          "Flag a b c"};
  EXPECT_EQ(findKeyword(lines, "Robot", KeywordKind::kText), "First");
  // Only one separating blank is consumed; the second belongs to the value.
  EXPECT_EQ(findKeyword(lines, "Origin", KeywordKind::kText), " two blanks");
  EXPECT_EQ(findKeyword(lines, "Log", KeywordKind::kText), "");
  EXPECT_EQ(findKeyword(lines, "HelpAlias", KeywordKind::kText), "");
  // A tab is no separator: the first word is "NewsAlias\tx".
  EXPECT_EQ(findKeyword(lines, "NewsAlias", KeywordKind::kText), "");
  EXPECT_EQ(findKeyword(lines, "Flag", KeywordKind::kText), "a b c");
  EXPECT_EQ(findKeyword(lines, "Absent", KeywordKind::kText), "");
}

TEST(FindKeyword, DirectoriesAndYesNo) {
  testutil::TempDir dir;
  fs::create_directories(dir / "News");
  // Compared again at the end: checking a directory must not leave the process in another working
  // directory.
  const fs::path before = fs::current_path();
  const std::string path = (dir / "News").string();
  const std::vector<std::string> lines = {
      "news " + path + "\\", "NetMail C:",    "OldNews C:\\", "Other " + path + "/",
      "DeleteMsg yes",       "DeleteNews No", "Empty"};
  EXPECT_EQ(findKeyword(lines, "News", KeywordKind::kDirectory), path);
  // With and without the separator the result is "C:", which has to pass as an existing directory
  // where the test runs.
  EXPECT_EQ(findKeyword(lines, "NetMail", KeywordKind::kDirectory), "C:");
  EXPECT_EQ(findKeyword(lines, "OldNews", KeywordKind::kDirectory), "C:");
  EXPECT_EQ(findKeyword(lines, "Other", KeywordKind::kDirectory), path);
  EXPECT_EQ(findKeyword(lines, "Empty", KeywordKind::kDirectory), "");
  EXPECT_EQ(findKeyword(lines, "Absent", KeywordKind::kDirectory), "");
  EXPECT_EQ(findKeyword(lines, "DeleteMsg", KeywordKind::kYesNo), "YES");
  EXPECT_EQ(findKeyword(lines, "DeleteNews", KeywordKind::kYesNo), "NO");
  EXPECT_EQ(fs::current_path(), before);
}

TEST(FindKeywordDeathTest, BadValuesEndTheRun) {
  testutil::TempDir dir;
  const std::string path = (dir / "News").string();
  fs::create_directories(path);
  const std::vector<std::vector<std::string>> bad = {
      {"News  " + path},  // two blanks: the value starts with a blank
      {"News " + path + "/absent"},
      {"News \\"},  // a lone separator is empty, never the root
      {"News x\\"},
  };
  for (const auto& lines : bad) {
    // EXPECT_EXIT runs the call in a child process, so the exit does not end the test program.
    EXPECT_EXIT(findKeyword(lines, "News", KeywordKind::kDirectory), testing::ExitedWithCode(1), "")
        << lines[0];
  }
  EXPECT_EXIT(findKeyword({"DeleteMsg Ja"}, "DeleteMsg", KeywordKind::kYesNo),
              testing::ExitedWithCode(1), "");
  // The second blank stays in the value, and " yes" is neither YES nor NO.
  EXPECT_EXIT(findKeyword({"DeleteMsg  yes"}, "DeleteMsg", KeywordKind::kYesNo),
              testing::ExitedWithCode(1), "");
}

TEST(ParseAddressText, Table) {
  struct Case {
    const char* text;
    support::NetAddress address;
    const char* domain;
  };
  const std::vector<Case> cases = {
      {"1:234/56.7@othernet", {1, 234, 56, 7}, "othernet"},
      {"234/56", {0, 234, 56, 0}, ""},
      {"1:234/56.7 1234abcd", {1, 234, 56, 0}, ""},
      {"1:234/0", {1, 234, 0, 0}, ""},
      {"2:5020/1042.17", {2, 5020, 1042, 17}, ""},
      {"2:5020/1042@fidonet.org", {2, 5020, 1042, 0}, "fidonet.org"},
      {"2:5020/1042 @fidonet", {2, 5020, 1042, 0}, "fidonet"},
      {"2:5020", {2, 0, 0, 0}, ""},
      {"1:70000/1", {1, 0, 1, 0}, ""},
      {"x:y/z.w", {0, 0, 0, 0}, ""},
      {"$10:$FF/$1.2", {16, 255, 1, 2}, ""},
      {"", {0, 0, 0, 0}, ""},
      {"42", {0, 0, 42, 0}, ""},
  };
  for (const Case& c : cases) {
    // Filled beforehand so that an address without a domain shows whether the old text is cleared.
    std::string domain = "stale";
    support::NetAddress a = parseAddressText(c.text, &domain);
    EXPECT_EQ(a, c.address) << c.text << " gave " << a.zone << ":" << a.net << "/" << a.node << "."
                            << a.point;
    EXPECT_EQ(domain, c.domain) << c.text;
  }
  // Without a domain pointer the "@x" must still be kept out of the point.
  EXPECT_EQ(parseAddressText("1:2/3.4@x"), (support::NetAddress{1, 2, 3, 4}));
}

TEST(FitOrigin, LengthRule) {
  const std::string origin59(59, 'o');
  EXPECT_EQ(fitOrigin(origin59, "").size(), 59u);
  // The fixed parts of the line take 14 columns: 52 + 13 + 14 = 79.
  EXPECT_EQ(fitOrigin(origin59, "2:5020/1042.1").size(), 52u);  // 13 characters
  EXPECT_EQ(fitOrigin(std::string(80, 'o'), "").size(), 59u);
  EXPECT_EQ(fitOrigin("short", "2:5020/1042.1"), "short");
  // 70 + 14 is already over 79, so no origin text is left.
  EXPECT_EQ(fitOrigin(origin59, std::string(70, '1')), "");
  EXPECT_EQ(defaultOriginSlogan().size(), 46u);
}

}  // namespace
}  // namespace app
