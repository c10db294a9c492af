/*
 * Turns the board's on-disk bytes into structs and back, and works out the names and offsets by
 * which its files are found. Nothing here opens a file or keeps state: callers pass whole buffers
 * and do the reading and writing themselves. A header change goes through decode, merge with the
 * record now on disk, then encode, so the two header routines must agree on every offset. The same
 * holds for the pair that handles recipient-index records.
 */
#include "formats/ezycom/ezycom_files.h"

#include "support/coding.h"
#include "support/crc32.h"
#include "support/header_merge.h"
#include "support/strings.h"

namespace ezycom {

using support::decodeFixed16;
using support::decodeFixed32;
using support::encodeFixed16;
using support::encodeFixed32;

namespace {

std::string threeDigits(int board) { return support::padLeft(support::intToStr(board), '0', 3); }

// The number in characters `from` and `from + 1` (counting from 0).
int32_t pairAt(std::string_view text, std::size_t from) {
  // A text too short for the pair gives 0; the test also keeps substr from throwing when `from`
  // lies past the end.
  return from < text.size() ? support::strToInt(text.substr(from, 2)) : 0;
}

}  // namespace

std::string boardDirectoryName(int board) {
  // A hundred boards share a directory: 1 to 100 give AREA1, 101 gives AREA2 and 999 gives AREA10.
  // Without the - 1, board 100 would land in AREA2.
  return "AREA" + support::intToStr((board - 1) / 100 + 1);
}

std::string headerFileName(int board) { return "MSGH" + threeDigits(board) + ".BBS"; }
std::string textFileName(int board) { return "MSGT" + threeDigits(board) + ".BBS"; }

void decodeMsgHeader(const uint8_t* src, MsgHeader* out) {
  MsgHeader& h = *out;
  h.replyTo = decodeFixed16(src);
  h.firstReply = decodeFixed16(src + 2);
  // The casts make a stored value of 0x80000000 or more negative, which checkFiles reports as
  // lying outside the text file.
  h.textStart = static_cast<int32_t>(decodeFixed32(src + 4));
  h.textLength = static_cast<int32_t>(decodeFixed32(src + 8));
  h.dest = support::decodeAddress4D(src + 12);
  h.orig = support::decodeAddress4D(src + 20);
  h.cost = decodeFixed16(src + 28);
  h.msgAttr = src[30];
  h.netAttr = src[31];
  h.extAttr = src[32];
  h.written = decodeFixed32(src + 33);
  h.received = decodeFixed32(src + 37);
  // The three strings start 36 bytes apart, room for a length byte and 35 characters each.
  h.to = support::prefixedView(src + 41, kToCapacity);
  h.from = support::prefixedView(src + 77, kFromCapacity);
  h.subject = support::prefixedView(src + 113, kSubjectCapacity);
}

void encodeMsgHeader(const MsgHeader& h, uint8_t* dst) {
  encodeFixed16(dst, h.replyTo);
  encodeFixed16(dst + 2, h.firstReply);
  encodeFixed32(dst + 4, static_cast<uint32_t>(h.textStart));
  encodeFixed32(dst + 8, static_cast<uint32_t>(h.textLength));
  support::encodeAddress4D(h.dest, dst + 12);
  support::encodeAddress4D(h.orig, dst + 20);
  encodeFixed16(dst + 28, h.cost);
  dst[30] = h.msgAttr;
  dst[31] = h.netAttr;
  dst[32] = h.extAttr;
  encodeFixed32(dst + 33, h.written);
  encodeFixed32(dst + 37, h.received);
  support::stringToPrefixed(h.to, kToCapacity, dst + 41);
  support::stringToPrefixed(h.from, kFromCapacity, dst + 77);
  support::stringToPrefixed(h.subject, kSubjectCapacity, dst + 113);
}

// A three-way merge: `current` supplies what we left alone, so another writer's change to a
// different field survives ours.
MsgHeader mergeHeaderChanges(const MsgHeader& current, const MsgHeader& asRead,
                             const MsgHeader& ours) {
  MsgHeader m = current;
  support::takeChanged(m.replyTo, asRead.replyTo, ours.replyTo);
  support::takeChanged(m.firstReply, asRead.firstReply, ours.firstReply);
  support::takeChanged(m.textStart, asRead.textStart, ours.textStart);
  support::takeChanged(m.textLength, asRead.textLength, ours.textLength);
  support::takeChanged(m.dest, asRead.dest, ours.dest);
  support::takeChanged(m.orig, asRead.orig, ours.orig);
  support::takeChanged(m.cost, asRead.cost, ours.cost);
  // Attributes merge bit by bit: with 0x01 as read, 0x03 ours and 0x05 current, the result is
  // 0x07.
  support::takeChangedBits<uint8_t>(m.msgAttr, asRead.msgAttr, ours.msgAttr);
  support::takeChangedBits<uint8_t>(m.netAttr, asRead.netAttr, ours.netAttr);
  support::takeChangedBits<uint8_t>(m.extAttr, asRead.extAttr, ours.extAttr);
  support::takeChanged(m.written, asRead.written, ours.written);
  support::takeChanged(m.received, asRead.received, ours.received);
  support::takeChanged(m.to, asRead.to, ours.to);
  support::takeChanged(m.from, asRead.from, ours.from);
  support::takeChanged(m.subject, asRead.subject, ours.subject);
  return m;
}

FastRecord decodeFastRecord(const uint8_t* src) {
  FastRecord r;
  r.nameCrc = decodeFixed32(src);
  r.board = decodeFixed16(src + 4);
  r.number = decodeFixed16(src + 6);
  return r;
}

void encodeFastRecord(const FastRecord& r, uint8_t* dst) {
  encodeFixed32(dst, r.nameCrc);
  encodeFixed16(dst + 4, r.board);
  encodeFixed16(dst + 6, r.number);
}

// Folding to capitals first gives "Sysop" and "SYSOP" the same value. Different names can still
// share a CRC, so a match alone does not prove the name.
uint32_t ezycomNameCrc(std::string_view name) {
  // ASCII letters only: the board's readers fold no other byte.
  return support::crc32Folded(name, [](uint8_t b) {
    return b >= 'a' && b <= 'z' ? static_cast<uint8_t>(b - 'a' + 'A') : b;
  });
}

// Boards sit in groups of 16 words, each group preceded by one word that belongs to no board.
// Board 1 is at byte 2, board 16 at byte 32, and board 17 at byte 36, since word 17 is skipped.
// Users count from 0, and the product is taken in 64 bits so a large file does not overflow it.
int64_t lastReadOffset(int board, int32_t user, uint32_t recordLength) {
  const int64_t b = board - 1;
  const int64_t word = b + b / 16 + 1;
  return word * 2 + static_cast<int64_t>(user) * recordLength;
}

// The date is read as month, day, year, with any single character between the pairs.
support::DosDateTime stampFromTexts(std::string_view date, std::string_view time) {
  support::DateTimeFields f;
  const int32_t yy = pairAt(date, 6);
  // The two-digit year falls in 1980 to 2079, as a DOS date cannot hold an earlier one: 79 becomes
  // 2079, 80 becomes 1980.
  f.year = static_cast<uint16_t>(yy < 80 ? 2000 + yy : 1900 + yy);
  f.month = static_cast<uint16_t>(pairAt(date, 0));
  f.day = static_cast<uint16_t>(pairAt(date, 3));
  f.hour = static_cast<uint16_t>(pairAt(time, 0));
  f.minute = static_cast<uint16_t>(pairAt(time, 3));
  return support::packDosDateTime(f);
}

}  // namespace ezycom
