// EzycomArea: loading a header and a text, and handing the text out by line.
#include <algorithm>
#include <cstring>

#include "formats/ezycom/ezycom_area.h"

namespace ezycom {

namespace {

using platform::kStatusOk;

}  // namespace

void EzycomArea::readHeader() {
  // The count the walk knows answers for every message but new ones.
  if (current_ < 1 || (current_ > base_.knownRecords() && current_ > base_.records())) return;
  lastLineWrapped_ = false;
  reader_.clear();
  const uint8_t* rec = nullptr;
  if (int16_t s = base_.headerRecord(current_, &rec); s != kStatusOk) {
    status_ = s;
    return;
  }
  decodeMsgHeader(rec, &hdr_);
  std::memcpy(asRead_, rec, kHeaderSize);
  loaded_ = current_;
  newMessage_.discard();
}

void EzycomArea::rewindText() {
  lastLineWrapped_ = false;
  if (newMessage_.composing() || loaded_ < 1) {
    reader_.clear();
    return;
  }
  status_ = reader_.load(base_.textFile(), hdr_.textStart, std::max<int32_t>(hdr_.textLength, 0));
}

std::string_view EzycomArea::readLine(uint16_t maxLen) {
  std::string_view line = reader_.readLine(maxLen);
  lastLineWrapped_ = reader_.wrapped();
  return line;
}

std::span<const std::string_view> EzycomArea::readLines(uint16_t maxLen) {
  std::span<const std::string_view> lines = reader_.readLines(maxLen);
  lastLineWrapped_ = reader_.wrapped();
  return lines;
}

}  // namespace ezycom
