// EzycomNewMessage: the message being written, from startMessage to its
// store: the text with the rule for its end (a CR unless the last byte that
// is not a LF was one, then the NUL readers stop at), the date and time
// texts the caller set, and the bytes of its header and recipient-index
// records. Its header fields are the front's (EzycomArea), which holds the
// current message's header whether read or new; the file steps of the
// store are the base's (EzycomBase::storeMessage).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "formats/ezycom/ezycom_files.h"

namespace ezycom {

class EzycomNewMessage {
 public:
  // A new message, empty; composing until it is finished.
  void start();
  bool composing() const { return composing_; }

  void writeChar(uint8_t c);
  void writeText(std::string_view text);
  void writeLine(std::string_view text);
  void setDateText(std::string_view date);
  void setTimeText(std::string_view time);

  // Ends the text and stamps `hdr` with the date and time set, now's where
  // none was; the message is no longer being composed.
  void finish(MsgHeader* hdr);
  // The text as stored, once finished.
  const std::string& text() const { return text_; }
  // The header record of `hdr`, its text at `textStart`; `hdr` gets the
  // text's place.
  void encodeHeader(int64_t textStart, MsgHeader* hdr, uint8_t* rec) const;
  // No message: the store is done, or the board was opened anew.
  void discard() {
    composing_ = false;
    text_.clear();
  }

 private:
  bool composing_ = false;
  std::string text_;
  bool lastWasCr_ = false;
  std::string dateText_, timeText_;
};

}  // namespace ezycom
