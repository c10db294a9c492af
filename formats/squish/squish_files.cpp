/*
 * Converts the fixed little-endian records of a Squish base between bytes and structs, and works
 * out the recipient hash, the dates and the control information that go with them. The codecs keep
 * no state and check neither buffer length nor field values, so the caller supplies a whole record
 * and judges what comes out, as checkFiles does. The decoder and encoder of a record repeat the
 * same offsets and have to change together. Of the two control information functions, one turns
 * stored kludges into lines and the other takes such lines from the head of a text.
 */
#include "formats/squish/squish_files.h"

#include <cstring>

#include "support/coding.h"
#include "support/strings.h"

namespace squish {

using support::decodeFixed16;
using support::decodeFixed32;
using support::encodeFixed16;
using support::encodeFixed32;

namespace {

// The header keeps the date word before the time word, the reverse of the
// packed DosDateTime with its date in the high half.
support::DosDateTime decodeStamp(const uint8_t* src) {
  // Widened before the shift, so that a date word with its top bit set (years from 2044 on)
  // reaches the high half as an unsigned value.
  return (static_cast<uint32_t>(decodeFixed16(src)) << 16) | decodeFixed16(src + 2);
}

void encodeStamp(support::DosDateTime d, uint8_t* dst) {
  encodeFixed16(dst, static_cast<uint16_t>(d >> 16));
  encodeFixed16(dst + 2, static_cast<uint16_t>(d));
}

// N comes from the array type, so the length copied follows the field's declared size. No NUL is
// added: a field filled to its last byte has none.
template <std::size_t N>
void copyOut(const uint8_t* src, std::array<uint8_t, N>* field) {
  std::memcpy(field->data(), src, N);
}

template <std::size_t N>
void copyIn(const std::array<uint8_t, N>& field, uint8_t* dst) {
  std::memcpy(dst, field.data(), N);
}

// strToInt of the 1-based characters from..from+1, 0 when the text is shorter.
int32_t pairAt(std::string_view text, std::size_t from) {
  // substr throws when its start lies past the end. "09:07" asked for position 7 stops here
  // instead and gives second 0.
  if (text.size() < from) return 0;
  return support::strToInt(text.substr(from - 1, 2));
}

support::DateTimeFields fieldsOf(std::string_view date, std::string_view time) {
  support::DateTimeFields f;
  int32_t year = pairAt(date, 7);
  // "79" becomes 2079 and "80" becomes 1980; a date too short to hold a year reads as 0 and gives
  // 2000.
  f.year = static_cast<uint16_t>(year < 80 ? 2000 + year : 1900 + year);
  f.month = static_cast<uint16_t>(pairAt(date, 1));
  f.day = static_cast<uint16_t>(pairAt(date, 4));
  f.hour = static_cast<uint16_t>(pairAt(time, 1));
  f.minute = static_cast<uint16_t>(pairAt(time, 4));
  f.second = static_cast<uint16_t>(pairAt(time, 7));
  return f;
}

}  // namespace

// Needs only the first two bytes. A length other than 0 comes back as stored, held to neither
// kBaseHeaderSize nor kMaxBaseHeaderSize.
std::size_t baseHeaderLength(const uint8_t* src) {
  uint16_t len = decodeFixed16(src);
  return len == 0 ? kBaseHeaderSize : len;
}

BaseHeader decodeBaseHeader(const uint8_t* src) {
  BaseHeader h;
  // Kept as stored, even when 0, so that encoding writes the same bytes back; baseHeaderLength is
  // what turns 0 into 256.
  h.length = decodeFixed16(src);
  h.reserved = decodeFixed16(src + 2);
  h.numMsg = decodeFixed32(src + 4);
  h.highMsg = decodeFixed32(src + 8);
  h.skipMsg = decodeFixed32(src + 12);
  h.highWater = decodeFixed32(src + 16);
  h.uid = decodeFixed32(src + 20);
  copyOut(src + 24, &h.baseName);
  h.beginFrame = decodeFixed32(src + 104);
  h.lastFrame = decodeFixed32(src + 108);
  h.freeFrame = decodeFixed32(src + 112);
  h.lastFreeFrame = decodeFixed32(src + 116);
  h.endFrame = decodeFixed32(src + 120);
  h.maxMsg = decodeFixed32(src + 124);
  h.keepDays = decodeFixed16(src + 128);
  h.frameHeaderSize = decodeFixed16(src + 130);
  copyOut(src + 132, &h.reserved2);
  return h;
}

void encodeBaseHeader(const BaseHeader& h, uint8_t* dst) {
  encodeFixed16(dst, h.length);
  encodeFixed16(dst + 2, h.reserved);
  encodeFixed32(dst + 4, h.numMsg);
  encodeFixed32(dst + 8, h.highMsg);
  encodeFixed32(dst + 12, h.skipMsg);
  encodeFixed32(dst + 16, h.highWater);
  encodeFixed32(dst + 20, h.uid);
  copyIn(h.baseName, dst + 24);
  encodeFixed32(dst + 104, h.beginFrame);
  encodeFixed32(dst + 108, h.lastFrame);
  encodeFixed32(dst + 112, h.freeFrame);
  encodeFixed32(dst + 116, h.lastFreeFrame);
  encodeFixed32(dst + 120, h.endFrame);
  encodeFixed32(dst + 124, h.maxMsg);
  encodeFixed16(dst + 128, h.keepDays);
  encodeFixed16(dst + 130, h.frameHeaderSize);
  // 132 + 124 = 256, so the tail of a longer header in dst stays untouched.
  copyIn(h.reserved2, dst + 132);
}

FrameHeader decodeFrameHeader(const uint8_t* src) {
  FrameHeader h;
  // Taken as read: a value other than kFrameId is not reported here.
  h.id = decodeFixed32(src);
  h.next = decodeFixed32(src + kFrameNextOffset);
  h.prev = decodeFixed32(src + kFramePrevOffset);
  h.frameLength = decodeFixed32(src + 12);
  h.msgLength = decodeFixed32(src + 16);
  h.ctrlLength = decodeFixed32(src + 20);
  h.frameType = decodeFixed16(src + 24);
  h.reserved = decodeFixed16(src + 26);
  return h;
}

void encodeFrameHeader(const FrameHeader& h, uint8_t* dst) {
  encodeFixed32(dst, h.id);
  encodeFixed32(dst + kFrameNextOffset, h.next);
  encodeFixed32(dst + kFramePrevOffset, h.prev);
  encodeFixed32(dst + 12, h.frameLength);
  encodeFixed32(dst + 16, h.msgLength);
  encodeFixed32(dst + 20, h.ctrlLength);
  encodeFixed16(dst + 24, h.frameType);
  encodeFixed16(dst + 26, h.reserved);
}

MsgHeader decodeMsgHeader(const uint8_t* src) {
  MsgHeader h;
  h.attr = decodeFixed32(src);
  copyOut(src + 4, &h.from);
  copyOut(src + 40, &h.to);
  copyOut(src + 76, &h.subject);
  h.orig = support::decodeAddress4D(src + 148);
  h.dest = support::decodeAddress4D(src + 156);
  h.dateWritten = decodeStamp(src + 164);
  h.dateArrived = decodeStamp(src + 168);
  // The stored word is two's complement: 0xFFC4 reads as -60.
  h.utcOffset = static_cast<int16_t>(decodeFixed16(src + 172));
  h.replyTo = decodeFixed32(src + 174);
  for (std::size_t i = 0; i < h.replies.size(); ++i) {
    // Nine numbers fill bytes 178 to 213, which puts umsgid at 214.
    h.replies[i] = decodeFixed32(src + 178 + 4 * i);
  }
  h.umsgid = decodeFixed32(src + 214);
  copyOut(src + 218, &h.ftscDate);
  return h;
}

void encodeMsgHeader(const MsgHeader& h, uint8_t* dst) {
  encodeFixed32(dst, h.attr);
  copyIn(h.from, dst + 4);
  copyIn(h.to, dst + 40);
  copyIn(h.subject, dst + 76);
  support::encodeAddress4D(h.orig, dst + 148);
  support::encodeAddress4D(h.dest, dst + 156);
  encodeStamp(h.dateWritten, dst + 164);
  encodeStamp(h.dateArrived, dst + 168);
  encodeFixed16(dst + 172, static_cast<uint16_t>(h.utcOffset));
  encodeFixed32(dst + 174, h.replyTo);
  for (std::size_t i = 0; i < h.replies.size(); ++i) encodeFixed32(dst + 178 + 4 * i, h.replies[i]);
  encodeFixed32(dst + 214, h.umsgid);
  copyIn(h.ftscDate, dst + 218);
}

IndexRecord decodeIndexRecord(const uint8_t* src) {
  IndexRecord r;
  r.offset = decodeFixed32(src);
  r.umsgid = decodeFixed32(src + 4);
  r.hash = decodeFixed32(src + 8);
  return r;
}

void encodeIndexRecord(const IndexRecord& r, uint8_t* dst) {
  encodeFixed32(dst, r.offset);
  encodeFixed32(dst + 4, r.umsgid);
  encodeFixed32(dst + 8, r.hash);
}

// Each byte is added after a shift by four bits. "All" folds to 61 6c 6c in hex and runs 0x61,
// 0x67c, 0x682c. An empty name gives 0, which hashMarksRead counts as read.
uint32_t squishHash(std::string_view name) {
  uint32_t h = 0;
  for (char c : name) {
    h = (h << 4) + support::lowerCaseChar(static_cast<uint8_t>(c));
    uint32_t g = h & 0xF0000000u;
    // The top four bits are folded into bits 4 to 7 before the next shift pushes them out, so
    // early letters of a long name still count.
    if (g != 0) h |= (g >> 24) | g;
  }
  return h & 0x7FFFFFFFu;
}

uint32_t recipientHash(const MsgHeader& h) {
  // At most 35 of the field's 36 bytes enter the hash, the same limit names are written with.
  return squishHash(support::fixedToString(h.to.data(), kNameLimit));
}

support::DosDateTime squishDateFromTexts(std::string_view date, std::string_view time) {
  return support::packDosDateTime(fieldsOf(date, time));
}

std::string squishFtscDate(std::string_view date, std::string_view time) {
  support::DateTimeFields f = fieldsOf(date, time);
  // Hour and minute are copied as text, while the second comes from the parsed fields, so "09:07"
  // still ends in ":00".
  return support::formatDateTemplate("DD NNN YY  ", f) + std::string(time.substr(0, 5)) + ":" +
         support::twoDigits(f.second);
}

void appendControlLines(std::string_view ctrl, std::string* out) {
  std::size_t end = ctrl.find('\0');
  if (end != std::string_view::npos) ctrl = ctrl.substr(0, end);
  // Starting at the first byte 1 skips anything before it; without one, nothing is appended.
  std::size_t pos = ctrl.find('\x01');
  while (pos != std::string_view::npos) {
    std::size_t next = ctrl.find('\x01', pos + 1);
    std::string_view kludge = ctrl.substr(pos, next == std::string_view::npos ? next : next - pos);
    // Some writers end each kludge with its own line end; it is ours to add.
    while (!kludge.empty() && (kludge.back() == '\r' || kludge.back() == '\n')) {
      kludge.remove_suffix(1);
    }
    // A kludge trimmed down to its byte 1 alone is empty.
    if (kludge.size() > 1) {
      out->append(kludge);
      out->push_back('\r');
    }
    pos = next;
  }
}

std::size_t takeControlLines(std::string_view text, std::string* ctrl) {
  ctrl->clear();
  std::size_t pos = 0;
  while (pos < text.size() && text[pos] == '\x01') {
    // The explicit length 2 keeps the NUL in the search set; a plain literal would end before it.
    const std::size_t end = text.find_first_of(std::string_view("\r\0", 2), pos);
    // A kludge that the text's end cuts off, or one with nothing in it,
    // stays a line of the text: there it reads as it was written.
    if (end == std::string_view::npos || text[end] != '\r' || end == pos + 1) break;
    // Stored without line ends, such a line would read back as two kludges, so taking stops before
    // it.
    if (text.find('\x01', pos + 1) < end) break;
    // The CR is left out, since the next byte 1 or the final NUL marks the end. "\x01PID: p\r\n"
    // stores 7 bytes but takes 9 from the text.
    ctrl->append(text.substr(pos, end - pos));
    pos = end + 1;
    while (pos < text.size() && text[pos] == '\n') ++pos;
  }
  if (!ctrl->empty()) ctrl->push_back('\0');
  return pos;
}

}  // namespace squish
