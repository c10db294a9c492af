// MsgFileArea: loading a message (header fields, addresses from the control
// lines, the limits of the text) and reading its text.
#include <algorithm>

#include "formats/msg/msg_file_area.h"
#include "platform/env.h"
#include "support/coding.h"
#include "support/shared_file.h"
#include "support/strings.h"

namespace msgfmt {

namespace {

constexpr uint8_t kSoftCr = 0x8D;  // FTS-0001 soft carriage return
// The block the line reader takes from the window: one line of the longest
// length callers may ask for, and one byte more to see what ends it.
constexpr uint16_t kLineBlock = 255;
constexpr uint16_t kMaxLineLen = 254;
constexpr uint16_t kKludgeScanLen = 128;

// A byte that readLine takes into the line as it is.
inline bool isPlainTextByte(uint8_t b) {
  return b != 0 && b != 10 && b != 13 && b != ' ' && b != kSoftCr;
}

}  // namespace

uint8_t MsgFileArea::readHeaderByte(int32_t offset) {
  uint8_t b = 0;
  uint16_t got = 0;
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
  parseIntlKludge(line);
  parsePointKludge(line);
}

void MsgFileArea::closeMessageFile() {
  if (msgOpen_ && msgFile_.closeFile()) msgOpen_ = false;
}

void MsgFileArea::readHeader() {
  closeMessageFile();
  if (tempOpen_) discardTemp();  // an unfinished new message is thrown away
  lastLineWrapped_ = false;

  // A number the scan saw is opened under its own name: no directory search.
  // Another one (setPosition, or a file stored since by someone else) is
  // looked up by name without regard to case.
  status_ = kStatusNoMessageFile;
  if (currentNumber_ >= 1) {
    std::string native;
    if (numbers_.contains(currentNumber_)) {
      native = nativeName(numbers_.diskName(currentNumber_));
    } else if (support::fileExists(dosName(currentNumber_, ".MSG"))) {
      native = platform::Env::current()->resolvePath(dosName(currentNumber_, ".MSG"));
    }
    if (!native.empty()) {
      if (msgFile_.openExact(native, platform::kModeReadWriteShared)) {
        status_ = 0;
      } else if (support::lastIoError() == platform::kStatusAccessDenied &&
                 msgFile_.openExact(native, platform::kModeReadShared)) {
        // A read-only message file still reads; changes to it are lost as
        // they would be for any other failed write.
        status_ = 0;
      } else if (support::lastIoError() == platform::kStatusFileNotFound ||
                 support::lastIoError() == platform::kStatusPathNotFound) {
        status_ = kStatusNoMessageFile;  // deleted since the scan
      } else {
        status_ = kStatusOpenFailed;
      }
    }
  }
  msgOpen_ = status_ == 0;
  // The fields below are read at offsets out of order (172 first, 0 last);
  // a window started at the first of them would be read again for each lower
  // one. Starting it at 0 brings the header and most texts in one read.
  if (msgOpen_ && msgFile_.seekPos(0)) msgFile_.loadWindow();

  endOfText_ = false;
  textEnd_ = msgFile_.isOpen() ? msgFile_.fileSize() : 0;
  textEndFound_ = 0;
  textStart_ = kHeaderSize;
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
  std::string line = readLine(kKludgeScanLen);
  parseKludgeLine(line);
  --textPos_;
  uint8_t scan = readHeaderByte(textPos_);
  while (textEndFound_ == 0 && textPos_ <= textEnd_) {
    if (scan == 0) {
      textEndFound_ = textPos_;
    } else if (scan == 13) {
      ++textPos_;
      line = readLine(kKludgeScanLen);
      parseKludgeLine(line);
      if (!line.empty()) --textPos_;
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
  textStart_ = kHeaderSize;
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

// The rules of the default line reader, over one block of the text instead
// of a call per byte.
std::string MsgFileArea::readLine(uint16_t maxLen) {
  const std::size_t limit = std::min(maxLen, kMaxLineLen);
  bool continuation = lastLineWrapped_;
  lastLineWrapped_ = true;

  uint8_t block[kLineBlock];
  uint16_t got = 0;
  bool endedAtStart = false;
  if (textPos_ >= textEnd_) {
    endOfText_ = true;
    endedAtStart = true;
  } else if (!msgFile_.seekPos(textPos_) || !msgFile_.readBytes(block, kLineBlock, &got)) {
    got = 0;
  }

  std::string line;
  std::size_t lengthAtSpace = 0;
  int32_t posAfterSpace = textPos_;
  std::size_t idx = 0;  // the pending byte
  bool endedByCr = false;
  bool blockUsedUp = !endedAtStart && got == 0;
  if (got > 0) line.reserve(std::min<std::size_t>(limit, got));
  while (!endedByCr && !blockUsedUp && line.size() < limit && !endOfText_) {
    // Bytes that are neither dropped nor end or break the line go in as one
    // run; the rules below are then needed only at the bytes between runs.
    const std::size_t stop = std::min<std::size_t>(got, idx + (limit - line.size()));
    std::size_t run = idx;
    while (run < stop && isPlainTextByte(block[run])) ++run;
    if (run > idx) {
      line.append(reinterpret_cast<const char*>(block + idx), run - idx);
      idx = run;
      if (idx >= got) blockUsedUp = true;
      continue;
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
        if (line.empty() && continuation) {
          continuation = false;  // the blank the wrapped word stood after
        } else {
          line.push_back(' ');
          lengthAtSpace = line.size();
          posAfterSpace = textPos_ + static_cast<int32_t>(idx) + 1;
        }
        break;
      default:
        line.push_back(static_cast<char>(b));
        break;
    }
    if (!endedByCr) {
      ++idx;
      if (idx >= got) blockUsedUp = true;
    }
  }

  if (endedAtStart) {
    ++textPos_;
    return line;
  }
  if (endedByCr) {
    textPos_ += static_cast<int32_t>(idx) + 1;
    return line;
  }
  if (blockUsedUp) {
    textPos_ += got;
    return line;
  }
  // The line is full: the rest of the last word starts the next line.
  if (lengthAtSpace == 0) {
    textPos_ += static_cast<int32_t>(idx);
    return line;
  }
  line.resize(lengthAtSpace);
  textPos_ = posAfterSpace;
  return line;
}

}  // namespace msgfmt
