// The console: ANSI sequences on a terminal, plain lines everywhere else,
// in the locale's character set.
//
// The robot's screens were drawn for an 80 by 25 text screen. On a terminal
// the colours, the clearing, the scrolling window and the cursor moves map
// onto ANSI sequences (the window is the terminal's scrolling region). When
// standard output is a pipe, a file or cron's mail, nothing but the text,
// blanks for a move to the right, and plain "\n" line ends is written; the
// cursor row is still tracked so that callers that compute rows behave the
// same in both modes.
#include "platform/console.h"

#include <cstdlib>
#include <string>

#include "platform/layer_internal.h"
#include "support/cp866.h"

namespace platform {

namespace {

constexpr int kScreenRows = 25;
constexpr int kScreenColumns = 80;

// DOS colour numbers run blue, green, cyan, red ...; ANSI ones red, green,
// yellow, blue ...
constexpr int kAnsiOfDos[8] = {0, 4, 2, 6, 1, 5, 3, 7};

int clampRow(int row) { return row < 1 ? 1 : (row > kScreenRows ? kScreenRows : row); }

}  // namespace

namespace layer {

// What the variables name, for a locale the system does not have (setlocale
// refuses it, yet the user's terminal and tools are set up for that name),
// or where the system has no locales of this kind at all.
bool localeNameIsUtf8() {
  const char* names[] = {"LC_ALL", "LC_CTYPE", "LANG"};
  for (const char* name : names) {
    const char* value = std::getenv(name);
    if (!value || !*value) continue;
    std::string v(value);
    for (char& c : v) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    }
    return v.find("UTF-8") != std::string::npos || v.find("UTF8") != std::string::npos;
  }
  return false;
}

}  // namespace layer

Console::Console(Sink sink, bool terminal, bool utf8)
    : sink_(std::move(sink)), terminal_(terminal), utf8_(utf8) {}

// A run that ends inside the request window (an error stops /TRACK) must
// not leave the user's terminal with a scrolling region of rows 10 to 22 or
// in our colour: give both back, keeping the cursor where it is.
Console::~Console() {
  colorSequence_.clear();  // the colours are given back below
  if (terminal_) {
    if (windowTop_ != 1 || windowBottom_ != kScreenRows)
      emit(
          "\x1b"
          "7\x1b[r\x1b"
          "8");
    emit("\x1b[0m");
  }
  flush();
}

void Console::emit(std::string_view bytes) {
  if (!colorSequence_.empty()) {
    pending_.append(colorSequence_);
    colorSequence_.clear();
  }
  pending_.append(bytes);
}

// A terminal shows every step at once (the scan counter is rewritten in
// place); plain output goes out by lines.
void Console::afterOperation() {
  if (terminal_ || pending_.size() >= 4096) flush();
}

void Console::flush() {
  emit({});
  if (pending_.empty()) return;
  std::string out;
  out.swap(pending_);
  if (sink_) sink_(out);
}

void Console::setColor(uint8_t attr) {
  color_ = attr;
  if (!terminal_) return;
  int fg = attr & 0x0F;
  int bg = (attr >> 4) & 0x07;
  std::string seq = "\x1b[0;";
  seq += std::to_string(fg < 8 ? 30 + kAnsiOfDos[fg] : 90 + kAnsiOfDos[fg - 8]);
  if (bg != 0) seq += ";" + std::to_string(40 + kAnsiOfDos[bg]);
  seq += "m";
  // A colour shows nothing by itself: it goes out with what is written
  // after it, in the same write.
  colorSequence_ += seq;
}

// Texts come partly from outside: a requester's name in a netmail can hold
// an ESC or another control byte, which a terminal would take as a command
// (move, retitle, recolour, even answer back), or a CR LF, which would put a
// forged line of its own into cron's mail. The console shows every control
// byte other than a tab as "?", as the log does; lines end only by newLine.
void Console::write(std::string_view cp866) {
  writeText(cp866);
  afterOperation();
}

void Console::writeText(std::string_view cp866) {
  while (!cp866.empty()) {
    std::size_t run = 0;
    while (run < cp866.size() && static_cast<uint8_t>(cp866[run]) >= 0x20) ++run;
    if (run > 0) {
      std::string_view text = cp866.substr(0, run);
      if (utf8_) {
        emit(support::cp866ToUtf8(text));
      } else {
        emit(text);
      }
      column_ += static_cast<int>(run);
      cp866.remove_prefix(run);
      continue;
    }
    char c = cp866.front();
    cp866.remove_prefix(1);
    if (c == '\t') {
      emit("\t");
      column_ = ((column_ - 1) / 8 + 1) * 8 + 1;
    } else {
      emit("?");
      ++column_;
    }
  }
}

void Console::lineEnd() {
  emit(terminal_ ? "\r\n" : "\n");
  column_ = 1;
  // Inside the window the last row scrolls; outside it the screen does.
  int bottom = row_ <= windowBottom_ ? windowBottom_ : kScreenRows;
  if (row_ < bottom) ++row_;
}

void Console::newLine() {
  lineEnd();
  flush();
}

// One write for the whole line, its colour with it: a line shows whole
// and at once, as the steps would, for one system call instead of three.
void Console::writeLine(std::string_view cp866) {
  writeText(cp866);
  newLine();
}

void Console::clearScreen() {
  row_ = windowTop_;
  column_ = 1;
  if (!terminal_) return;
  emit("\x1b[2J\x1b[H");
  if (windowTop_ != 1) emit("\x1b[" + std::to_string(windowTop_) + ";1H");
  afterOperation();
}

void Console::setWindow(int top, int bottom) {
  top = clampRow(top);
  bottom = clampRow(bottom);
  if (bottom < top) bottom = top;
  windowTop_ = top;
  windowBottom_ = bottom;
  row_ = top;
  column_ = 1;
  if (!terminal_) return;
  emit("\x1b[" + std::to_string(top) + ";" + std::to_string(bottom) + "r");
  emit("\x1b[" + std::to_string(top) + ";1H");
  afterOperation();
}

void Console::resetWindow() {
  windowTop_ = 1;
  windowBottom_ = kScreenRows;
  row_ = 1;
  column_ = 1;
  if (!terminal_) return;
  emit("\x1b[r\x1b[H");
  afterOperation();
}

void Console::gotoColumn(int column) {
  if (column < 1) column = 1;
  if (column > kScreenColumns) column = kScreenColumns;
  if (terminal_) {
    emit("\x1b[" + std::to_string(column) + "G");
    column_ = column;
  } else if (column > column_) {
    emit(std::string(static_cast<std::size_t>(column - column_), ' '));
    column_ = column;
  }
  afterOperation();
}

// Plain output cannot go back up; the text goes on where it stands.
void Console::gotoRow(int row) {
  row_ = clampRow(row);
  if (!terminal_) return;
  column_ = 1;
  emit("\x1b[" + std::to_string(row_) + ";1H");
  afterOperation();
}

}  // namespace platform
