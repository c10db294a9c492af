/*
 * Gathers an outgoing message in buf_, behind zeroed room for its two headers. The order is start,
 * text and date texts, finish, then messageLength and frameBytes. The date texts must come after
 * start, which overwrites both, and before finish, which turns them into the header's dates.
 */
#include "formats/squish/squish_new_message.h"

#include <algorithm>
#include <limits>

#include "files/current_time.h"
#include "support/coding.h"
#include "support/dates.h"
#include "support/strings.h"

namespace squish {

void SquishNewMessage::start() {
  writing_ = true;
  buf_.assign(kHeadersSize, '\0');
  // A message whose caller sets no date gets the time it was begun, not
  // the meaningless stamp of two empty texts.
  support::DosDateTime now = files::currentDosDateTime();
  date_ = support::formatDosDate(now);
  time_ = support::formatDosTime(now);
}

void SquishNewMessage::discard() {
  writing_ = false;
  buf_.clear();
}

void SquishNewMessage::setDateText(std::string_view date) { date_ = support::capString(date, 8); }
void SquishNewMessage::setTimeText(std::string_view time) { time_ = support::capString(time, 8); }

int32_t SquishNewMessage::textSize() const {
  return static_cast<int32_t>(buf_.size() - kHeadersSize);
}

void SquishNewMessage::finish(MsgHeader* msg) {
  writeChar(0);
  std::string ctrl;
  const std::size_t taken = takeControlLines(std::string_view(buf_).substr(kHeadersSize), &ctrl);
  // The control lines at the head give way to ctrl, which may differ in length, so textSize and
  // messageLength change here and the store must ask for the length afterwards.
  buf_.replace(kHeadersSize, taken, ctrl);
  ctrlLength_ = static_cast<uint32_t>(ctrl.size());
  msg->dateWritten = squishDateFromTexts(date_, time_);
  msg->dateArrived = files::currentDosDateTime();
  msg->ftscDate.fill(0);
  support::stringToFixed(squishFtscDate(date_, time_), msg->ftscDate.size(), msg->ftscDate.data());
}

uint32_t SquishNewMessage::messageLength() const {
  return static_cast<uint32_t>(
      std::min<std::size_t>(buf_.size() - kFrameHeaderSize, std::numeric_limits<uint32_t>::max()));
}

std::string_view SquishNewMessage::frameBytes(const FrameHeader& frame, const MsgHeader& msg) {
  // Writes over the room start reserved, so buf_ keeps its length; the view returned lasts only
  // until buf_ changes.
  uint8_t* out = reinterpret_cast<uint8_t*>(buf_.data());
  encodeFrameHeader(frame, out);
  encodeMsgHeader(msg, out + kFrameHeaderSize);
  return buf_;
}

}  // namespace squish
