// MsgNewMessage: the message being written into a *.MSG directory.
//
// It holds the road state of the new message's file (unnamed, or a
// temporary name until the store), the stamps put into its header, and the
// rules of its text: every byte lands at the text position and moves it on,
// the control lines of zones and points begin a line of their own, and the
// stamps go into the header while the window still holds it. It writes
// through the message file and the open header that the area and its text
// reader share (a *.MSG message is one file, read or new); the store itself,
// the file's way into the directory, is MsgBase's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "files/temp_file.h"
#include "formats/msg/buffered_file.h"
#include "formats/msg/msg_open_header.h"

namespace msgfmt {

class MsgNewMessage {
 public:
  MsgNewMessage(BufferedFile& file, MsgOpenHeader& header) : file_(file), header_(header) {}

  // A new message is being composed (in the unnamed file or the temporary).
  bool composing() const { return unnamed_ || temp_.active(); }
  BufferedFile& file() { return file_; }
  files::TempFile& temp() { return temp_; }
  bool unnamed() const { return unnamed_; }
  void setUnnamed(bool on) { unnamed_ = on; }

  // What a new start forgets of the message before.
  void clear() { stamped_ = false; }
  // After MsgBase::startNew: the file's large window and an empty header,
  // when the start gave a file (`started`).
  void begin(bool started);
  // Throws the unfinished message away: an unnamed file goes with its
  // close, a temporary one by name.
  void discard();

  // Text at *pos, which moves on past it.
  void writeText(int32_t* pos, const uint8_t* bytes, std::size_t n);
  void writeText(int32_t* pos, std::string_view text) {
    writeText(pos, reinterpret_cast<const uint8_t*>(text.data()), text.size());
  }
  void writeLine(int32_t* pos, std::string_view text) {
    writeText(pos, text);
    const uint8_t cr = 13;
    writeText(pos, &cr, 1);
  }
  // A control line on a line of its own.
  void writeControlLine(int32_t* pos, std::string_view line);
  // INTL with both addresses of the header.
  void writeIntlLine(int32_t* pos);
  // The two stamps of the header: written from its date and time texts,
  // arrived now; written again only when they changed since.
  void stamp();
  // The NUL that ends a stored text, and the stamps: the message is whole.
  void finish(int32_t* pos);

 private:
  void beginNewLine(int32_t* pos);

  BufferedFile& file_;
  MsgOpenHeader& header_;
  files::TempFile temp_;  // the new message until it has its number
  bool unnamed_ = false;  // or: the new message is file_'s unnamed file
  // The stamps in the new message's header, and whether they are there.
  bool stamped_ = false;
  uint32_t stampWritten_ = 0;
  uint32_t stampArrived_ = 0;
};

}  // namespace msgfmt
