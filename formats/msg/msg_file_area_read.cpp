// MsgFileArea: loading a message (header fields, addresses from the control
// lines, the limits of the text) and reading its text.
#include <algorithm>
#include <cstring>

#include "files/shared_file.h"
#include "formats/msg/msg_file_area.h"
#include "platform/env.h"
#include "support/coding.h"
#include "support/line_cutter.h"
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
// FTS-0001 texts end lines softly with 0x8D; a line holds 254 bytes at most.
constexpr support::LineRules kMsgLines{true, kMaxLineLen};

// readLine takes every byte into the line as it is, blanks included (the
// last blank matters only to a line that turns out full), except these,
// which are dropped or end the line.
inline bool isSpecialByte(uint8_t b) { return b == 0 || b == 10 || b == 13 || b == kSoftCr; }

// Whether the first four bytes, Latin letters folded to upper case, are
// `upper`.
bool headIs(std::string_view line, std::string_view upper) {
  if (line.size() < 4) return false;
  for (std::size_t i = 0; i < 4; ++i) {
    const char c = line[i];
    if ((c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c) != upper[i]) return false;
  }
  return true;
}

// Word n of a line, counted as extractWord counts them (blanks, tabs and
// semicolons separate words), without a copy. `afterSemicolon` tells that a
// ';' stands before it, which extractWord would keep in front: such a word
// is never a number.
std::string_view wordOf(std::string_view line, int n, bool* afterSemicolon) {
  auto separates = [](char c) { return c == ' ' || c == '\t' || c == ';'; };
  std::size_t i = 0;
  for (int count = 1; i < line.size(); ++count) {
    while (i < line.size() && separates(line[i])) ++i;
    if (i >= line.size()) break;
    const std::size_t start = i;
    while (i < line.size() && !separates(line[i])) ++i;
    if (count == n) {
      *afterSemicolon = start > 0 && line[start - 1] == ';';
      return line.substr(start, i - start);
    }
  }
  *afterSemicolon = false;
  return {};
}

}  // namespace

// Whether the bytes [offset, offset + n) are in header_.
bool MsgFileArea::headerHolds(int32_t offset, uint16_t n) const {
  return headerHeld_ && msgFile_.isOpen() && offset >= 0 && offset + n <= kHeaderSize;
}

uint8_t MsgFileArea::readHeaderByte(int32_t offset) {
  if (headerHolds(offset, 1)) return header_[static_cast<std::size_t>(offset)];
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

// The field up to its first NUL, at most maxLen bytes: where the window
// holds it, or copied into `room` (kMaxSubject bytes).
std::string_view MsgFileArea::headerField(int32_t offset, uint16_t maxLen, uint8_t* room) {
  maxLen = std::min<uint16_t>(maxLen, kMaxSubject);
  if (headerHolds(offset, maxLen)) return support::fixedToView(header_.data() + offset, maxLen);
  uint16_t got = 0;
  const uint8_t* held = nullptr;
  if (!msgFile_.peek(offset, maxLen, &held, &got)) {
    held = room;
    if (!msgFile_.isOpen() || !msgFile_.seekPos(offset) ||
        !msgFile_.readBytes(room, maxLen, &got)) {
      return {};
    }
  }
  return support::fixedToView(held, got);
}

std::string MsgFileArea::readHeaderString(int32_t offset, uint16_t maxLen) {
  uint8_t room[kMaxSubject];
  return std::string(headerField(offset, maxLen, room));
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
  uint8_t room[kMaxSubject];
  return parseHeaderDate(headerField(kOffDate, kDateFieldSize, room), &dateText_, &timeText_);
}

void MsgFileArea::parseIntlKludge(std::string_view line) {
  if (!headIs(line, "INTL")) return;
  auto zoneOf = [&](int n) -> uint16_t {
    bool afterSemicolon = false;
    const std::string_view w = wordOf(line, n, &afterSemicolon);
    const std::size_t colon = w.find(':');
    uint16_t zone = 0;
    if (afterSemicolon || colon == std::string_view::npos ||
        support::strToWord(w.substr(0, colon), &zone) != 0) {
      return 0;
    }
    return zone;
  };
  destAddr_.zone = zoneOf(2);
  origAddr_.zone = zoneOf(3);
}

void MsgFileArea::parsePointKludge(std::string_view line) {
  const bool topt = headIs(line, "TOPT");
  if (!topt && !headIs(line, "FMPT")) return;
  bool afterSemicolon = false;
  const std::string_view w = wordOf(line, 2, &afterSemicolon);
  uint16_t point = 0;
  if (afterSemicolon || support::strToWord(w, &point) != 0) return;
  (topt ? destAddr_ : origAddr_).point = point;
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

// A change that cannot be written back (the file is another program's and
// read-only to us) is lost, and said so at closeBase; the file is let go
// all the same, or the next message would not open and its getters would
// serve this one.
void MsgFileArea::closeMessageFile() {
  headerHeld_ = false;
  if (!msgOpen_) return;
  if (!msgFile_.closeFile()) {
    if (writeBackStatus_ == 0) writeBackStatus_ = files::lastIoErrorOr(platform::kStatusDiskError);
    msgFile_.abandon();
  }
  msgOpen_ = false;
}

void MsgFileArea::readHeader() {
  scanPending_ = false;
  closeMessageFile();
  if (composing()) discardTemp();  // an unfinished new message is thrown away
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
      if (msgFile_.openForReading(native, readOnly_ ? 0 : platform::kModeReadWriteShared)) {
        status_ = 0;
        // A file shorter than a header (one a tosser is still writing, or
        // any other) is no message: nothing of it is served, no setter
        // may pad it to a header, and walks after this one pass it by.
        if (msgFile_.fileSize() < kHeaderSize) {
          msgFile_.closeFile();
          numbers_.remove(currentNumber_);
          status_ = kStatusNotAMessage;
        }
      } else if (files::lastIoError() == platform::kStatusFileNotFound ||
                 files::lastIoError() == platform::kStatusPathNotFound ||
                 files::lastIoError() == platform::kStatusNotRegular) {
        // Deleted since the scan, or something else in its place since (a
        // FIFO, a directory, a link): no message.
        status_ = kStatusNoMessageFile;
      } else {
        status_ = kStatusOpenFailed;
      }
    }
  }
  // The open read the window at 0: the header and most texts. The header
  // is kept apart, so that its fields stay at hand when the text scan and
  // the reader move the window on.
  msgOpen_ = status_ == 0;
  const uint8_t* head = nullptr;
  uint16_t got = 0;
  headerHeld_ = msgOpen_ && msgFile_.peek(0, kHeaderSize, &head, &got) && got == kHeaderSize;
  if (headerHeld_) std::copy_n(head, kHeaderSize, header_.begin());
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
  // The text is scanned when something first needs what the scan finds:
  // most messages a robot looks at are judged by their header alone.
  scanPending_ = true;
}

// Finds the control lines and the end of the text. A message whose first
// line ends with a carriage return passes every line through the kludge
// parser, and its text end stays the end of the file: the readers stop at
// (readChar) or drop (readLine) the NUL that ends a stored text. The scan
// runs from the state readHeader left; what the caller did to the reading
// state since (a text position set, the text rewound) is kept.
void MsgFileArea::scanText() {
  scanPending_ = false;
  const int32_t pos = textPos_;
  const bool ended = endOfText_;
  const bool wrapped = lastLineWrapped_;
  textPos_ = kHeaderSize;
  endOfText_ = false;
  lastLineWrapped_ = false;
  parseKludgeLine(cutLine(kKludgeScanLen));
  --textPos_;
  uint8_t scan = readHeaderByte(textPos_);
  while (textEndFound_ == 0 && textPos_ <= textEnd_) {
    if (scan == 0) {
      textEndFound_ = textPos_;
    } else if (scan == 13) {
      ++textPos_;
      const int32_t lineStart = textPos_;
      skipPlainLines(kKludgeScanLen);
      if (textPos_ != lineStart) {
        --textPos_;  // onto the return of the last line passed
      } else {
        const std::string_view line = cutLine(kKludgeScanLen);
        parseKludgeLine(line);
        if (!line.empty()) --textPos_;
      }
    } else {
      ++textPos_;
      scan = readHeaderByte(textPos_);
    }
  }
  if (textEndFound_ == 0) textEndFound_ = textEnd_;

  textEnd_ = textEndFound_;
  textPos_ = pos;
  endOfText_ = ended;
  lastLineWrapped_ = wrapped;
}

void MsgFileArea::rewindText() {
  textPos_ = kHeaderSize;
  endOfText_ = false;
  lastLineWrapped_ = false;
}

uint8_t MsgFileArea::readChar() {
  if (scanPending_) scanText();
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

const support::LineByteMap& MsgFileArea::windowLines() {
  if (!windowLinesMade_ || windowLinesVersion_ != msgFile_.windowVersion()) {
    windowLines_.buildWithSoftCr(msgFile_.windowBytes(), msgFile_.windowCount());
    windowLinesVersion_ = msgFile_.windowVersion();
    windowLinesMade_ = true;
  }
  return windowLines_;
}

// What readHeader's scan does with a line whose carriage return comes
// before maxLen bytes and whose head (the four bytes after an optional ^A,
// none of them one the rules drop) is none of INTL, TOPT and FMPT in any
// case: whatever bytes lie before the return, fewer than maxLen are taken,
// so the return ends the line and the parsers find nothing in it. Such
// lines are passed over here, one after the other, as far as the window
// holds them: textPos_ ends just past the last carriage return passed, or
// stays where it was.
void MsgFileArea::skipPlainLines(uint16_t maxLen) {
  const std::size_t limit = std::min(maxLen, kMaxLineLen);
  while (textPos_ < textEnd_) {
    const uint8_t* block = nullptr;
    uint16_t got = 0;
    if (!msgFile_.peek(textPos_, kLineBlock, &block, &got)) return;
    const std::size_t span = std::min<std::size_t>(got, limit);
    const std::size_t head = block[0] == 1 ? 1 : 0;
    // A leading blank would matter to a continued line.
    if (head + 4 > span || block[0] == ' ') return;
    for (std::size_t i = head; i < head + 4; ++i) {
      if (isSpecialByte(block[i])) return;
    }
    const std::string_view four(reinterpret_cast<const char*>(block + head), 4);
    if (headIs(four, "INTL") || headIs(four, "TOPT") || headIs(four, "FMPT")) return;
    // The dropped bytes (NUL, LF, 0x8D) do not end the line: look on for
    // its return.
    const support::LineByteMap& lines = windowLines();
    const std::size_t from = static_cast<std::size_t>(textPos_ - msgFile_.windowStart());
    std::size_t at = head + 4 + lines.find(from + head + 4, span - head - 4);
    while (at < span && block[at] != 13) at += 1 + lines.find(from + at + 1, span - at - 1);
    if (at >= span) return;
    textPos_ += static_cast<int32_t>(at) + 1;
    lastLineWrapped_ = false;
    if (textPos_ - 1 > textEnd_) return;  // the scan stops at the text's end
  }
}

std::string_view MsgFileArea::readLine(uint16_t maxLen) {
  if (scanPending_) scanText();
  return cutLine(maxLen);
}

// The whole lines that lie in the window before the text's end, where they
// lie (peek and the window move only at a later call); else one line.
std::span<const std::string_view> MsgFileArea::readLines(uint16_t maxLen) {
  if (scanPending_) scanText();
  batch_.clear();
  if (endOfText_) return batch_.lines();
  const int32_t windowEnd = msgFile_.windowStart() + static_cast<int32_t>(msgFile_.windowCount());
  const int32_t stop = std::min(windowEnd, textEnd_);
  if (msgFile_.isOpen() && textPos_ >= msgFile_.windowStart() && textPos_ < stop) {
    const auto at = static_cast<std::size_t>(textPos_ - msgFile_.windowStart());
    const support::LineBlock block{msgFile_.windowBytes() + at,
                                   static_cast<std::size_t>(stop - textPos_), &windowLines(), at};
    const std::size_t used =
        support::cutWholeLines(kMsgLines, maxLen, lastLineWrapped_, block, &batch_);
    if (used > 0) {
      textPos_ += static_cast<int32_t>(used);
      lastLineWrapped_ = false;
      return batch_.lines();
    }
  }
  batch_.add(cutLine(maxLen));
  return batch_.lines();
}

// A line is cut from one block of up to 255 bytes from the text position
// (the window itself when it holds them) and ends where the block does.
// Most lines lie in the window, end with their carriage return within the
// limit and begin with no blank to drop: one look at the window's map
// finds them.
std::string_view MsgFileArea::cutLine(uint16_t maxLen) {
  const bool continuation = lastLineWrapped_;
  lastLineWrapped_ = true;
  if (textPos_ >= textEnd_) {
    // The text has ended: an empty line, and one step on, as the rules go.
    endOfText_ = true;
    ++textPos_;
    return {};
  }
  if (endOfText_) return {};
  const uint8_t* bytes = nullptr;
  uint16_t got = 0;
  support::LineBlock block;
  if (msgFile_.peek(textPos_, kLineBlock, &bytes, &got)) {
    block = support::LineBlock{bytes, got, &windowLines(),
                               static_cast<std::size_t>(textPos_ - msgFile_.windowStart())};
    if (cutter_.takeWhole(kMsgLines, maxLen, continuation, block)) {
      textPos_ += static_cast<int32_t>(cutter_.used());
      lastLineWrapped_ = false;
      return cutter_.line();
    }
  } else {
    if (!msgFile_.seekPos(textPos_) || !msgFile_.readBytes(blockCopy_, kLineBlock, &got)) got = 0;
    block = support::LineBlock{blockCopy_, got};
  }
  cutter_.start(kMsgLines, maxLen, continuation);
  cutter_.take(block, true);
  textPos_ += static_cast<int32_t>(cutter_.used());
  lastLineWrapped_ = cutter_.wrapped();
  return cutter_.line();
}

}  // namespace msgfmt
