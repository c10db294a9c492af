#include "formats/squish/squish_text_cursor.h"

#include <algorithm>

#include "formats/squish/squish_files.h"

namespace squish {

void SquishTextCursor::load(std::string_view ctrl, std::string_view text) {
  bytes_.clear();
  appendControlLines(ctrl, &bytes_);
  kludges_ = bytes_.size();
  std::string_view all = text;
  if (kludges_ > 0) {
    bytes_.append(text);
    all = bytes_;
  }
  data_ = all.data();
  // The kludge lines hold no NUL: the first lies in the text and ends it.
  end_ = std::min(all.find('\0'), all.size());
  lineBytes_.build(reinterpret_cast<const uint8_t*>(data_), end_);
  rewind();
}

void SquishTextCursor::clear() {
  data_ = "";
  bytes_.clear();
  kludges_ = 0;
  end_ = 0;
  lineBytes_.clear();
  rewind();
}

void SquishTextCursor::rewind() {
  pos_ = 0;
  ended_ = false;
  wrapped_ = false;
}

uint8_t SquishTextCursor::readChar() {
  if (pos_ < end_) return static_cast<uint8_t>(data_[pos_++]);
  ended_ = true;
  return 0;
}

int32_t SquishTextCursor::position() const {
  return static_cast<int32_t>(static_cast<int64_t>(pos_) - static_cast<int64_t>(kludges_));
}

void SquishTextCursor::setPosition(int32_t pos) {
  const int64_t at = static_cast<int64_t>(pos) + static_cast<int64_t>(kludges_);
  pos_ = static_cast<std::size_t>(std::clamp<int64_t>(at, 0, static_cast<int64_t>(end_)));
}

std::string_view SquishTextCursor::readLineByRules(uint16_t maxLen) {
  if (ended_) return std::string_view();
  const std::size_t limit = std::min<std::size_t>(maxLen, kMaxLine);
  const char* p = data_;
  // The rules byte by byte: LF is dropped, CR ends the line, the one blank
  // a wrapped line was cut at is dropped, and a full line goes back to just
  // after its last blank (or, without one, to the byte that did not fit).
  bool continuation = wrapped_;
  wrapped_ = true;
  line_.clear();
  std::size_t breakLen = 0;
  std::size_t breakPos = 0;
  for (;;) {
    if (pos_ >= end_) {
      ended_ = true;
      return line_;
    }
    if (line_.size() >= limit) break;
    const char c = p[pos_++];
    if (c == '\r') {
      wrapped_ = false;
      return line_;
    }
    if (c == '\n') continue;
    if (c == ' ') {
      if (line_.empty() && continuation) {
        continuation = false;
        continue;
      }
      line_.push_back(c);
      breakLen = line_.size();
      breakPos = pos_;
      continue;
    }
    line_.push_back(c);
  }
  if (breakLen > 0) {
    line_.resize(breakLen);
    pos_ = breakPos;
  }
  return line_;
}

}  // namespace squish
