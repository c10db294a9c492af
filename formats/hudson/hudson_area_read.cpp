// HudsonArea: loading a header and reading a message's text blocks.
#include <algorithm>
#include <array>
#include <cstring>

#include "formats/hudson/hudson_area.h"
#include "support/line_scan.h"
#include "support/strings.h"

namespace hudson {

namespace {

using support::kSoftCr;

// The number after a TOPT or FMPT keyword; 0 for anything else.
uint16_t pointOf(std::string_view rest) {
  int32_t v = support::strToInt(rest.substr(0, std::min<std::size_t>(rest.size(), 8)));
  return v > 0 && v <= 65535 ? static_cast<uint16_t>(v) : 0;
}

}  // namespace

bool HudsonArea::loadHeader(int64_t record, uint8_t* raw, bool fresh) {
  if (record < 0 || !open_) return false;
  const int64_t at = record * static_cast<int64_t>(kHeaderSize);
  if (fresh) {
    std::size_t got = 0;
    return hdr_.readAtRetry(at, raw, kHeaderSize, &got) && got == kHeaderSize;
  }
  if (!hdrWin_.covers(at, kHeaderSize) && hdrWin_.load(hdr_, at) != platform::kStatusOk) {
    return false;
  }
  if (!hdrWin_.covers(at, kHeaderSize)) return false;
  std::memcpy(raw, hdrWin_.at(at), kHeaderSize);
  return true;
}

void HudsonArea::takeHeader(int64_t record, const uint8_t* raw) {
  discardNewMessage();
  if (raw != nullptr) {
    std::memcpy(asRead_.data(), raw, kHeaderSize);
  } else {
    asRead_.fill(0);
  }
  header_ = decodeMsgHeader(asRead_.data());
  headerRecord_ = record;
  origPoint_ = 0;
  destPoint_ = 0;
  pointsKnown_ = record < 0;
  badAddress_ = false;
  exportMark_ = (header_.msgAttr & (kMsgNetmailPending | kMsgEchoPending)) != 0;
  textRecord_ = -1;  // the text is read when it is first asked for
  textLen_ = 0;
  textPos_ = 0;
  ended_ = false;
  lastLineWrapped_ = false;
}

void HudsonArea::readHeader() {
  std::array<uint8_t, kHeaderSize> raw;
  if (loadHeader(record_, raw.data())) {
    takeHeader(record_, raw.data());
  } else {
    takeHeader(-1, nullptr);
  }
}

void HudsonArea::ensureText() {
  if (!writing_ && textRecord_ != headerRecord_) loadText();
}

void HudsonArea::rewindText() {
  // The text read since readHeader serves again; a new readHeader reads it
  // afresh.
  ensureText();
  textPos_ = 0;
  ended_ = false;
  lastLineWrapped_ = false;
}

// Reads all of the message's blocks in one go and moves their used bytes
// together, block by block, in the same buffer. Blocks beyond the end of
// the file (a damaged header) are simply not there.
void HudsonArea::loadText() {
  textRecord_ = headerRecord_;
  textLen_ = 0;
  lineMap_.clear();
  textPos_ = 0;
  ended_ = false;
  if (headerRecord_ < 0 || header_.blockCount == 0) return;
  const std::size_t want = static_cast<std::size_t>(header_.blockCount) * kBlockSize;
  const int64_t from = static_cast<int64_t>(header_.startBlock) * static_cast<int64_t>(kBlockSize);
  if (text_.size() < want) text_.resize(want);
  // Texts that fit the window come from it; a longer one is read whole,
  // straight into the text buffer.
  const uint8_t* blocks = text_.data();
  std::size_t got = 0;
  if (want <= kTextWindow) {
    if (!txtWin_.covers(from, want)) txtWin_.load(txt_, from);
    if (txtWin_.covers(from, 1)) {
      blocks = txtWin_.at(from);
      got = std::min(want, txtWin_.availableAt(from));
    }
  } else if (!txt_.readAtRetry(from, text_.data(), want, &got)) {
    got = 0;
  }
  std::size_t len = 0;
  for (std::size_t at = 0; at < got; at += kBlockSize) {
    const std::size_t inBlock = std::min(kBlockSize, got - at) - 1;
    const std::size_t used = std::min<std::size_t>(blocks[at], inBlock);
    std::memmove(text_.data() + len, blocks + at + 1, used);
    len += used;
  }
  // The Linux editors store the NUL that ends a text in the last block.
  const void* nul = std::memchr(text_.data(), 0, len);
  textLen_ = nul ? static_cast<std::size_t>(static_cast<const uint8_t*>(nul) - text_.data()) : len;
  lineMap_.buildWithSoftCr(text_.data(), textLen_);
}

void HudsonArea::resolvePoints() {
  if (pointsKnown_) return;
  pointsKnown_ = true;
  ensureText();
  // The control lines at the start of the text.
  std::size_t at = 0;
  while (at < textLen_ && text_[at] == 1) {
    const uint8_t* line = text_.data() + at;
    const std::size_t n = lineMap_.find(at, textLen_ - at);
    std::string_view l(reinterpret_cast<const char*>(line) + 1, n > 0 ? n - 1 : 0);
    if (l.substr(0, 5) == "TOPT ") destPoint_ = pointOf(l.substr(5));
    if (l.substr(0, 5) == "FMPT ") origPoint_ = pointOf(l.substr(5));
    at += n + 1;
  }
}

uint8_t HudsonArea::readChar() {
  ensureText();
  if (textPos_ < static_cast<int64_t>(textLen_)) return text_[static_cast<std::size_t>(textPos_++)];
  ended_ = true;
  return 0;
}

bool HudsonArea::textEnded() { return ended_; }

// The rules of the default line reader over the text in memory. Most lines
// hold no byte that the rules drop and end with their CR within the limit:
// they are found in one scan.
std::string_view HudsonArea::readLine(uint16_t maxLen) {
  ensureText();
  if (ended_) return std::string_view();
  const std::size_t limit = std::min<std::size_t>(maxLen, support::kMaxString);
  const uint8_t* text = text_.data();
  const std::size_t n = textLen_;
  std::size_t i =
      static_cast<std::size_t>(std::clamp<int64_t>(textPos_, 0, static_cast<int64_t>(n)));
  if (i < n && !(lastLineWrapped_ && text[i] == ' ')) {
    const std::size_t room = std::min(limit, n - i);
    const std::size_t k = lineMap_.find(i, room);
    if (k < room && text[i + k] == '\r') {
      textPos_ = static_cast<int64_t>(i + k + 1);
      lastLineWrapped_ = false;
      return std::string_view(reinterpret_cast<const char*>(text + i), k);
    }
  }

  bool continuation = lastLineWrapped_;
  lastLineWrapped_ = true;
  std::string& line = line_;
  line.clear();
  std::size_t lenAtSpace = 0;
  std::size_t afterSpace = i;
  std::size_t pending = i;
  bool endedByCr = false;
  auto next = [&]() -> uint8_t {
    pending = i;
    if (i >= n) {
      ended_ = true;
      return 0;
    }
    return text[i++];
  };
  uint8_t c = next();
  while (!endedByCr && line.size() < limit && !ended_) {
    if (c == '\r') {
      endedByCr = true;
      lastLineWrapped_ = false;
    } else if (c == ' ' && line.empty() && continuation) {
      continuation = false;  // the blank the wrapped word stood after
    } else if (c == ' ') {
      line.push_back(' ');
      lenAtSpace = line.size();
      afterSpace = i;
    } else if (c != '\n' && c != kSoftCr) {
      line.push_back(static_cast<char>(c));
    }
    if (!endedByCr) c = next();
  }
  if (endedByCr || ended_) {
    textPos_ = static_cast<int64_t>(i);
  } else if (lenAtSpace == 0) {
    textPos_ = static_cast<int64_t>(pending);  // the full line is cut where it stands
  } else {
    line.resize(lenAtSpace);  // the rest of the last word starts the next line
    textPos_ = static_cast<int64_t>(afterSpace);
  }
  return line;
}

int32_t HudsonArea::getTextPos() {
  if (writing_) return static_cast<int32_t>(newText_.size());
  return static_cast<int32_t>(textPos_);
}

void HudsonArea::setTextPos(int32_t pos) {
  if (writing_) return;  // a new text only grows at its end
  ensureText();
  textPos_ = std::clamp<int64_t>(pos, 0, static_cast<int64_t>(textLen_));
}

}  // namespace hudson
