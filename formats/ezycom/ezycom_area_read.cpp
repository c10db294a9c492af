// EzycomArea: loading a header and a text, and handing the text out by byte
// and by line.
#include <algorithm>
#include <cstring>

#include "formats/ezycom/ezycom_area.h"

namespace ezycom {

namespace {

using platform::kStatusOk;

}  // namespace

int16_t EzycomArea::headerRecord(int32_t number, const uint8_t** rec) {
  const int64_t at = static_cast<int64_t>(number - 1) * static_cast<int64_t>(kHeaderSize);
  if (!hdrWin_.covers(at, kHeaderSize)) {
    if (int16_t s = hdrWin_.load(hdrFile_, at); s != kStatusOk) return s;
    // A record the file does not hold whole is not there.
    if (!hdrWin_.covers(at, kHeaderSize)) return platform::kStatusDiskError;
  }
  *rec = hdrWin_.at(at);
  return kStatusOk;
}

void EzycomArea::readHeader() {
  // The count the walk knows answers for every message but new ones.
  if (current_ < 1 || (current_ > knownRecords_ && current_ > records())) return;
  lastLineWrapped_ = false;
  clearText();
  const uint8_t* rec = nullptr;
  if (int16_t s = headerRecord(current_, &rec); s != kStatusOk) {
    status_ = s;
    return;
  }
  decodeMsgHeader(rec, &hdr_);
  std::memcpy(asRead_, rec, kHeaderSize);
  loaded_ = current_;
  composing_ = false;
}

void EzycomArea::clearText() { text_.clear(); }

void EzycomArea::rewindText() {
  lastLineWrapped_ = false;
  clearText();
  if (composing_ || loaded_ < 1) return;
  const int64_t start = hdr_.textStart;
  const int64_t length = std::max<int32_t>(hdr_.textLength, 0);
  if (start < 0) {
    status_ = kStatusTextOutside;
    return;
  }
  status_ = kStatusOk;
  const uint8_t* text = nullptr;
  std::size_t avail = 0;
  if (length <= static_cast<int64_t>(kTextWindowSize)) {
    const auto n = static_cast<std::size_t>(length);
    if (!txtWin_.covers(start, n)) {
      if (int16_t s = txtWin_.load(txtFile_, start); s != kStatusOk) {
        status_ = s;
        return;
      }
    }
    // Not all there: the window starts at the text and holds what the file has.
    avail = txtWin_.covers(start, n) ? n : txtWin_.fill;
    if (avail < n && start > txtFile_.size()) {
      status_ = kStatusTextOutside;
      return;
    }
    text = txtWin_.at(start);
  } else {
    // Longer than the window: the text gets a buffer of its own, as long as
    // the part of it that the file holds.
    const int64_t size = txtFile_.size();
    if (size < 0) {
      status_ = failedStatus();
      return;
    }
    if (start > size) {
      status_ = kStatusTextOutside;
      return;
    }
    const auto want = static_cast<std::size_t>(std::min(length, size - start));
    ownText_.resize(want);
    std::size_t got = 0;
    if (!txtFile_.readAtRetry(start, reinterpret_cast<uint8_t*>(ownText_.data()), want, &got)) {
      status_ = failedStatus();
      return;
    }
    avail = got;
    text = reinterpret_cast<const uint8_t*>(ownText_.data());
  }
  // Readers stop at the first NUL.
  const void* nul = avail > 0 ? std::memchr(text, 0, avail) : nullptr;
  text_.show(text, nul ? static_cast<std::size_t>(static_cast<const uint8_t*>(nul) - text) : avail);
}

uint8_t EzycomArea::readChar() { return text_.readChar(); }

std::string_view EzycomArea::readLine(uint16_t maxLen) {
  std::string_view line = text_.readLine(maxLen);
  lastLineWrapped_ = text_.wrapped();
  return line;
}

std::span<const std::string_view> EzycomArea::readLines(uint16_t maxLen) {
  std::span<const std::string_view> lines = text_.readLines(maxLen);
  lastLineWrapped_ = text_.wrapped();
  return lines;
}

}  // namespace ezycom
