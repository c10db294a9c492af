// HudsonArea: loading a header and reading its text through HudsonTextReader.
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

void HudsonArea::takeHeader(int64_t record, const uint8_t* raw) {
  newMessage_.discard();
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
  text_.forget();  // the text is read when it is first asked for
  lastLineWrapped_ = false;
}

void HudsonArea::readHeader() {
  std::array<uint8_t, kHeaderSize> raw;
  if (base_.headerAt(record_, raw.data())) {
    takeHeader(record_, raw.data());
  } else {
    takeHeader(-1, nullptr);
  }
}

void HudsonArea::rewindText() {
  // The text read since readHeader serves again; a new readHeader reads it
  // afresh.
  ensureText();
  text_.rewind();
  lastLineWrapped_ = false;
}

void HudsonArea::resolvePoints() {
  if (pointsKnown_) return;
  pointsKnown_ = true;
  ensureText();
  // The control lines at the start of the text.
  support::MemoryText& read = text_.text();
  const uint8_t* text = read.data();
  const std::size_t size = read.size();
  std::size_t at = 0;
  while (at < size && text[at] == 1) {
    const uint8_t* line = text + at;
    const std::size_t n = read.lineMap().find(at, size - at);
    std::string_view l(reinterpret_cast<const char*>(line) + 1, n > 0 ? n - 1 : 0);
    if (l.substr(0, 5) == "TOPT ") destPoint_ = pointOf(l.substr(5));
    if (l.substr(0, 5) == "FMPT ") origPoint_ = pointOf(l.substr(5));
    at += n + 1;
  }
}

uint8_t HudsonArea::readChar() {
  ensureText();
  return text_.readChar();
}

bool HudsonArea::textEnded() { return text_.ended(); }

std::string_view HudsonArea::readLine(uint16_t maxLen) {
  ensureText();
  std::string_view line = text_.readLine(maxLen);
  lastLineWrapped_ = text_.wrapped();
  return line;
}

std::span<const std::string_view> HudsonArea::readLines(uint16_t maxLen) {
  ensureText();
  std::span<const std::string_view> lines = text_.readLines(maxLen);
  lastLineWrapped_ = text_.wrapped();
  return lines;
}

std::string_view HudsonArea::readTextRun() {
  ensureText();
  return text_.readRun();
}

int32_t HudsonArea::getTextPos() {
  if (newMessage_.writing()) return static_cast<int32_t>(newMessage_.size());
  return static_cast<int32_t>(text_.position());
}

void HudsonArea::setTextPos(int32_t pos) {
  if (newMessage_.writing()) return;  // a new text only grows at its end
  ensureText();
  text_.setPosition(static_cast<std::size_t>(std::max(pos, 0)));
}

}  // namespace hudson
