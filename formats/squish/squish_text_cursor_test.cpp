// The text cursor: kludge lines from the control information, then the
// text, read by the rules of the default line reader.
#include "formats/squish/squish_text_cursor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace squish {
namespace {

// One line as readLine gives it. wrapped is false only when a CR ended the line, so a cut line and
// the last line before the end both carry true.
struct Line {
  std::string text;
  bool wrapped;
};

// Copies each line, since the view may not outlive the next readLine. The cap of 100 turns a
// cursor that never ends into a failed size check instead of a hang.
std::vector<Line> readAll(SquishTextCursor& c, std::size_t limit) {
  std::vector<Line> lines;
  c.rewind();
  while (!c.ended() && lines.size() < 100) {
    bool wrapped = false;
    std::string_view l = c.readLine(limit, &wrapped);
    lines.push_back({std::string(l), wrapped});
  }
  return lines;
}

TEST(SquishTextCursor, LinesByTheRulesOfTheDefaultReader) {
  // A text that ends in CR yields one more empty wrapped line, because the cursor is not yet at
  // its end after that CR. With limit 4, "abcd  x" is cut after "abcd"; the continuation loses one
  // of its two blanks and reads " x".
  struct Case {
    const char* name;
    std::string ctrl;
    std::string text;
    std::size_t limit;
    std::vector<Line> lines;
  } cases[] = {
      {"cut after the last blank",
       "",
       "one two three\r",
       8,
       {{"one two ", true}, {"three", false}, {"", true}}},
      {"cut inside a word loses no byte",
       "",
       "abcdefg\r",
       4,
       {{"abcd", true}, {"efg", false}, {"", true}}},
      {"one leading blank of a continuation dropped",
       "",
       "abcd  x\r",
       4,
       {{"abcd", true}, {" x", false}, {"", true}}},
      {"NUL ends the text",
       "",
       std::string("one\rtwo\0three\r", 14),
       79,
       {{"one", false}, {"two", true}}},
      {"last line without CR keeps its last byte",
       "",
       "one\rtwo",
       79,
       {{"one", false}, {"two", true}}},
      {"LF dropped, 0x8D kept",
       "",
       "a\x8D"
       "b\r\nc\r",
       79,
       {{"a\x8D"
         "b",
         false},
        {"c", false},
        {"", true}}},
      {"control information first, one kludge a line",
       std::string("\x01MSGID: 1:2/3 4\x01PID: X\0", 23),
       "Hi\r",
       79,
       {{"\x01MSGID: 1:2/3 4", false}, {"\x01PID: X", false}, {"Hi", false}, {"", true}}},
      {"a kludge longer than a line wraps like text",
       "\x01"
       "ABCDEFGH",
       "",
       5,
       {{"\x01"
         "ABCD",
         true},
        {"EFGH", false},
        {"", true}}},
      {"empty text", "", "", 79, {{"", true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SquishTextCursor cursor;
    cursor.load(c.ctrl, c.text);
    std::vector<Line> got = readAll(cursor, c.limit);
    // Must stop the test on a mismatch, as the loop indexes c.lines by the size of got.
    ASSERT_EQ(got.size(), c.lines.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].text, c.lines[i].text) << i;
      EXPECT_EQ(got[i].wrapped, c.lines[i].wrapped) << i;
    }
  }
}

TEST(SquishTextCursor, BytesAndPositions) {
  SquishTextCursor c;
  // The explicit length keeps the NUL and the "c" behind it in the string.
  const std::string text("ab\0c", 4);  // read where it lies
  c.load("\x01K", text);
  std::string bytes;
  while (!c.ended()) {
    uint8_t b = c.readChar();
    // readChar returns 0 at the end of the text, which is no byte of it.
    if (b != 0) bytes.push_back(static_cast<char>(b));
  }
  EXPECT_EQ(bytes, "\x01K\rab");
  // Three bytes of kludge line with its added CR, and two of text before the NUL.
  EXPECT_EQ(c.size(), 5u);
  c.rewind();
  EXPECT_EQ(c.position(), -3);  // the kludge line lies before the text
  c.setPosition(0);
  EXPECT_EQ(c.readChar(), 'a');
  // Positions are clamped to both ends: -7 becomes -3, the start of the kludge line, and 1000
  // becomes 2, where the NUL lies.
  c.setPosition(-7);
  EXPECT_EQ(c.position(), -3);
  c.setPosition(1000);
  EXPECT_EQ(c.position(), 2);
  EXPECT_EQ(c.readChar(), 0);
  EXPECT_TRUE(c.ended());
  bool wrapped = true;
  EXPECT_EQ(c.readLine(79, &wrapped), "");
}

}  // namespace
}  // namespace squish
