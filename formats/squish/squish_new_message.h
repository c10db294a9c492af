// SquishNewMessage: the message being written, from startMessage to its
// store. Its bytes are gathered as one block laid out as its frame will
// lie in ".sqd" (room for the frame header and the message header, then
// the text), so that the store writes the frame in one step. Kept apart
// from the area because what a writer builds (its text, its dates, its
// control information) follows rules of its own and goes whole to
// SquishBase::storeMessage.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "formats/squish/squish_files.h"

namespace squish {

class SquishNewMessage {
 public:
  // Starts a message: no text yet, dated when it was begun.
  void start();
  // No message being written (after a store, or given up).
  void discard();
  bool active() const { return writing_; }

  // The date and time texts of the message; kept whatever their form and
  // made into the header's dates by finish.
  void setDateText(std::string_view date);
  void setTimeText(std::string_view time);

  // Text is taken as it is given, whatever its size; nothing while no
  // message is being written.
  void writeChar(uint8_t c) {
    if (writing_) buf_.push_back(static_cast<char>(c));
  }
  void writeText(std::string_view text) {
    if (writing_) buf_.append(text);
  }
  void writeLine(std::string_view text) {
    writeText(text);
    writeChar('\r');
  }
  // Bytes of text written so far.
  int32_t textSize() const;

  // Ends the text with its NUL, takes the kludge lines at its head into the
  // control information (where other Squish programs look for them) and
  // sets the dates of *msg. REQUIRES: active().
  void finish(MsgHeader* msg);
  // The frame as it is to be written: `frame` and `msg` put ahead of the
  // control information and the text. REQUIRES: finish was called.
  std::string_view frameBytes(const FrameHeader& frame, const MsgHeader& msg);
  // Bytes after the frame header: the message header, control information
  // and text.
  uint32_t messageLength() const;
  uint32_t ctrlLength() const { return ctrlLength_; }

 private:
  bool writing_ = false;
  std::string buf_;          // frame header, message header and text, one block
  uint32_t ctrlLength_ = 0;  // control information at the head of its text
  std::string date_, time_;
};

}  // namespace squish
