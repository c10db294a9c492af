// JamTextCursor: the text of one JAM message as a reader is handed it: the
// kludge lines made from the header's subfields first, then the bytes of
// the text file from the header's text offset on, through a read window.
//
// Positions: -n lies n bytes before the end of the kludge text; 0 and above
// are offsets in the text file (the first text byte is the header's text
// offset). Line bytes are CR (the line end; CR LF is one), LF and NUL
// (dropped); 0x8D is the code page 866 letter, never a soft line end. A
// text that the header says goes on past the end of the file ends where
// the file does. Memory is fixed whatever the text's length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "files/read_window.h"
#include "files/shared_file.h"
#include "support/line_batch.h"
#include "support/line_cutter.h"
#include "support/line_scan.h"

namespace jam {

class JamTextCursor {
 public:
  // The kludge text is cut at this size (a cut line keeps its CR).
  static constexpr std::size_t kKludgeTextLimit = 2000;

  // A window of `windowSize` bytes over the text file, loaded `backStep`
  // bytes before the byte wanted so that the reader's step back rarely
  // reloads it. REQUIRES: backStep < windowSize.
  JamTextCursor(std::size_t windowSize, int64_t backStep);
  JamTextCursor(const JamTextCursor&) = delete;
  JamTextCursor& operator=(const JamTextCursor&) = delete;

  // The text file, and where a failed read of it is reported (the area's
  // latest file status; it is never set to 0 here). REQUIRES: both outlive
  // the cursor's reads.
  void attach(files::SharedFile* file, int16_t* status) {
    file_ = file;
    status_ = status;
  }

  // Building the kludge text of the message about to be started: one line
  // of "\x01" + prefix + data (data cut at kKludgeDataLimit bytes) + CR. A
  // line that finds the text full is dropped whole.
  void clearKludges() { kludge_.clear(); }
  void appendKludgeLine(const char* prefix, std::string_view data);
  const std::string& kludges() const { return kludge_; }

  // The text of [textOffset, textOffset + textLength) of the file, after
  // the kludge text: the cursor stands at the first byte of the two.
  void start(int64_t textOffset, int64_t textLength);

  int64_t position() const { return pos_; }
  // Takes only what position() gave for the same text; another value
  // reads as some byte of the text or its end, never outside it.
  void setPosition(int64_t pos) { pos_ = pos; }
  // Past the text's end (asked before every line and byte: the window at
  // hand answers it without a call).
  bool ended() {
    if (pos_ < 0) return false;
    if (pos_ > end_) return true;
    return !window_.covers(pos_, 1) && endedAfterReload();
  }
  // The next byte; 0 at the end.
  uint8_t readChar();
  // The bytes readChar would give next, as far as the kludge text or the
  // window runs (empty at the end). Valid until the next call on the cursor.
  std::string_view readRun();
  // The next line of at most `limit` bytes without its line end; a longer
  // one is cut at its last blank (the word goes to the next line). *wrapped
  // says whether the line before was cut (then the one leading blank of
  // this line is dropped) and is set to whether this one is (cut, or ended
  // by the end of the text). Valid until the next call on the cursor. An
  // empty line at the end.
  std::string_view readLine(std::size_t limit, bool* wrapped);
  // The lines readLine gives next while the text has not ended, at most
  // LineBatch::kMaxLines of them. Valid until the next call on the cursor.
  std::span<const std::string_view> readLines(std::size_t limit, bool* wrapped);

  // The window's memory for a caller's copy (the text file changes under
  // it): what it held is forgotten and loaded again when needed.
  std::vector<uint8_t>* borrowWindow() {
    forgetWindow();
    return &window_.bytes;
  }
  // Forgets what the window holds (another file, or the file changed).
  void forgetWindow() {
    window_.clear();
    mapped_ = false;
  }

 private:
  bool endedAfterReload();
  [[gnu::noinline]] std::string_view readLineSlowly(std::size_t limit, bool* wrapped);
  // The window from pos_ to the text's end or its own, with its map.
  // REQUIRES: the window covers pos_ and pos_ <= end_.
  support::LineBlock windowBlock();
  // CR LF is one line end: the LF that writeMessage puts after a last line
  // handed over open would otherwise read as one more empty line.
  std::string_view afterCr(std::string_view line) {
    if (pos_ <= end_ && window_.covers(pos_, 1)) {
      if (*window_.at(pos_) == '\n') ++pos_;
      return line;
    }
    return afterCrAtWindowEnd(line);
  }
  std::string_view afterCrAtWindowEnd(std::string_view line);
  // The next byte of the text file's part without moving on (0 at its end).
  uint8_t peekChar() {
    if (pos_ < 0 || ended()) return 0;
    return *window_.at(pos_);  // ended() left the window over it
  }

  const int64_t backStep_;
  files::SharedFile* file_ = nullptr;
  int16_t* status_ = nullptr;
  std::string kludge_;
  int64_t pos_ = 0;
  int64_t offset_ = 0;
  int64_t end_ = -1;  // the last byte of the text
  files::ReadWindow window_;
  // Where the line bytes of the window lie, made at the first line read
  // from each window: a walk then finds each line end with a bit search.
  support::LineByteMap lines_;
  bool mapped_ = false;
  support::LineCutter cutter_;
  std::string line_;  // a line handed out that no longer lies in the window
  support::LineBatch batch_;
};

}  // namespace jam
