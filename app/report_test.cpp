// The log half of reportLine and reportPart: stamps, continued entries,
// log-only and empty entries, the closing line that terminateRun leaves.
#include "app/report.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "app/activity_log.h"
#include "tests/testing/test_util.h"

namespace app {
namespace {

namespace fs = std::filesystem;

const std::string kStamp = "[0-2][0-9]:[0-5][0-9]:[0-5][0-9]";
const std::string kOpening =
    "[0-3][0-9]/[01][0-9]/[0-9][0-9] " +
    std::string("\x8e\xe2\xaa\xe0\xeb\xe2 \xab\xae\xa3-\xe4\xa0\xa9\xab \xa2 ") + kStamp +
    "\r\n";  // " Открыт лог-файл в " in code page 866

// Each case writes a fresh log through the public functions and compares the complete file,
// opening line included.
TEST(ReportLog, EntryForms) {
  struct Step {
    bool part;  // reportPart rather than reportLine
    std::string text;
    uint8_t color;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::string expected;  // a regular expression after the opening line
  };
  // The expected texts are regular expressions, hence the escaped brackets and question marks. In
  // the control-byte case CR, LF and ESC each become one "?". In the last case the empty line
  // writes only a line end, the empty part adds nothing, and the continuation "x" goes in without
  // a stamp and ends its line.
  const std::vector<Case> cases = {
      {"a line is stamped", {{false, "done", 10}}, kStamp + " done\r\n"},
      {"colour 0 and log-only are logged alike",
       {{false, "a", 0}, {false, "b", kColorLogOnly}},
       kStamp + " a\r\n" + kStamp + " b\r\n"},
      {"a request line completed by its tag",
       {{true, "2:5020/1 Joe", 10}, {true, " [N] tag", kColorContinue}, {false, "next", 10}},
       kStamp + " 2:5020/1 Joe \\[N\\] tag\r\n" + kStamp + " next\r\n"},
      {"a continuation through reportLine ends the line too",
       {{true, "req", 10}, {false, " [H] help", kColorContinue}},
       kStamp + " req \\[H\\] help\r\n"},
      {"control bytes from mail cannot start a line of their own",
       {{false, "Joe\r\n12:00:00 forged\x1b[2J", 10}},
       kStamp + " Joe\\?\\?12:00:00 forged\\?\\[2J\r\n"},
      {"empty texts: a line end, or nothing yet for a part",
       {{false, "", 0}, {true, "", 0}, {false, "x", kColorContinue}},
       "\r\nx\r\n"},
  };
  for (const Case& c : cases) {
    testutil::TempDir dir;
    const std::string path = (dir / "news.log").string();
    openActivityLog(path);
    ASSERT_TRUE(activityLogOpen()) << c.name;
    for (const Step& s : c.steps) {
      if (s.part) {
        reportPart(s.text, s.color);
      } else {
        reportLine(s.text, s.color);
      }
    }
    // The log is process-wide state: closing it completes the file for reading and lets the next
    // case open its own.
    ASSERT_TRUE(closeActivityLog()) << c.name;
    EXPECT_FALSE(activityLogOpen());
    const std::string log = testutil::readFile(path);
    // regex_match has to cover the whole file, so an extra or missing line fails as well.
    EXPECT_TRUE(std::regex_match(log, std::regex(kOpening + c.expected))) << c.name << ":\n" << log;
  }
}

// Relies on earlier tests in the process having closed their log, since reportLine writes to
// whichever one is open.
TEST(ReportLog, NothingIsLoggedWhileClosed) {
  testutil::TempDir dir;
  reportLine("before", 10);
  EXPECT_FALSE(activityLogOpen());
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(ReportLogDeathTest, TerminateRunAppendsTheClosingLine) {
  testutil::TempDir dir;
  const std::string path = (dir / "news.log").string();
  // EXPECT_EXIT runs its block in a child process, so the exit does not end the test program,
  // while the file stays on disk. The second run opens the same path and must append to it.
  for (int run = 0; run < 2; ++run) {
    EXPECT_EXIT(
        {
          openActivityLog(path);
          reportLine("end", 10);
          terminateRun(0);
        },
        testing::ExitedWithCode(0), "");
  }
  // The final empty line is the log-only entry of terminateRun; the pattern is doubled for the two
  // runs.
  const std::string block = kOpening + kStamp + " end\r\n\r\n";
  const std::string log = testutil::readFile(path);
  EXPECT_TRUE(std::regex_match(log, std::regex(block + block))) << log;
}

TEST(ReportLogDeathTest, UnopenableLogEndsTheRun) {
  testutil::TempDir dir;
  // The parent directory does not exist, so opening must fail; the last check shows that the
  // attempt did not create it.
  const std::string path = (dir / "absent" / "news.log").string();
  EXPECT_EXIT(openActivityLog(path), testing::ExitedWithCode(1), "");
  EXPECT_FALSE(fs::exists(dir / "absent"));
}

}  // namespace
}  // namespace app
