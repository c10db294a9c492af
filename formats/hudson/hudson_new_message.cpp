// HudsonNewMessage: the text of a new message and the bytes of its store.
#include "formats/hudson/hudson_new_message.h"

#include "msgarea/message_area.h"
#include "support/line_scan.h"
#include "support/strings.h"

namespace hudson {

void HudsonNewMessage::start() {
  writing_ = true;
  lastWasCr_ = true;
  overflow_ = false;
}

void HudsonNewMessage::discard() {
  writing_ = false;
  text_.clear();
  blocks_.clear();
}

void HudsonNewMessage::writeText(std::string_view text) {
  if (!writing_) return;
  if (text.size() > kMaxText - text_.size()) {
    overflow_ = true;
    text = text.substr(0, kMaxText - text_.size());
  }
  text_.append(text);
  // The last byte that is not LF or 0x8D tells whether the text ends with
  // a finished line.
  for (std::size_t i = text.size(); i > 0; --i) {
    const uint8_t c = static_cast<uint8_t>(text[i - 1]);
    if (c == '\n' || c == support::kSoftCr) continue;
    lastWasCr_ = c == '\r';
    break;
  }
}

void HudsonNewMessage::writeChar(uint8_t c) {
  const char b = static_cast<char>(c);
  writeText(std::string_view(&b, 1));
}

void HudsonNewMessage::writeLine(std::string_view text) {
  writeText(text);
  writeChar('\r');
}

void HudsonNewMessage::writePoint(uint8_t areaKind, const char* keyword, uint16_t point) {
  if (!writing_ || areaKind != msgarea::kAreaNetmail || point == 0) return;
  writeLine(std::string("\x01") + keyword + support::intToStr(point));
}

void HudsonNewMessage::finish() {
  if (!lastWasCr_) writeChar('\r');
}

HudsonNewMessage::Bytes HudsonNewMessage::bytesFor(const MsgHeader& header) {
  Bytes out;
  blocks_.clear();
  encodeTextBlocks(text_, &blocks_);
  out.blocks = blocks_;
  encodeMsgHeader(header, out.header.data());
  // A message stored received gets the mark at once, as a later mark would
  // give it.
  encodeToIdx(toIdxNameOf(header), out.name.data());
  encodeIdxRecord({header.number, header.board}, out.number.data());
  return out;
}

}  // namespace hudson
