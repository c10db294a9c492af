// The defaults of MessageArea, over a text held in memory.
#include "msgarea/message_area.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/testing/null_area.h"

namespace msgarea {
namespace {

using namespace std::string_literals;

// Only the text readers and the walk matter here; every other operation
// does nothing.
class TextArea final : public testutil::NullArea {
 public:
  // Holds the text that readChar hands out byte by byte; the walk over messages uses numbers and
  // current instead, so a test may fill either side alone.
  explicit TextArea(std::string text) : text_(std::move(text)) {}
  // Must be in ascending order: seekFrom takes the first match, seekPrev the last one below
  // current, and getHighestNumber the back.
  std::vector<int32_t> numbers;  // the messages of the walk
  // 0 stands for no message, so 0 cannot be used as a message number here.
  int32_t current = 0;

  // A NUL ends the text just as running out of bytes does. The end is noted only by a read that
  // finds nothing, not by the one that takes the last byte, and pos_ then stays put.
  uint8_t readChar() override {
    if (pos_ < static_cast<int32_t>(text_.size()) && text_[pos_] != '\0') {
      return static_cast<uint8_t>(text_[pos_++]);
    }
    ended_ = true;
    return 0;
  }
  bool textEnded() override { return ended_; }
  int32_t getTextPos() override { return pos_; }
  void setTextPos(int32_t p) override { pos_ = p; }
  // With {2, 5, 9}, seekFrom(3) lands on 5 and seekFrom(10) on 0.
  void seekFrom(int32_t n) override {
    current = 0;
    for (int32_t k : numbers) {
      if (k >= n) {
        current = k;
        break;
      }
    }
  }
  // From 5 in {2, 5, 9} this goes to 2, and from 2 to 0, which msgFound reports as no message.
  void seekPrev() override {
    int32_t prev = 0;
    for (int32_t k : numbers) {
      if (k < current) prev = k;
    }
    current = prev;
  }
  bool msgFound() override { return current != 0; }
  int32_t getMsgNumber() override { return current; }
  int32_t getHighestNumber() override { return numbers.empty() ? 0 : numbers.back(); }

  bool baseExists() override { return true; }
  void writeText(std::string_view t) override { written += t; }
  void writeChar(uint8_t c) override { written.push_back(static_cast<char>(c)); }
  void writeLine(std::string_view t) override {
    writeText(t);
    writeChar(13);
  }
  bool isExportPending() override { return true; }
  int32_t getPosition() override { return current; }
  void setPosition(int32_t h) override { current = h; }
  void rewindText() override {
    pos_ = 0;
    ended_ = false;
    lastLineWrapped_ = false;
  }
  int32_t getMsgCount() override { return static_cast<int32_t>(numbers.size()); }

  std::string written;

 private:
  std::string text_;
  int32_t pos_ = 0;
  bool ended_ = false;
};

// A wrap at a space keeps that space on the line if it fits ("one two " is exactly 8); in "aaaa
// bb" the line is full at 4, and one of the two blanks is dropped. Byte 0x8D and LF vanish, and
// text that stops without a CR counts as wrapped.
TEST(MessageAreaTest, DefaultLineReader) {
  struct Case {
    std::string text;
    uint16_t maxLen;
    std::vector<std::pair<std::string, bool>> lines;  // line, lastLineWrapped
  } cases[] = {
      {"one two three\r", 8, {{"one two ", true}, {"three", false}}},
      {"abcdefg\r", 4, {{"abcd", true}, {"efg", false}}},
      {"aaaa  bb\r", 4, {{"aaaa", true}, {" bb", false}}},
      {"a\x8D"
       "b\r",
       80,
       {{"ab", false}}},
      {"x\r\ny\r", 80, {{"x", false}, {"y", false}}},
      {"tail", 80, {{"tail", true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TextArea a(c.text);
    // The lines are read from one area in turn, so each expectation starts where the previous read
    // stopped.
    for (const auto& [line, wrapped] : c.lines) {
      EXPECT_EQ(a.readLine(c.maxLen), line);
      EXPECT_EQ(a.lastLineWrapped(), wrapped) << line;
    }
  }
}

TEST(MessageAreaTest, LinesAtTheEndOfTheText) {
  TextArea a("x\r");
  EXPECT_EQ(a.readLine(80), "x");
  // The CR finished the line, so no read has yet run past the last byte; the next readLine does.
  EXPECT_FALSE(a.textEnded());
  EXPECT_EQ(a.readLine(80), "");
  EXPECT_TRUE(a.textEnded());
  EXPECT_EQ(a.readLine(80), "");  // nothing changes any more
  EXPECT_TRUE(a.textEnded());
}

TEST(MessageAreaTest, ReadBodyLineSkipsControlLines) {
  TextArea a("\x01MSGID: 1\r\x01PID: x\rHello\r");
  EXPECT_EQ(a.readBodyLine(80), "Hello");
  // With no body line after them, the last control line itself comes back.
  TextArea b("\x01MSGID: 1\r\x01PID: x");
  EXPECT_EQ(b.readBodyLine(80), "\x01PID: x");
}

TEST(MessageAreaTest, SeekLast) {
  TextArea empty("");
  EXPECT_EQ(empty.seekLast(), 0);
  EXPECT_FALSE(empty.msgFound());
  TextArea a("");
  a.numbers = {2, 5, 9};
  EXPECT_EQ(a.seekLast(), 9);
  EXPECT_TRUE(a.msgFound());
}

TEST(MessageAreaTest, SimpleDefaults) {
  TextArea a("");
  // Position and message number are the same field in TextArea, so 4 is expected whichever of them
  // the default asks for.
  a.setPosition(4);
  EXPECT_EQ(a.getSequenceNumber(), 4);
  EXPECT_EQ(a.getNextReply(), 0);
  EXPECT_EQ(a.getCost(), 0);
  a.writeKludge("\x01PID: x");
  EXPECT_EQ(a.written, "\x01PID: x\r");
}

}  // namespace
}  // namespace msgarea
