#include "platform/console.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/cp866.h"

namespace platform {
namespace {

struct Captured {
  std::string bytes;
  std::unique_ptr<Console> console;
  Captured(bool terminal, bool utf8) {
    console =
        std::make_unique<Console>([this](std::string_view b) { bytes.append(b); }, terminal, utf8);
  }
  std::string take() {
    console->flush();
    std::string out;
    out.swap(bytes);
    return out;
  }
};

// "Сканирую сообщение: " as its code page 866 bytes.
const std::string kPromptCp866 =
    "\x91\xAA\xA0\xAD\xA8\xE0\xE3\xEE \xE1\xAE\xAE\xA1\xE9\xA5\xAD\xA8\xA5: ";

// Off a terminal: the locale's characters (code page 866 bytes, or UTF-8 in
// a UTF-8 locale), and never an escape sequence.
TEST(ConsolePlain, LocaleCharactersAndNoEscapes) {
  for (bool utf8 : {false, true}) {
    SCOPED_TRACE(utf8);
    Captured c(false, utf8);
    EXPECT_FALSE(c.console->isTerminal());
    c.console->resetWindow();
    c.console->setColor(7);
    c.console->clearScreen();
    c.console->setColor(14);
    c.console->write(support::cp866FromUtf8("Сканирую сообщение: "));
    c.console->setColor(15);
    c.console->write("00001");
    c.console->newLine();
    c.console->setWindow(10, 22);
    c.console->gotoRow(10);
    c.console->write("Name");
    // "Name" leaves the cursor in column 5, so reaching column 10 takes five blanks.
    c.console->gotoColumn(10);  // to the right: blanks
    c.console->write("|");
    c.console->gotoColumn(3);  // back to the left: nothing
    c.console->write(support::cp866FromUtf8(" [N] подписан"));
    c.console->newLine();
    c.console->resetWindow();
    const std::string cp866 =
        kPromptCp866 + "00001\nName     | [N] \xAF\xAE\xA4\xAF\xA8\xE1\xA0\xAD\n";
    EXPECT_EQ(c.take(), utf8 ? "Сканирую сообщение: 00001\nName     | [N] подписан\n" : cp866);
    EXPECT_EQ(c.console->color(), 15);
  }
}

TEST(ConsolePlain, Cp866OverridesTheLocale) {
  Captured c(false, true);
  c.console->useCp866();
  c.console->write(support::cp866FromUtf8("Сканирую сообщение: "));
  EXPECT_EQ(c.take(), kPromptCp866);
}

TEST(ConsolePlain, ControlBytesAreShownNotObeyed) {
  struct Case {
    std::string text;
    std::string shown;
  } cases[] = {
      {"a\x1b[2Jb", "a?[2Jb"},  // a name from a netmail cannot clear the screen
      {"bell\a", "bell?"},
      {"x\ty", "x\ty"},
      {"one\r\ntwo", "one??two"},  // a line end from a netmail forges no line
      {"one\ntwo", "one?two"},
      {"\x9B\xFF", "\x9B\xFF"},  // high bytes are letters in code page 866
  };
  for (const Case& c : cases) {
    Captured cap(false, false);
    cap.console->write(c.text);
    EXPECT_EQ(cap.take(), c.shown) << c.text;
  }
}

TEST(ConsolePlain, RowsAreTrackedInTheWindow) {
  Captured c(false, false);
  c.console->setWindow(10, 12);
  EXPECT_EQ(c.console->cursorRow(), 10);
  // Two steps lead from row 10 to row 12; the other three leave the row there.
  for (int i = 0; i < 5; ++i) c.console->newLine();
  EXPECT_EQ(c.console->cursorRow(), 12);  // the window scrolls at its last row
  c.console->write("a");
  c.console->newLine();
  c.console->write("b");
  c.console->newLine();
  EXPECT_EQ(c.console->cursorRow(), 12);
  c.console->resetWindow();
  EXPECT_EQ(c.console->cursorRow(), 1);
  for (int i = 0; i < 30; ++i) c.console->newLine();
  EXPECT_EQ(c.console->cursorRow(), 25);
}

// 0x1E splits into foreground 14 and background 1: 14 is bright colour 6, which maps to ANSI 3 and
// gives 93; 1 maps to 4 and gives 44. Background 0 adds no parameter.
TEST(ConsoleTerminal, ColoursAreAnsi) {
  struct Case {
    uint8_t attr;
    const char* seq;
  } cases[] = {
      {7, "\x1b[0;37m"},  {10, "\x1b[0;92m"}, {11, "\x1b[0;96m"}, {12, "\x1b[0;91m"},
      {14, "\x1b[0;93m"}, {15, "\x1b[0;97m"}, {1, "\x1b[0;34m"},  {0x1E, "\x1b[0;93;44m"},
  };
  for (const Case& c : cases) {
    Captured cap(true, false);
    cap.console->setColor(c.attr);
    EXPECT_EQ(cap.take(), c.seq) << int(c.attr);
  }
}

TEST(ConsoleTerminal, ScreenOperations) {
  Captured c(true, false);
  c.console->clearScreen();
  EXPECT_EQ(c.take(), "\x1b[2J\x1b[H");
  c.console->setWindow(10, 22);
  EXPECT_EQ(c.take(), "\x1b[10;22r\x1b[10;1H");
  c.console->gotoColumn(62);
  EXPECT_EQ(c.take(), "\x1b[62G");
  c.console->gotoRow(5);
  EXPECT_EQ(c.take(), "\x1b[5;1H");
  // Row 5 lies above the window, yet the row still advances because it is not past the window's
  // bottom.
  c.console->newLine();
  EXPECT_EQ(c.take(), "\r\n");
  EXPECT_EQ(c.console->cursorRow(), 6);
  c.console->resetWindow();
  EXPECT_EQ(c.take(), "\x1b[r\x1b[H");
}

TEST(ConsoleTerminal, Utf8OnlyWhenTheLocaleAsks) {
  const std::string text = support::cp866FromUtf8("Постинг новостей");
  {
    Captured c(true, true);
    c.console->write(text);
    EXPECT_EQ(c.take(), "Постинг новостей");
  }
  {
    Captured c(true, false);
    c.console->write(text);
    EXPECT_EQ(c.take(), text);
  }
  {
    Captured c(true, true);
    // ESC and BEL become question marks on a terminal too; the printable rest stays as text.
    c.console->write("\x1b]0;owned\a");
    EXPECT_EQ(c.take(), "?]0;owned?");
  }
}

TEST(ConsoleTerminal, GivesTheTerminalBackAtTheEnd) {
  std::string bytes;
  {
    Console c([&](std::string_view b) { bytes.append(b); }, true, false);
    c.setWindow(10, 22);
    c.setColor(12);
    bytes.clear();
  }
  EXPECT_EQ(bytes,
            "\x1b"
            "7\x1b[r\x1b"
            "8\x1b[0m");
}

// Each piece a terminal gets is one write: a whole line goes out with its
// colour in one, a part of a line (the scan counter) at once by itself.
TEST(ConsoleTerminal, ALineIsOneWriteAPartShowsAtOnce) {
  std::vector<std::string> writes;
  Console console([&](std::string_view b) { writes.emplace_back(b); }, true, false);
  console.setColor(15);
  console.writeLine("Subscriber 1");
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0], "\x1b[0;97mSubscriber 1\r\n");
  console.setColor(14);
  console.write("00001");
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[1], "\x1b[0;93m00001");
}

}  // namespace
}  // namespace platform
