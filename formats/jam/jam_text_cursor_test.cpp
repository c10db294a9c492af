// JamTextCursor on a text file of its own: kludges then text, line ends,
// the read window's edges, positions, a text cut short by the file's end.
#include "formats/jam/jam_text_cursor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/env.h"
#include "tests/testing/test_util.h"

namespace jam {
namespace {

using testutil::TempDir;
using namespace std::string_literals;

// A text file holding "HEAD" then the text, and a cursor over the text.
class CursorTest : public ::testing::Test {
 protected:
  void put(const std::string& text) {
    testutil::writeFile(dir_ / "base.jdt", "HEAD" + text);
    file_.bindFile(dir_.str() + "/base.jdt");
    ASSERT_TRUE(file_.openRetry(platform::kModeReadShared));
    length_ = static_cast<int64_t>(text.size());
  }
  std::vector<std::string> lines(JamTextCursor& c, std::size_t limit, int64_t length = -1) {
    c.attach(&file_, &status_);
    c.start(4, length < 0 ? length_ : length);
    std::vector<std::string> out;
    bool wrapped = false;
    while (!c.ended() && out.size() < 1000) out.emplace_back(c.readLine(limit, &wrapped));
    return out;
  }
  TempDir dir_;
  files::SharedFile file_;
  int64_t length_ = 0;
  int16_t status_ = 0;
};

TEST_F(CursorTest, KludgesComeFirstThenTheText) {
  const std::string text = "first\r\nsecond \x8d\r\n\0tail"s;
  put(text);
  JamTextCursor c(64, 8);
  c.appendKludgeLine("MSGID: ", "2:5020/1 abcd");
  c.appendKludgeLine("PID: ", "News");
  EXPECT_EQ(lines(c, 79), (std::vector<std::string>{"\x01MSGID: 2:5020/1 abcd", "\x01PID: News",
                                                    "first", "second \x8d", "tail"}));
  // Byte by byte: the kludge text, then the file's bytes as they are.
  c.start(4, length_);
  std::string bytes;
  while (!c.ended()) bytes.push_back(static_cast<char>(c.readChar()));
  EXPECT_EQ(bytes, c.kludges() + text);
  EXPECT_EQ(status_, 0);
}

TEST_F(CursorTest, KludgeTextIsCutWithItsLineEnd) {
  put("text\r");
  JamTextCursor c(64, 8);
  const std::string data(240, 'k');
  while (c.kludges().size() < JamTextCursor::kKludgeTextLimit) c.appendKludgeLine("X: ", data);
  c.appendKludgeLine("Y: ", "dropped");
  EXPECT_EQ(c.kludges().size(), JamTextCursor::kKludgeTextLimit + 1);
  EXPECT_EQ(c.kludges().back(), '\r');
  std::vector<std::string> got = lines(c, 255);
  ASSERT_GE(got.size(), 2u);
  EXPECT_EQ(got.back(), "text");  // the cut line does not run into the text
}

// Whatever the window's size and where it starts, the lines are the same:
// a line may cross the window's end, the kludge text's end or both.
TEST_F(CursorTest, WindowEdgesChangeNoLine) {
  const std::string texts[] = {
      "one two three four five six seven eight nine ten\r",
      "a\r\nb\r\n\r\nccccccccccccccccccccccccccccccccccc dddd\r\n",
      "abc defghijkl mnopqrstu vwxyz\r\nx",
      std::string(100, 'z') + "\r\n" + std::string(3, ' ') + "end",
  };
  for (const std::string& text : texts) {
    put(text);
    for (std::size_t limit : {std::size_t{5}, std::size_t{10}, std::size_t{79}}) {
      JamTextCursor wide(32 * 1024, 80);
      wide.appendKludgeLine("K: ", "one two");
      const std::vector<std::string> want = lines(wide, limit);
      for (std::size_t size : {std::size_t{7}, std::size_t{16}, std::size_t{33}}) {
        for (int64_t back : {int64_t{0}, int64_t{3}, static_cast<int64_t>(size) - 1}) {
          JamTextCursor narrow(size, back);
          narrow.appendKludgeLine("K: ", "one two");
          std::vector<std::string> got = lines(narrow, limit);
          EXPECT_EQ(got, want) << text << " limit " << limit << " window " << size << " back "
                               << back;
        }
      }
    }
  }
}

TEST_F(CursorTest, PositionsComeBackToTheSameLine) {
  put("alpha\rbeta\rgamma\r");
  JamTextCursor c(8, 2);
  c.appendKludgeLine("K: ", "v");
  c.attach(&file_, &status_);
  c.start(4, length_);
  bool wrapped = false;
  std::vector<int64_t> at;
  std::vector<std::string> got;
  while (!c.ended()) {
    at.push_back(c.position());
    got.emplace_back(c.readLine(79, &wrapped));
  }
  ASSERT_EQ(got, (std::vector<std::string>{"\x01K: v", "alpha", "beta", "gamma"}));
  EXPECT_LT(at[0], 0);  // in the kludge text
  EXPECT_EQ(at[1], 4);  // the text's first byte in the file
  for (std::size_t i = got.size(); i-- > 0;) {
    c.setPosition(at[i]);
    EXPECT_EQ(c.readLine(79, &wrapped), got[i]) << i;
  }
}

// A header whose text goes on past the file (a damaged base) ends where the
// file does: no line is made of bytes that are not there.
TEST_F(CursorTest, TextPastTheFileEndsWithTheFile) {
  put("only\r");
  JamTextCursor c(16, 4);
  EXPECT_EQ(lines(c, 79, 5000), (std::vector<std::string>{"only"}));
  JamTextCursor beyond(16, 4);
  beyond.attach(&file_, &status_);
  beyond.start(1000, 10);
  EXPECT_TRUE(beyond.ended());
  EXPECT_EQ(status_, 0);
}

TEST_F(CursorTest, AFailedReadIsReported) {
  put("text\r");
  file_.close();
  JamTextCursor c(16, 4);
  status_ = 0;
  EXPECT_TRUE(lines(c, 79).empty());
  EXPECT_EQ(status_, platform::kStatusBadHandle);
}

}  // namespace
}  // namespace jam
