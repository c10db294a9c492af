// MsgFileArea: loading a message (header fields, addresses from the control
// lines, the limits of the text) and reading its text.
#include <algorithm>
#include <cstring>

#include "files/shared_file.h"
#include "formats/msg/msg_file_area.h"
#include "platform/env.h"
#include "support/coding.h"
#include "support/line_scan.h"
#include "support/strings.h"

namespace msgfmt {

namespace {

using support::kSoftCr;  // FTS-0001 soft carriage return
// The block the line reader takes from the window: one line of the longest
// length callers may ask for, and one byte more to see what ends it.
constexpr uint16_t kLineBlock = 255;
constexpr uint16_t kMaxLineLen = 254;
constexpr uint16_t kKludgeScanLen = 128;

// readLine takes every byte into the line as it is, blanks included (the
// last blank matters only to a line that turns out full), except these,
// which are dropped or end the line.
inline bool isSpecialByte(uint8_t b) { return b == 0 || b == 10 || b == 13 || b == kSoftCr; }

}  // namespace

uint8_t MsgFileArea::readHeaderByte(int32_t offset) {
  uint8_t b = 0;
  uint16_t got = 0;
  const uint8_t* held = nullptr;
  if (msgFile_.peek(offset, 1, &held, &got)) return got == 1 ? *held : 0;
  if (!msgFile_.isOpen() || !msgFile_.seekPos(offset)) return 0;
  if (!msgFile_.readBytes(&b, 1, &got) || got != 1) return 0;
  return b;
}

uint16_t MsgFileArea::readHeaderWord(int32_t offset) {
  uint8_t b[2] = {readHeaderByte(offset), readHeaderByte(offset + 1)};
  return support::decodeFixed16(b);
}

std::string MsgFileArea::readHeaderString(int32_t offset, uint16_t maxLen) {
  uint8_t field[kMaxSubject + 1] = {};
  maxLen = std::min<uint16_t>(maxLen, kMaxSubject);
  uint16_t got = 0;
  const uint8_t* held = nullptr;
  if (msgFile_.peek(offset, maxLen, &held, &got)) return support::fixedToString(held, got);
  if (!msgFile_.isOpen() || !msgFile_.seekPos(offset)) return std::string();
  if (!msgFile_.readBytes(field, maxLen, &got)) return std::string();
  return support::fixedToString(field, got);
}

std::string MsgFileArea::getFromName() { return readHeaderString(kOffFrom, kMaxName); }
std::string MsgFileArea::getToName() { return readHeaderString(kOffTo, kMaxName); }
std::string MsgFileArea::getSubject() { return readHeaderString(kOffSubject, kMaxSubject); }
uint16_t MsgFileArea::getCost() { return readHeaderWord(kOffCost); }
int32_t MsgFileArea::getReplyTo() { return readHeaderWord(kOffReplyTo); }
int32_t MsgFileArea::getFirstReply() { return readHeaderWord(kOffFirstReply); }

bool MsgFileArea::testAttribute(uint16_t bit) {
  uint8_t byte = bit < 0x100 ? readHeaderByte(kOffAttrLow) : readHeaderByte(kOffAttrHigh);
  uint8_t mask = static_cast<uint8_t>(bit < 0x100 ? bit : bit >> 8);
  return (byte & mask) != 0;
}

bool MsgFileArea::isLocal() { return testAttribute(kAttrLocal); }
bool MsgFileArea::isCrash() { return testAttribute(kAttrCrash); }
bool MsgFileArea::isKillSent() { return testAttribute(kAttrKillSent); }
bool MsgFileArea::isSent() { return testAttribute(kAttrSent); }
bool MsgFileArea::isFileAttached() { return testAttribute(kAttrFileAttached); }
bool MsgFileArea::isReceiptRequest() { return testAttribute(kAttrReceiptRequest); }
bool MsgFileArea::isAuditRequest() { return testAttribute(kAttrAuditRequest); }
bool MsgFileArea::isReceipt() { return testAttribute(kAttrIsReceipt); }
bool MsgFileArea::isFileRequest() { return testAttribute(kAttrFileRequest); }
bool MsgFileArea::isReceived() { return testAttribute(kAttrReceived); }
bool MsgFileArea::isPrivate() { return testAttribute(kAttrPrivate); }

bool MsgFileArea::parseDateField() {
  return parseHeaderDate(readHeaderString(kOffDate, kDateFieldSize), &dateText_, &timeText_);
}

void MsgFileArea::parseIntlKludge(std::string_view line) {
  if (support::upperCase(line.substr(0, 4)) != "INTL") return;
  auto zoneOf = [&](int word) -> uint16_t {
    std::string w = support::trimBoth(support::extractWord(line, word), ' ');
    std::size_t colon = w.find(':');
    uint16_t zone = 0;
    if (colon == std::string::npos || support::strToWord(w.substr(0, colon), &zone) != 0) return 0;
    return zone;
  };
  destAddr_.zone = zoneOf(2);
  origAddr_.zone = zoneOf(3);
}

void MsgFileArea::parsePointKludge(std::string_view line) {
  std::string head = support::upperCase(line.substr(0, 4));
  uint16_t point = 0;
  if (head == "TOPT") {
    if (support::strToWord(support::trimBoth(support::extractWord(line, 2), ' '), &point) == 0) {
      destAddr_.point = point;
    }
  }
  if (head == "FMPT") {
    if (support::strToWord(support::trimBoth(support::extractWord(line, 2), ' '), &point) == 0) {
      origAddr_.point = point;
    }
  }
}

void MsgFileArea::parseKludgeLine(std::string_view line) {
  if (!line.empty() && line[0] == '\n') line.remove_prefix(1);
  if (!line.empty() && line[0] == '\x01') line.remove_prefix(1);
  // Every line of a text comes here; only INTL, TOPT and FMPT in any case
  // can mean anything to the parsers.
  if (line.size() < 4) return;
  const char head = static_cast<char>(line[0] & ~0x20);
  if (head != 'I' && head != 'T' && head != 'F') return;
  parseIntlKludge(line);
  parsePointKludge(line);
}

void MsgFileArea::closeMessageFile() {
  if (msgOpen_ && msgFile_.closeFile()) msgOpen_ = false;
}

void MsgFileArea::readHeader() {
  closeMessageFile();
  if (temp_.active()) discardTemp();  // an unfinished new message is thrown away
  lastLineWrapped_ = false;

  // A number the scan saw is opened under its own name: no directory search.
  // Another one (setPosition, or a file stored since by someone else) is
  // looked up by name without regard to case.
  status_ = kStatusNoMessageFile;
  if (currentNumber_ >= 1) {
    std::string& native = openedPath_;
    native.clear();
    if (numbers_.contains(currentNumber_)) {
      native.append(nativeDir_);
      numbers_.appendDiskName(currentNumber_, &native);
    } else if (files::fileExists(dosName(currentNumber_, ".MSG"))) {
      native = files::resolvePath(dosName(currentNumber_, ".MSG"));
    }
    if (!native.empty()) {
      // Opened for reading; the first change made in place opens it for
      // writing. A read-only message file still reads; changes to it are
      // lost as they would be for any other failed write.
      if (msgFile_.openForReading(native, platform::kModeReadWriteShared)) {
        status_ = 0;
      } else if (files::lastIoError() == platform::kStatusFileNotFound ||
                 files::lastIoError() == platform::kStatusPathNotFound) {
        status_ = kStatusNoMessageFile;  // deleted since the scan
      } else {
        status_ = kStatusOpenFailed;
      }
    }
  }
  // The open read the window at 0: the header and most texts.
  msgOpen_ = status_ == 0;
  readNumber_ = msgOpen_ ? currentNumber_ : 0;

  endOfText_ = false;
  textEnd_ = msgFile_.isOpen() ? msgFile_.fileSize() : 0;
  textEndFound_ = 0;
  destAddr_ = NetAddress{defaultZone_, 0, 0, 0};
  origAddr_ = NetAddress{defaultZone_, 0, 0, 0};
  origAddr_.net = readHeaderWord(kOffOrigNet);
  origAddr_.node = readHeaderWord(kOffOrigNode);
  destAddr_.net = readHeaderWord(kOffDestNet);
  destAddr_.node = readHeaderWord(kOffDestNode);
  textPos_ = kHeaderSize;
  if (status_ != 0) return;

  if (!parseDateField()) {
    dateText_ = std::string(kDefaultDateText);
    timeText_ = std::string(kDefaultTimeText);
  }

  // Find the control lines and the end of the text. A message whose first
  // line ends with a carriage return passes every line through the kludge
  // parser, and its text end stays the end of the file: the readers stop at
  // (readChar) or drop (readLine) the NUL that ends a stored text.
  char line[kMaxLineLen];
  parseKludgeLine(std::string_view(line, readLineInto(kKludgeScanLen, line)));
  --textPos_;
  uint8_t scan = readHeaderByte(textPos_);
  while (textEndFound_ == 0 && textPos_ <= textEnd_) {
    if (scan == 0) {
      textEndFound_ = textPos_;
    } else if (scan == 13) {
      ++textPos_;
      if (skipPlainLine(kKludgeScanLen)) {
        --textPos_;  // the line was not empty
      } else {
        std::size_t length = readLineInto(kKludgeScanLen, line);
        parseKludgeLine(std::string_view(line, length));
        if (length != 0) --textPos_;
      }
    } else {
      ++textPos_;
      scan = readHeaderByte(textPos_);
    }
  }
  if (textEndFound_ == 0) textEndFound_ = textEnd_;

  textEnd_ = textEndFound_;
  textPos_ = kHeaderSize;
  endOfText_ = false;
  lastLineWrapped_ = false;
}

void MsgFileArea::rewindText() {
  textPos_ = kHeaderSize;
  endOfText_ = false;
  lastLineWrapped_ = false;
}

uint8_t MsgFileArea::readChar() {
  if (textPos_ < textEnd_) {
    uint8_t b = readHeaderByte(textPos_);
    if (b != 0) {
      ++textPos_;
      return b;
    }
  }
  endOfText_ = true;
  return 0;
}

// What readLineInto(maxLen) does to the reading state, for a line that
// cannot be a control line (its first byte is taken as it is and is none of
// ^A, I, T, F in any case) and whose carriage return comes before maxLen
// bytes: whatever bytes lie before the return, fewer than maxLen are taken,
// so the return ends the line. False, with nothing changed, for any other
// line.
bool MsgFileArea::skipPlainLine(uint16_t maxLen) {
  const uint8_t* block = nullptr;
  uint16_t got = 0;
  if (textPos_ >= textEnd_ || !msgFile_.peek(textPos_, kLineBlock, &block, &got) || got == 0) {
    return false;
  }
  const uint8_t first = block[0];
  if (isSpecialByte(first) || first == ' ' || first == 1) return false;
  const char head = static_cast<char>(first & ~0x20);
  if (head == 'I' || head == 'T' || head == 'F') return false;
  const std::size_t span = std::min<std::size_t>(got, std::min(maxLen, kMaxLineLen));
  const void* cr = std::memchr(block, 13, span);
  if (cr == nullptr) return false;
  textPos_ += static_cast<int32_t>(static_cast<const uint8_t*>(cr) - block) + 1;
  lastLineWrapped_ = false;
  return true;
}

std::string_view MsgFileArea::readLine(uint16_t maxLen) {
  return std::string_view(lineBuf_, readLineInto(maxLen, lineBuf_));
}

// The rules of the default line reader, over one block of the text instead
// of a call per byte. The block is the window itself when it holds it.
std::size_t MsgFileArea::readLineInto(uint16_t maxLen, char* line) {
  const std::size_t limit = std::min(maxLen, kMaxLineLen);
  bool continuation = lastLineWrapped_;
  lastLineWrapped_ = true;

  uint8_t copy[kLineBlock];
  const uint8_t* block = copy;
  uint16_t got = 0;
  bool endedAtStart = false;
  if (textPos_ >= textEnd_) {
    endOfText_ = true;
    endedAtStart = true;
  } else if (!msgFile_.peek(textPos_, kLineBlock, &block, &got)) {
    block = copy;
    if (!msgFile_.seekPos(textPos_) || !msgFile_.readBytes(copy, kLineBlock, &got)) got = 0;
  }

  std::size_t length = 0;
  // Where each run of taken bytes starts in the block and in the line: the
  // last blank taken is looked for only when the line turns out full.
  uint16_t runInBlock[kLineBlock];
  uint16_t runInLine[kLineBlock];
  std::size_t runs = 0;
  auto startRun = [&](std::size_t at) {
    runInBlock[runs] = static_cast<uint16_t>(at);
    runInLine[runs] = static_cast<uint16_t>(length);
    ++runs;
  };
  std::size_t idx = 0;  // the pending byte
  bool endedByCr = false;
  bool blockUsedUp = !endedAtStart && got == 0;
  while (!endedByCr && !blockUsedUp && length < limit && !endOfText_) {
    // Bytes that are taken as they are go in as one run; the rules below
    // are then needed only at the bytes between runs, and at the start of a
    // continued line, whose one leading blank is dropped.
    if (length != 0 || !continuation) {
      const std::size_t stop = std::min<std::size_t>(got, idx + (limit - length));
      const std::size_t run = idx + support::findLineByteOrSoftCr(block + idx, stop - idx);
      if (run > idx) {
        startRun(idx);
        std::memcpy(line + length, block + idx, run - idx);
        length += run - idx;
        idx = run;
        if (idx >= got) blockUsedUp = true;
        continue;
      }
    }
    uint8_t b = block[idx];
    switch (b) {
      case 0:
      case 10:
      case kSoftCr:
        break;
      case 13:
        endedByCr = true;
        lastLineWrapped_ = false;
        break;
      case ' ':
        if (length == 0 && continuation) {
          continuation = false;  // the blank the wrapped word stood after
        } else {
          startRun(idx);
          line[length++] = ' ';
        }
        break;
      default:
        startRun(idx);
        line[length++] = static_cast<char>(b);
        break;
    }
    if (!endedByCr) {
      ++idx;
      if (idx >= got) blockUsedUp = true;
    }
  }

  if (endedAtStart) {
    ++textPos_;
    return length;
  }
  if (endedByCr) {
    textPos_ += static_cast<int32_t>(idx) + 1;
    return length;
  }
  if (blockUsedUp) {
    textPos_ += got;
    return length;
  }
  // The line is full: the rest of the last word starts the next line.
  for (std::size_t r = runs; r > 0; --r) {
    const std::size_t from = runInLine[r - 1];
    const std::size_t to = r < runs ? runInLine[r] : length;
    for (std::size_t i = to; i > from; --i) {
      if (line[i - 1] == ' ') {
        textPos_ += static_cast<int32_t>(runInBlock[r - 1] + (i - from));
        return i;
      }
    }
  }
  textPos_ += static_cast<int32_t>(idx);
  return length;
}

}  // namespace msgfmt
