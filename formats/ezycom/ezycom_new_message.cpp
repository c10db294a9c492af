#include "formats/ezycom/ezycom_new_message.h"

#include "files/current_time.h"
#include "support/dates.h"
#include "support/strings.h"

namespace ezycom {

void EzycomNewMessage::start() {
  composing_ = true;
  text_.clear();
  lastWasCr_ = false;
  // Each message gets its own date and time; those not set become now.
  dateText_.clear();
  timeText_.clear();
}

void EzycomNewMessage::writeChar(uint8_t c) {
  text_.push_back(static_cast<char>(c));
  if (c != 10) lastWasCr_ = c == 13;
}

void EzycomNewMessage::writeText(std::string_view text) {
  text_.append(text);
  // The last byte that is not a LF tells, as writeChar would one by one.
  const std::size_t last = text.find_last_not_of('\n');
  if (last != std::string_view::npos) lastWasCr_ = text[last] == '\r';
}

void EzycomNewMessage::writeLine(std::string_view text) {
  writeText(text);
  writeChar(13);
}

void EzycomNewMessage::setDateText(std::string_view date) {
  dateText_ = support::capString(date, 8);
}

void EzycomNewMessage::setTimeText(std::string_view time) {
  timeText_ = support::capString(time, 5);
}

void EzycomNewMessage::finish(MsgHeader* hdr) {
  composing_ = false;
  if (!lastWasCr_) text_.push_back('\r');
  text_.push_back('\0');
  const support::DosDateTime now = files::currentDosDateTime();
  const std::string date = dateText_.empty() ? support::formatDosDate(now) : dateText_;
  const std::string time = timeText_.empty() ? support::formatDosTime(now) : timeText_;
  hdr->written = stampFromTexts(date, time);
  hdr->received = hdr->written;
}

void EzycomNewMessage::encodeHeader(int64_t textStart, MsgHeader* hdr, uint8_t* rec) const {
  // The header keeps both as signed 32-bit numbers; the store makes sure
  // they fit.
  hdr->textStart = static_cast<int32_t>(textStart);
  hdr->textLength = static_cast<int32_t>(text_.size());
  encodeMsgHeader(*hdr, rec);
}

}  // namespace ezycom
