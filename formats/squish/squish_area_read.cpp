// Reading a Squish message: its headers from the frame, then its control
// information and text, served through the text cursor.
#include <algorithm>

#include "formats/squish/squish_area.h"

namespace squish {

namespace {

constexpr std::size_t kHeadersSize = kFrameHeaderSize + kMsgHeaderSize;

}  // namespace

void SquishArea::clearCurrent() {
  curLoaded_ = false;
  curOffset_ = 0;
  frame_ = FrameHeader();
  msg_ = MsgHeader();
  msgAsRead_ = msg_;
  textLoaded_ = false;
  cursor_.clear();
  lastLineWrapped_ = false;
}

// Whether a frame header at `offset` lies after the base header and inside
// a data file of `dataSize` bytes.
bool SquishArea::frameInFile(uint32_t offset, int64_t dataSize) const {
  return offset >= image_.size() &&
         static_cast<int64_t>(offset) + static_cast<int64_t>(kFrameHeaderSize) <= dataSize;
}

// The frame header and message header at `offset`, from the read window;
// false when they do not lie whole inside the file.
bool SquishArea::loadHeaderAt(uint32_t offset, FrameHeader* frame, MsgHeader* msg) {
  if (!open_ || offset < image_.size()) return false;
  if (!window_.covers(offset, kHeadersSize)) {
    int16_t status = window_.load(dataFile_, offset);
    if (status != platform::kStatusOk) {
      lastStatus_ = status;
      return false;
    }
    if (!window_.covers(offset, kHeadersSize)) return false;
  }
  *frame = decodeFrameHeader(window_.at(offset));
  *msg = decodeMsgHeader(window_.at(offset) + kFrameHeaderSize);
  return true;
}

void SquishArea::readHeader() {
  discardNewMessage();
  lastStatus_ = platform::kStatusOk;
  clearCurrent();
  if (deleted_ || !msgFound()) return;
  const IndexRecord& r = index_.at(static_cast<std::size_t>(pos_ - 1));
  if (loadHeaderAt(r.offset, &frame_, &msg_)) {
    curLoaded_ = true;
    curOffset_ = r.offset;
  } else {
    frame_ = FrameHeader();
    msg_ = MsgHeader();
  }
  msgAsRead_ = msg_;
}

// The control information and text of the current message, read whole
// into the cursor the first time they are asked for. A frame whose lengths
// reach past the file keeps what the file holds.
void SquishArea::loadText() {
  textLoaded_ = true;
  if (!curLoaded_ || frame_.msgLength <= kMsgHeaderSize) {
    cursor_.clear();
    return;
  }
  const int64_t from = static_cast<int64_t>(curOffset_) + static_cast<int64_t>(kHeadersSize);
  std::size_t want = frame_.msgLength - kMsgHeaderSize;
  const uint8_t* bytes = nullptr;
  std::size_t got = 0;
  if (window_.covers(from, want) || (want <= kWindowSize - kHeadersSize &&
                                     window_.load(dataFile_, curOffset_) == platform::kStatusOk)) {
    got = std::min(want, window_.availableAt(from));
    bytes = got > 0 ? window_.at(from) : nullptr;
  } else {
    int64_t size = dataFile_.size();
    want =
        static_cast<std::size_t>(std::clamp<int64_t>(size - from, 0, static_cast<int64_t>(want)));
    bigText_.resize(want);
    if (want > 0 && !dataFile_.readAtRetry(from, bigText_.data(), want, &got)) {
      lastStatus_ = files::lastIoError();
      got = 0;
    }
    bytes = bigText_.data();
  }
  const char* p = reinterpret_cast<const char*>(bytes);
  const std::size_t ctrl = std::min<std::size_t>(frame_.ctrlLength, got);
  cursor_.load(std::string_view(p, ctrl), std::string_view(p + ctrl, got - ctrl));
}

void SquishArea::rewindText() {
  ensureText();
  cursor_.rewind();
  lastLineWrapped_ = false;
}

uint8_t SquishArea::readChar() {
  ensureText();
  return cursor_.readChar();
}

bool SquishArea::textEnded() {
  ensureText();
  return cursor_.ended();
}

std::string_view SquishArea::readLine(uint16_t maxLen) {
  ensureText();
  std::string_view line = cursor_.readLine(maxLen);
  lastLineWrapped_ = cursor_.lastLineWrapped();
  return line;
}

std::span<const std::string_view> SquishArea::readLines(uint16_t maxLen) {
  ensureText();
  std::span<const std::string_view> lines = cursor_.readLines(maxLen);
  lastLineWrapped_ = cursor_.lastLineWrapped();
  return lines;
}

std::string_view SquishArea::readTextRun() {
  ensureText();
  return cursor_.readRun();
}

int32_t SquishArea::getTextPos() {
  if (writing_) return static_cast<int32_t>(writeBuf_.size() - kHeadersSize);
  ensureText();
  return cursor_.position();
}

void SquishArea::setTextPos(int32_t pos) {
  ensureText();
  cursor_.setPosition(pos);
}

}  // namespace squish
