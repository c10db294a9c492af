// MsgNewMessage: the text, the control lines and the stamps of a new
// message.
#include "formats/msg/msg_new_message.h"

#include <algorithm>
#include <string>

#include "files/current_time.h"
#include "formats/msg/msg_file_area.h"
#include "support/dates.h"
#include "support/net_address.h"
#include "support/strings.h"

namespace msgfmt {

void MsgNewMessage::begin(bool started) {
  if (started) file_.setWindowSize(kNewMsgWindow);
  static const uint8_t kEmptyHeader[kHeaderSize] = {};
  header_.bytes.fill(0);
  header_.held = started;
  header_.write(file_, 0, kEmptyHeader, kHeaderSize);
}

void MsgNewMessage::discard() {
  header_.held = false;
  if (!file_.closeFile()) file_.abandon();
  unnamed_ = false;
  temp_.discard();
}

// Text goes in as whole runs: every byte lands at *pos and moves it on, as
// one writeChar per byte would, with one positioning and one copy per run
// instead of per byte.
void MsgNewMessage::writeText(int32_t* pos, const uint8_t* bytes, std::size_t n) {
  int32_t at = *pos;
  while (n > 0) {
    const uint16_t k = static_cast<uint16_t>(std::min<std::size_t>(n, kMsgWindow));
    // The window is about to leave the header for good: the stamps go into
    // it now, so that a long message is not read back to take them.
    if (composing() && file_.windowStart() == 0 && at + k > file_.windowSize()) stamp();
    if (file_.isOpen() && file_.seekPos(at)) file_.writeBytes(bytes, k);
    at += k;
    bytes += k;
    n -= k;
  }
  *pos = at;
}

void MsgNewMessage::stamp() {
  support::DateTimeFields f;
  auto pieceOf = [](const std::string& s, std::size_t at) {
    return support::strToInt(at < s.size() ? std::string_view(s).substr(at, 2)
                                           : std::string_view());
  };
  int year = pieceOf(header_.dateText, 6);
  f.year = static_cast<uint16_t>(year <= 79 ? 2000 + year : 1900 + year);
  f.month = static_cast<uint16_t>(pieceOf(header_.dateText, 0));
  f.day = static_cast<uint16_t>(pieceOf(header_.dateText, 3));
  f.hour = static_cast<uint16_t>(pieceOf(header_.timeText, 0));
  f.minute = static_cast<uint16_t>(pieceOf(header_.timeText, 3));
  f.second = 0;
  const uint32_t written = support::packDosDateTime(f);
  const uint32_t arrived = files::currentDosDateTime();
  if (stamped_ && written == stampWritten_ && arrived == stampArrived_) return;
  uint8_t stamps[2 * kStampSize];
  encodeStamp(stamps, written);
  encodeStamp(stamps + kStampSize, arrived);
  header_.write(file_, kOffDateWritten, stamps, sizeof stamps);
  stamped_ = true;
  stampWritten_ = written;
  stampArrived_ = arrived;
}

void MsgNewMessage::finish(int32_t* pos) {
  const uint8_t nul = 0;  // the text ends with a NUL byte
  writeText(pos, &nul, 1);
  stamp();
}

void MsgNewMessage::beginNewLine(int32_t* pos) {
  const uint8_t cr = 13;
  if (*pos != kHeaderSize && header_.byteAt(file_, *pos - 1) != 13) writeText(pos, &cr, 1);
}

void MsgNewMessage::writeControlLine(int32_t* pos, std::string_view line) {
  beginNewLine(pos);
  writeLine(pos, line);
}

void MsgNewMessage::writeIntlLine(int32_t* pos) {
  writeControlLine(pos, "\x01INTL " + support::formatNetAddress3D(header_.dest) + " " +
                            support::formatNetAddress3D(header_.orig));
}

}  // namespace msgfmt
