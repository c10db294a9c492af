// MsgTextReader: the text of the *.MSG message being read.
//
// It owns the message file, a BufferedFile whose 4000-byte window holds the
// header and most texts, and reads the text through it: it opens a stored
// message, finds where its text ends and what its control lines say (on
// demand: most messages a robot looks at are judged by their header alone),
// and hands out characters and lines from the text position, in place in
// the window where it can. A new message is written through the same file
// (MsgNewMessage), so the text position is the one both use.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "formats/msg/buffered_file.h"
#include "formats/msg/msg_open_header.h"
#include "support/line_cutter.h"
#include "support/line_scan.h"

namespace msgfmt {

class MsgTextReader {
 public:
  explicit MsgTextReader(MsgOpenHeader& header);

  BufferedFile& file() { return file_; }
  const BufferedFile& file() const { return file_; }

  // Opens the stored message at `native` (for writing only at the first
  // change, and never when `readOnly`): 0, kStatusNoMessageFile,
  // kStatusOpenFailed, or kStatusNotAMessage for a file shorter than a
  // header (closed again).
  int16_t open(const std::string& native, bool readOnly);
  bool isOpen() const { return open_; }
  // Lets the stored message go: 0, or the status of a change that could not
  // be written back (the file is let go all the same).
  int16_t close();
  // The reading state of the message just opened (or of none): the text
  // from its start to the end of the file, until the scan says more.
  void load() {
    endOfText_ = false;
    textEnd_ = file_.isOpen() ? file_.fileSize() : 0;
    textPos_ = kHeaderSize;
  }
  // The scan of the text (its end, and the zones and points of the control
  // lines into the header's addresses) is owed, made, or no longer wanted.
  void scanLater() { scanPending_ = true; }
  void scanIfPending() {
    if (scanPending_) scanText();
  }
  void cancelScan() { scanPending_ = false; }

  uint8_t readChar();
  bool ended() const { return endOfText_; }
  // Lines of at most 254 bytes, each cut from a block of 255 bytes read at
  // the text position (one window access per line); a batch is the whole
  // lines the window holds. *wrapped is the state of the line before.
  std::string_view readLine(uint16_t maxLen, bool* wrapped);
  std::span<const std::string_view> readLines(uint16_t maxLen, bool* wrapped);
  void rewind();
  // The text position, a file offset; a new message's text is written
  // there too.
  int32_t& position() { return textPos_; }

 private:
  // The second half of loading: the control lines and the text's end.
  void scanText();
  // readLine's rules from the text position on, past its end too (the
  // header scan reads there).
  std::string_view cutLine(uint16_t maxLen, bool* wrapped);
  // Passes over the lines from textPos_ on that the scan would read and
  // find nothing in; see the definition.
  void skipPlainLines(uint16_t maxLen);
  // Where the line bytes of file_'s window lie (made once per window).
  const support::LineByteMap& windowLines();

  MsgOpenHeader& header_;
  BufferedFile file_;
  bool open_ = false;  // file_ holds a stored message
  // load opened a message whose text is not scanned yet.
  bool scanPending_ = false;
  int32_t textPos_;
  int32_t textEnd_ = 0;
  bool endOfText_ = false;
  support::LineCutter cutter_;  // holds the line readLine hands out when it is not in the window
  support::LineBatch batch_;
  uint8_t blockCopy_[255];  // a line's block where the window does not hold it
  support::LineByteMap windowLines_;
  uint64_t windowLinesVersion_ = 0;
  bool windowLinesMade_ = false;
};

}  // namespace msgfmt
