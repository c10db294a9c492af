// HudsonArea: loading a header and reading a message's text blocks.
#include <algorithm>
#include <array>
#include <cstring>

#include "formats/hudson/hudson_area.h"
#include "support/strings.h"

namespace hudson {

namespace {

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
  readText_.clear();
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
  readText_.rewind();
  lastLineWrapped_ = false;
}

// Reads all of the message's blocks in one go and moves their used bytes
// together, block by block, in the same buffer. Blocks beyond the end of
// the file (a damaged header) are simply not there.
void HudsonArea::loadText() {
  textRecord_ = headerRecord_;
  readText_.clear();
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
  readText_.show(
      text_.data(),
      nul ? static_cast<std::size_t>(static_cast<const uint8_t*>(nul) - text_.data()) : len);
}

void HudsonArea::resolvePoints() {
  if (pointsKnown_) return;
  pointsKnown_ = true;
  ensureText();
  // The control lines at the start of the text.
  const uint8_t* text = readText_.data();
  const std::size_t size = readText_.size();
  std::size_t at = 0;
  while (at < size && text[at] == 1) {
    const uint8_t* line = text + at;
    const std::size_t n = readText_.lineMap().find(at, size - at);
    std::string_view l(reinterpret_cast<const char*>(line) + 1, n > 0 ? n - 1 : 0);
    if (l.substr(0, 5) == "TOPT ") destPoint_ = pointOf(l.substr(5));
    if (l.substr(0, 5) == "FMPT ") origPoint_ = pointOf(l.substr(5));
    at += n + 1;
  }
}

uint8_t HudsonArea::readChar() {
  ensureText();
  return readText_.readChar();
}

bool HudsonArea::textEnded() { return readText_.ended(); }

std::string_view HudsonArea::readLine(uint16_t maxLen) {
  ensureText();
  std::string_view line = readText_.readLine(maxLen);
  lastLineWrapped_ = readText_.wrapped();
  return line;
}

std::span<const std::string_view> HudsonArea::readLines(uint16_t maxLen) {
  ensureText();
  std::span<const std::string_view> lines = readText_.readLines(maxLen);
  lastLineWrapped_ = readText_.wrapped();
  return lines;
}

std::string_view HudsonArea::readTextRun() {
  ensureText();
  return readText_.readRun();
}

int32_t HudsonArea::getTextPos() {
  if (writing_) return static_cast<int32_t>(newText_.size());
  return static_cast<int32_t>(readText_.position());
}

void HudsonArea::setTextPos(int32_t pos) {
  if (writing_) return;  // a new text only grows at its end
  ensureText();
  readText_.setPosition(static_cast<std::size_t>(std::max(pos, 0)));
}

}  // namespace hudson
