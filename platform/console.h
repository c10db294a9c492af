// The text console: an 80 by 25 screen with colours, a scrolling output
// window and a cursor, as the robot's screens expect it.
//
// Texts are code page 866. They are shown in the locale's character set:
// UTF-8 when the locale's character set is UTF-8, the code page 866 bytes
// in the C/POSIX locale and any other (or when the program was told so by
// --cp866), terminal or not, so that `news /TRACK | grep` and cron's mail
// read as the user's own text. On a terminal the operations become ANSI
// sequences. Anywhere else (cron, a pipe, a test) the console writes plain
// lines: no escape sequence, no clearing; moving to a column further right
// writes blanks, every other cursor or window operation does nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Whether the locale's character set is UTF-8 (the character set of the
// locale LC_ALL, LC_CTYPE and LANG select; where that locale is not
// installed, whether the first of them that is set names UTF-8).
bool localeIsUtf8();

// The program's arguments after its name. On POSIX the bytes as the system
// gave them. On Windows they are taken from the wide command line (the C
// runtime's copy has already lost what the ANSI code page cannot spell),
// in UTF-8 when `utf8`, else in code page 866, "?" for what it lacks.
std::vector<std::string> programArguments(int argc, char** argv, bool utf8);

class Console {
 public:
  // Receives the bytes the console produces.
  using Sink = std::function<void(std::string_view)>;

  // The process console on standard output: a terminal when isatty(1).
  static Console& instance();

  // A console writing to `sink`, as a terminal or not, converting to UTF-8
  // when `utf8`; for tests and captured output.
  Console(Sink sink, bool terminal, bool utf8);
  ~Console();  // flushes; a terminal gets its scrolling region and colours back
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  bool isTerminal() const { return terminal_; }
  bool isUtf8() const { return utf8_; }
  // Code page 866 bytes from now on, whatever the locale (--cp866).
  void useCp866() { utf8_ = false; }

  void setColor(uint8_t attr);  // low nibble foreground
  uint8_t color() const { return color_; }
  // At the cursor, no line end added; control bytes but the tab (CR and LF
  // too) show as "?".
  void write(std::string_view cp866);
  void newLine();
  // write, then newLine.
  void writeLine(std::string_view cp866);
  void clearScreen();                   // whole screen, cursor home
  void setWindow(int top, int bottom);  // rows 1..25 that scroll
  void resetWindow();                   // the whole screen again
  void gotoColumn(int column);          // 1-based, same row
  void gotoRow(int row);                // 1-based screen row, column 1
  int cursorRow() const { return row_; }
  void flush();

 private:
  void emit(std::string_view bytes);
  void writeText(std::string_view cp866);
  void lineEnd();
  void afterOperation();
  Sink sink_;
  std::string pending_;
  std::string colorSequence_;  // set, not yet written: goes out before the next bytes
  bool terminal_ = false;
  bool utf8_ = false;
  uint8_t color_ = 7;
  int row_ = 1;
  int column_ = 1;
  int windowTop_ = 1;
  int windowBottom_ = 25;
};

}  // namespace platform
