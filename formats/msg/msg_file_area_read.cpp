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
  char line[kMaxLineLen];
  parseKludgeLine(std::string_view(line, readLineInto(kKludgeScanLen, line)));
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

// A line that lies in the window, ends with its carriage return within
// maxLen bytes and holds no byte the rules drop is handed out where it lies,
// and so is the last piece of a stored text (its bytes, then the NUL that
// ends the file); any other line goes through the rules.
std::string_view MsgFileArea::readLine(uint16_t maxLen) {
  if (scanPending_) scanText();
  if (textPos_ >= textEnd_) {
    // The text has ended: an empty line, and one step on, as the rules go.
    lastLineWrapped_ = true;
    endOfText_ = true;
    ++textPos_;
    return {};
  }
  const std::size_t limit = std::min(maxLen, kMaxLineLen);
  const uint8_t* block = nullptr;
  uint16_t got = 0;
  if (!endOfText_ && msgFile_.peek(textPos_, kLineBlock, &block, &got) &&
      !(lastLineWrapped_ && block[0] == ' ')) {
    const std::size_t room = std::min<std::size_t>(got, limit);
    const std::size_t from = static_cast<std::size_t>(textPos_ - msgFile_.windowStart());
    const std::size_t k = windowLines().find(from, room);
    if (k < room && block[k] == 13) {
      textPos_ += static_cast<int32_t>(k) + 1;
      lastLineWrapped_ = false;
      return std::string_view(reinterpret_cast<const char*>(block), k);
    }
    if (k < room && block[k] == 0 && k + 1 == got) {
      textPos_ += got;  // the data ends with the NUL: the line ends there
      lastLineWrapped_ = true;
      return std::string_view(reinterpret_cast<const char*>(block), k);
    }
  }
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
