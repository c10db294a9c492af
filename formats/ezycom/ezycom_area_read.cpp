// EzycomArea: loading a header and a text, and handing the text out by byte
// and by line.
#include <algorithm>
#include <cstring>

#include "formats/ezycom/ezycom_area.h"
#include "support/line_scan.h"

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
  ended_ = false;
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

void EzycomArea::clearText() {
  map_ = nullptr;
  text_ = nullptr;
  textLen_ = 0;
  textPos_ = 0;
}

void EzycomArea::rewindText() {
  lastLineWrapped_ = false;
  ended_ = false;
  clearText();
  if (composing_ || loaded_ < 1) return;
  const int64_t start = hdr_.textStart;
  const int64_t length = std::max<int32_t>(hdr_.textLength, 0);
  if (start < 0) {
    status_ = kStatusTextOutside;
    return;
  }
  status_ = kStatusOk;
  std::size_t avail = 0;
  if (length <= static_cast<int64_t>(kTextWindowSize)) {
    const auto n = static_cast<std::size_t>(length);
    if (!txtWin_.covers(start, n)) {
      windowMapped_ = false;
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
    text_ = txtWin_.at(start);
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
    ownMapped_ = false;
    std::size_t got = 0;
    if (!txtFile_.readAtRetry(start, reinterpret_cast<uint8_t*>(ownText_.data()), want, &got)) {
      status_ = failedStatus();
      return;
    }
    avail = got;
    text_ = reinterpret_cast<const uint8_t*>(ownText_.data());
  }
  mapOffset_ = text_ == nullptr ? 0 : static_cast<std::size_t>(text_ - mapBase());
  // Readers stop at the first NUL.
  const void* nul = avail > 0 ? std::memchr(text_, 0, avail) : nullptr;
  textLen_ = nul ? static_cast<std::size_t>(static_cast<const uint8_t*>(nul) - text_) : avail;
}

// The line bytes of the buffer the text lies in, mapped at the first line
// read from it: the window's map serves every text the window holds.
const support::LineByteMap& EzycomArea::lineMap() {
  if (text_ != nullptr && text_ == reinterpret_cast<const uint8_t*>(ownText_.data()) &&
      !ownText_.empty()) {
    if (!ownMapped_) {
      ownLines_.build(text_, ownText_.size());
      ownMapped_ = true;
    }
    return ownLines_;
  }
  if (!windowMapped_) {
    windowLines_.build(txtWin_.bytes.data(), txtWin_.fill);
    windowMapped_ = true;
  }
  return windowLines_;
}

const uint8_t* EzycomArea::mapBase() const {
  if (text_ == reinterpret_cast<const uint8_t*>(ownText_.data()) && !ownText_.empty()) return text_;
  return txtWin_.bytes.data();
}

uint8_t EzycomArea::readChar() {
  if (textPos_ < 0 || static_cast<std::size_t>(textPos_) >= textLen_) {
    ended_ = true;
    return 0;
  }
  return text_[textPos_++];
}

// The rules of the default line reader, over the text in memory, with one
// difference: 0x8D is a letter here and is taken like any other byte. A
// line that needs none of the rules (no continuation blank, no LF, shorter
// than the limit) is handed out as a view into the text itself.
std::string_view EzycomArea::readLine(uint16_t maxLen) {
  if (ended_) return {};
  const std::size_t limit = std::min<std::size_t>(maxLen, 255);
  bool continuation = lastLineWrapped_;
  lastLineWrapped_ = true;
  if (textPos_ < 0 || static_cast<std::size_t>(textPos_) >= textLen_) {
    ended_ = true;
    return {};
  }
  const auto from = static_cast<std::size_t>(textPos_);
  const std::size_t rest = textLen_ - from;
  if (!(continuation && text_[from] == ' ')) {
    if (map_ == nullptr) map_ = &lineMap();
    const std::size_t k = map_->find(mapOffset_ + from, std::min(rest, limit));
    if (k < limit && k < rest && text_[from + k] == 13) {
      lastLineWrapped_ = false;
      textPos_ = static_cast<int32_t>(from + k + 1);
      return std::string_view(reinterpret_cast<const char*>(text_ + from), k);
    }
    if (k == rest && rest < limit) {
      // The text ends without a CR: its rest is the last line.
      ended_ = true;
      textPos_ = static_cast<int32_t>(textLen_);
      return std::string_view(reinterpret_cast<const char*>(text_ + from), k);
    }
  }

  line_.clear();
  std::size_t lengthAtSpace = 0;
  std::size_t afterSpace = from;
  std::size_t i = from;  // the pending byte
  bool endedByCr = false;
  while (line_.size() < limit) {
    const uint8_t b = text_[i];
    if (b == 13) {
      endedByCr = true;
      lastLineWrapped_ = false;
      break;
    }
    if (b == ' ') {
      if (line_.empty() && continuation) {
        continuation = false;  // the blank the wrapped word stood after
      } else {
        line_.push_back(' ');
        lengthAtSpace = line_.size();
        afterSpace = i + 1;
      }
    } else if (b != 10) {
      line_.push_back(static_cast<char>(b));
    }
    if (++i >= textLen_) {
      ended_ = true;
      break;
    }
  }
  if (endedByCr) {
    textPos_ = static_cast<int32_t>(i + 1);
  } else if (ended_ || lengthAtSpace == 0) {
    textPos_ = static_cast<int32_t>(i);
  } else {
    // The line is full: the rest of the last word starts the next line.
    line_.resize(lengthAtSpace);
    textPos_ = static_cast<int32_t>(afterSpace);
  }
  return line_;
}

}  // namespace ezycom
