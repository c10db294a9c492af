// MsgTextReader: opening a stored message, the limits and control lines of
// its text, and reading the text.
#include "formats/msg/msg_text_reader.h"

#include <algorithm>
#include <cstring>

#include "files/shared_file.h"
#include "formats/msg/msg_file_area.h"
#include "platform/env.h"
#include "support/coding.h"
#include "support/strings.h"

namespace msgfmt {

using support::NetAddress;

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

[[gnu::noinline]] void parseIntlKludge(std::string_view line, NetAddress* dest, NetAddress* orig) {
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
  dest->zone = zoneOf(2);
  orig->zone = zoneOf(3);
}

[[gnu::noinline]] void parsePointKludge(std::string_view line, NetAddress* dest, NetAddress* orig) {
  const bool topt = headIs(line, "TOPT");
  if (!topt && !headIs(line, "FMPT")) return;
  bool afterSemicolon = false;
  const std::string_view w = wordOf(line, 2, &afterSemicolon);
  uint16_t point = 0;
  if (afterSemicolon || support::strToWord(w, &point) != 0) return;
  (topt ? dest : orig)->point = point;
}

inline void parseKludgeLine(std::string_view line, NetAddress* dest, NetAddress* orig) {
  if (!line.empty() && line[0] == '\n') line.remove_prefix(1);
  if (!line.empty() && line[0] == '\x01') line.remove_prefix(1);
  // Every line of a text comes here; only INTL, TOPT and FMPT in any case
  // can mean anything to the parsers.
  if (line.size() < 4) return;
  const char head = static_cast<char>(line[0] & ~0x20);
  if (head != 'I' && head != 'T' && head != 'F') return;
  parseIntlKludge(line, dest, orig);
  parsePointKludge(line, dest, orig);
}

}  // namespace

MsgTextReader::MsgTextReader(MsgOpenHeader& header)
    : header_(header), file_(kMsgWindow), textPos_(kHeaderSize) {}

// Opened for reading; the first change made in place opens it for writing.
// A read-only message file still reads; changes to it are lost as they
// would be for any other failed write.
int16_t MsgTextReader::open(const std::string& native, bool readOnly) {
  int16_t status = 0;
  if (file_.openForReading(native, readOnly ? 0 : platform::kModeReadWriteShared)) {
    // A file shorter than a header (one a tosser is still writing, or any
    // other) is no message: nothing of it is served, no setter may pad it
    // to a header, and walks after this one pass it by.
    if (file_.fileSize() < kHeaderSize) {
      file_.closeFile();
      status = kStatusNotAMessage;
    }
  } else if (files::lastIoError() == platform::kStatusFileNotFound ||
             files::lastIoError() == platform::kStatusPathNotFound ||
             files::lastIoError() == platform::kStatusNotRegular) {
    // Deleted since the scan, or something else in its place since (a
    // FIFO, a directory, a link): no message.
    status = kStatusNoMessageFile;
  } else {
    status = kStatusOpenFailed;
  }
  open_ = status == 0;
  return status;
}

// A change that cannot be written back (the file is another program's and
// read-only to us) is lost, and the caller hears of it; the file is let go
// all the same, or the next message would not open and its getters would
// serve this one.
int16_t MsgTextReader::close() {
  if (!open_) return 0;
  int16_t status = 0;
  if (!file_.closeFile()) {
    status = files::lastIoErrorOr(platform::kStatusDiskError);
    file_.abandon();
  }
  open_ = false;
  return status;
}

// Finds the control lines and the end of the text. A message whose first
// line ends with a carriage return passes every line through the kludge
// parser, and its text end stays the end of the file: the readers stop at
// (readChar) or drop (readLine) the NUL that ends a stored text. The scan
// runs from the state readHeader left; what the caller did to the reading
// state since (a text position set, the text rewound) is kept.
void MsgTextReader::scanText() {
  scanPending_ = false;
  const int32_t pos = textPos_;
  const bool ended = endOfText_;
  textPos_ = kHeaderSize;
  endOfText_ = false;
  bool wrapped = false;
  int32_t textEndFound = 0;
  parseKludgeLine(cutLine(kKludgeScanLen, &wrapped), &header_.dest, &header_.orig);
  --textPos_;
  uint8_t scan = header_.byteAt(file_, textPos_);
  while (textEndFound == 0 && textPos_ <= textEnd_) {
    if (scan == 0) {
      textEndFound = textPos_;
    } else if (scan == 13) {
      ++textPos_;
      const int32_t lineStart = textPos_;
      skipPlainLines(kKludgeScanLen);
      if (textPos_ != lineStart) {
        wrapped = false;  // a line passed ended with its return
        --textPos_;       // onto the return of the last line passed
      } else {
        const std::string_view line = cutLine(kKludgeScanLen, &wrapped);
        parseKludgeLine(line, &header_.dest, &header_.orig);
        if (!line.empty()) --textPos_;
      }
    } else {
      ++textPos_;
      scan = header_.byteAt(file_, textPos_);
    }
  }
  if (textEndFound == 0) textEndFound = textEnd_;

  textEnd_ = textEndFound;
  textPos_ = pos;
  endOfText_ = ended;
}

void MsgTextReader::rewind() {
  textPos_ = kHeaderSize;
  endOfText_ = false;
}

uint8_t MsgTextReader::readChar() {
  if (scanPending_) scanText();
  if (textPos_ < textEnd_) {
    uint8_t b = header_.byteAt(file_, textPos_);
    if (b != 0) {
      ++textPos_;
      return b;
    }
  }
  endOfText_ = true;
  return 0;
}

const support::LineByteMap& MsgTextReader::windowLines() {
  if (!windowLinesMade_ || windowLinesVersion_ != file_.windowVersion()) {
    windowLines_.buildWithSoftCr(file_.windowBytes(), file_.windowCount());
    windowLinesVersion_ = file_.windowVersion();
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
void MsgTextReader::skipPlainLines(uint16_t maxLen) {
  const std::size_t limit = std::min(maxLen, kMaxLineLen);
  while (textPos_ < textEnd_) {
    const uint8_t* block = nullptr;
    uint16_t got = 0;
    if (!file_.peek(textPos_, kLineBlock, &block, &got)) return;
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
    const std::size_t from = static_cast<std::size_t>(textPos_ - file_.windowStart());
    std::size_t at = head + 4 + lines.find(from + head + 4, span - head - 4);
    while (at < span && block[at] != 13) at += 1 + lines.find(from + at + 1, span - at - 1);
    if (at >= span) return;
    textPos_ += static_cast<int32_t>(at) + 1;
    if (textPos_ - 1 > textEnd_) return;  // the scan stops at the text's end
  }
}

std::string_view MsgTextReader::readLine(uint16_t maxLen, bool* wrapped) {
  if (scanPending_) scanText();
  return cutLine(maxLen, wrapped);
}

// The whole lines that lie in the window before the text's end, where they
// lie (peek and the window move only at a later call); else one line.
std::span<const std::string_view> MsgTextReader::readLines(uint16_t maxLen, bool* wrapped) {
  if (scanPending_) scanText();
  batch_.clear();
  if (endOfText_) return batch_.lines();
  const int32_t windowEnd = file_.windowStart() + static_cast<int32_t>(file_.windowCount());
  const int32_t stop = std::min(windowEnd, textEnd_);
  if (file_.isOpen() && textPos_ >= file_.windowStart() && textPos_ < stop) {
    const auto at = static_cast<std::size_t>(textPos_ - file_.windowStart());
    const support::LineBlock block{file_.windowBytes() + at,
                                   static_cast<std::size_t>(stop - textPos_), &windowLines(), at};
    const std::size_t used = support::cutWholeLines(kMsgLines, maxLen, *wrapped, block, &batch_);
    if (used > 0) {
      textPos_ += static_cast<int32_t>(used);
      *wrapped = false;
      return batch_.lines();
    }
  }
  batch_.add(cutLine(maxLen, wrapped));
  return batch_.lines();
}

// A line is cut from one block of up to 255 bytes from the text position
// (the window itself when it holds them) and ends where the block does.
// Most lines lie in the window, end with their carriage return within the
// limit and begin with no blank to drop: one look at the window's map
// finds them.
std::string_view MsgTextReader::cutLine(uint16_t maxLen, bool* wrapped) {
  const bool continuation = *wrapped;
  *wrapped = true;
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
  if (file_.peek(textPos_, kLineBlock, &bytes, &got)) {
    block = support::LineBlock{bytes, got, &windowLines(),
                               static_cast<std::size_t>(textPos_ - file_.windowStart())};
    if (cutter_.takeWhole(kMsgLines, maxLen, continuation, block)) {
      textPos_ += static_cast<int32_t>(cutter_.used());
      *wrapped = false;
      return cutter_.line();
    }
  } else {
    if (!file_.seekPos(textPos_) || !file_.readBytes(blockCopy_, kLineBlock, &got)) got = 0;
    block = support::LineBlock{blockCopy_, got};
  }
  cutter_.start(kMsgLines, maxLen, continuation);
  cutter_.take(block, true);
  textPos_ += static_cast<int32_t>(cutter_.used());
  *wrapped = cutter_.wrapped();
  return cutter_.line();
}

}  // namespace msgfmt
