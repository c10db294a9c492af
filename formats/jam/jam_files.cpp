/*
 * Turns the records of a JAM base into structs and back at fixed byte offsets, and converts the
 * dates and kludge lines that go into message headers. The record codecs work on caller-supplied
 * buffers and check neither size nor signature, so the caller does both. Subfields are walked by a
 * reader and built by an appender that share one layout: id, a spare word, a length, then the
 * data. Kludge lines are sorted into subfields on the way in and get their keyword back from the
 * subfield id on the way out.
 */
#include "formats/jam/jam_files.h"

#include <algorithm>
#include <cstring>

#include "support/coding.h"
#include "support/crc32.h"
#include "support/dates.h"
#include "support/header_merge.h"
#include "support/strings.h"

namespace jam {

using support::decodeFixed16;
using support::decodeFixed32;
using support::encodeFixed16;
using support::encodeFixed32;

// `src` must hold the whole fixed header. The signature is copied as found, so a caller such as
// checkFiles can report a wrong one.
FixedHeader decodeFixedHeader(const uint8_t* src) {
  FixedHeader h;
  std::memcpy(h.signature.data(), src, 4);
  h.dateCreated = decodeFixed32(src + 4);
  h.modCounter = decodeFixed32(src + 8);
  h.activeMsgs = decodeFixed32(src + 12);
  h.passwordCrc = decodeFixed32(src + 16);
  h.baseMsgNum = decodeFixed32(src + 20);
  std::memcpy(h.reserved.data(), src + 24, h.reserved.size());
  return h;
}

void encodeFixedHeader(const FixedHeader& h, uint8_t* dst) {
  std::memcpy(dst, h.signature.data(), 4);
  encodeFixed32(dst + 4, h.dateCreated);
  encodeFixed32(dst + 8, h.modCounter);
  encodeFixed32(dst + 12, h.activeMsgs);
  encodeFixed32(dst + 16, h.passwordCrc);
  encodeFixed32(dst + 20, h.baseMsgNum);
  // The reserved bytes go back as they were read, so rewriting the header does not wipe what
  // another program keeps there.
  std::memcpy(dst + 24, h.reserved.data(), h.reserved.size());
}

// Reads 76 bytes, the last field being the four at offset 72. The subfields are not touched here;
// subfieldLen only says how many bytes of them follow the header.
MsgHeader decodeMsgHeader(const uint8_t* src) {
  MsgHeader h;
  std::memcpy(h.signature.data(), src, 4);
  h.revision = decodeFixed16(src + 4);
  h.reservedWord = decodeFixed16(src + 6);
  h.subfieldLen = decodeFixed32(src + 8);
  h.timesRead = decodeFixed32(src + 12);
  h.msgIdCrc = decodeFixed32(src + 16);
  h.replyCrc = decodeFixed32(src + 20);
  h.replyTo = decodeFixed32(src + 24);
  h.reply1st = decodeFixed32(src + 28);
  h.replyNext = decodeFixed32(src + 32);
  h.dateWritten = decodeFixed32(src + 36);
  h.dateReceived = decodeFixed32(src + 40);
  h.dateProcessed = decodeFixed32(src + 44);
  h.msgNum = decodeFixed32(src + 48);
  h.attribute = decodeFixed32(src + 52);
  h.attribute2 = decodeFixed32(src + 56);
  h.textOffset = decodeFixed32(src + 60);
  h.textLen = decodeFixed32(src + 64);
  h.passwordCrc = decodeFixed32(src + 68);
  h.cost = decodeFixed32(src + 72);
  return h;
}

void encodeMsgHeader(const MsgHeader& h, uint8_t* dst) {
  std::memcpy(dst, h.signature.data(), 4);
  encodeFixed16(dst + 4, h.revision);
  encodeFixed16(dst + 6, h.reservedWord);
  encodeFixed32(dst + 8, h.subfieldLen);
  encodeFixed32(dst + 12, h.timesRead);
  encodeFixed32(dst + 16, h.msgIdCrc);
  encodeFixed32(dst + 20, h.replyCrc);
  encodeFixed32(dst + 24, h.replyTo);
  encodeFixed32(dst + 28, h.reply1st);
  encodeFixed32(dst + 32, h.replyNext);
  encodeFixed32(dst + 36, h.dateWritten);
  encodeFixed32(dst + 40, h.dateReceived);
  encodeFixed32(dst + 44, h.dateProcessed);
  encodeFixed32(dst + 48, h.msgNum);
  encodeFixed32(dst + 52, h.attribute);
  encodeFixed32(dst + 56, h.attribute2);
  encodeFixed32(dst + 60, h.textOffset);
  encodeFixed32(dst + 64, h.textLen);
  encodeFixed32(dst + 68, h.passwordCrc);
  encodeFixed32(dst + 72, h.cost);
}

// A three-way merge: `asRead` is the header as we first saw it, `ours` the same with our edits,
// `current` what the file holds now. Starting from `current` keeps what another writer changed
// meanwhile in fields we left alone.
MsgHeader mergeHeaderChanges(const MsgHeader& current, const MsgHeader& asRead,
                             const MsgHeader& ours) {
  MsgHeader m = current;
  support::takeChanged(m.signature, asRead.signature, ours.signature);
  support::takeChanged(m.revision, asRead.revision, ours.revision);
  support::takeChanged(m.reservedWord, asRead.reservedWord, ours.reservedWord);
  support::takeChanged(m.subfieldLen, asRead.subfieldLen, ours.subfieldLen);
  support::takeChanged(m.timesRead, asRead.timesRead, ours.timesRead);
  support::takeChanged(m.msgIdCrc, asRead.msgIdCrc, ours.msgIdCrc);
  support::takeChanged(m.replyCrc, asRead.replyCrc, ours.replyCrc);
  support::takeChanged(m.replyTo, asRead.replyTo, ours.replyTo);
  support::takeChanged(m.reply1st, asRead.reply1st, ours.reply1st);
  support::takeChanged(m.replyNext, asRead.replyNext, ours.replyNext);
  support::takeChanged(m.dateWritten, asRead.dateWritten, ours.dateWritten);
  support::takeChanged(m.dateReceived, asRead.dateReceived, ours.dateReceived);
  support::takeChanged(m.dateProcessed, asRead.dateProcessed, ours.dateProcessed);
  support::takeChanged(m.msgNum, asRead.msgNum, ours.msgNum);
  support::takeChanged(m.textOffset, asRead.textOffset, ours.textOffset);
  support::takeChanged(m.textLen, asRead.textLen, ours.textLen);
  support::takeChanged(m.passwordCrc, asRead.passwordCrc, ours.passwordCrc);
  support::takeChanged(m.cost, asRead.cost, ours.cost);
  // The attribute words merge bit by bit, since each bit is a flag of its own. With asRead 0x1,
  // ours 0x5 and current 0x3, only 0x4 is our change, and the result is 0x7: the other writer's
  // 0x2 survives.
  const uint32_t changed = asRead.attribute ^ ours.attribute;
  m.attribute = (current.attribute & ~changed) | (ours.attribute & changed);
  const uint32_t changed2 = asRead.attribute2 ^ ours.attribute2;
  m.attribute2 = (current.attribute2 & ~changed2) | (ours.attribute2 & changed2);
  return m;
}

// The walk stops at the smallest of the bytes at hand, the length the header claims and the format
// limit, so an overstated subfieldLen cannot lead it past the buffer.
SubfieldReader::SubfieldReader(std::string_view bytes, uint32_t subfieldLen)
    : bytes_(bytes), limit_(std::min<std::size_t>({bytes.size(), subfieldLen, kSubfieldLimit})) {}

bool SubfieldReader::next(Subfield* out) {
  // pos_ stays at or below limit_, so this unsigned subtraction does not wrap. A tail too short
  // for a subfield header ends the walk.
  if (limit_ - pos_ < kSubfieldHeaderSize) return false;
  const auto* p = reinterpret_cast<const uint8_t*>(bytes_.data()) + pos_;
  uint32_t len = decodeFixed32(p + 4);
  // Compared against the room left, not as pos_ + len, which a huge length could overflow. With 20
  // bytes left, the 8 of the header leave room for a length of 12, while 13 ends the walk.
  if (len > limit_ - pos_ - kSubfieldHeaderSize) {
    pos_ = limit_;  // the first that does not fit ends the walk
    return false;
  }
  out->id = decodeFixed16(p);
  out->data = bytes_.substr(pos_ + kSubfieldHeaderSize, len);
  pos_ += kSubfieldHeaderSize + len;
  return true;
}

// Returns false with the string untouched when the new total would reach kSubfieldLimit; the total
// has to stay below it, not equal it.
bool appendSubfield(std::string* subfields, uint16_t id, std::string_view data) {
  if (subfields->size() + kSubfieldHeaderSize + data.size() >= kSubfieldLimit) return false;
  support::putFixed16(subfields, id);
  support::putFixed16(subfields, 0);
  support::putFixed32(subfields, static_cast<uint32_t>(data.size()));
  subfields->append(data);
  return true;
}

IndexRecord decodeIndexRecord(const uint8_t* src) {
  IndexRecord r;
  r.toCrc = decodeFixed32(src);
  // Signed on purpose: 0xFFFFFFFF on disk becomes -1, which JAM uses for a number that has no
  // header.
  r.hdrOffset = static_cast<int32_t>(decodeFixed32(src + 4));
  return r;
}

void encodeIndexRecord(const IndexRecord& r, uint8_t* dst) {
  encodeFixed32(dst, r.toCrc);
  encodeFixed32(dst + 4, static_cast<uint32_t>(r.hdrOffset));
}

LastReadRecord decodeLastRead(const uint8_t* src) {
  LastReadRecord r;
  r.userCrc = decodeFixed32(src);
  r.userId = decodeFixed32(src + 4);
  r.lastRead = decodeFixed32(src + 8);
  r.highRead = decodeFixed32(src + 12);
  return r;
}

void encodeLastRead(const LastReadRecord& r, uint8_t* dst) {
  encodeFixed32(dst, r.userCrc);
  encodeFixed32(dst + 4, r.userId);
  encodeFixed32(dst + 8, r.lastRead);
  encodeFixed32(dst + 12, r.highRead);
}

// Letters are lowered before they enter the CRC, so "SYSOP" and "Sysop" give the same value. A CRC
// made without the folding would not match the stored ones.
uint32_t jamNameCrc(std::string_view name) {
  return support::crc32Folded(name, [](uint8_t b) { return support::lowerCaseChar(b); });
}

namespace {

// strToInt of the 1-based characters from..from+1, 0 when the text is shorter.
int32_t pairAt(std::string_view text, std::size_t from) {
  // `from` must be at least 1. This test also keeps substr from throwing on a short text; when
  // just one character is left, that one is converted alone.
  if (text.size() < from) return 0;
  return support::strToInt(text.substr(from - 1, 2));
}

}  // namespace

// Expects MM-DD-YY and HH:MM:SS by position; the separators are not looked at. A missing part
// counts as 0.
uint32_t jamDateFromTexts(std::string_view date, std::string_view time) {
  support::DateTimeFields f;
  int32_t year = pairAt(date, 7);
  f.month = static_cast<uint16_t>(pairAt(date, 1));
  f.day = static_cast<uint16_t>(pairAt(date, 4));
  // Two-digit years pivot at 80: "80" to "99" are 1980 to 1999, "00" to "79" are 2000 to 2079. So
  // "03-15-24" is in 2024.
  f.year = static_cast<uint16_t>(year >= 80 ? 1900 + year : 2000 + year);
  f.hour = static_cast<uint16_t>(pairAt(time, 1));
  f.minute = static_cast<uint16_t>(pairAt(time, 4));
  f.second = static_cast<uint16_t>(pairAt(time, 7));
  return static_cast<uint32_t>(support::dateTimeToUnix(f));
}

// The field is unsigned: an instant past 2038-01-19 is counted on from
// 1970, not read as a negative number of seconds (which would make it 1901).
void jamDateToTexts(uint32_t seconds, std::string* date, std::string* time) {
  int year = 0, month = 0, day = 0;
  // The day count is at most 49710 for a 32-bit field, so the cast to int32_t does not change it.
  support::julianDayToDate(
      support::dateToJulianDay(1970, 1, 1) + static_cast<int32_t>(seconds / 86400), &year, &month,
      &day);
  // For example 90061 seconds are one day and 3661 over, which gives "01-02-70" and "01:01:01".
  const uint32_t rest = seconds % 86400;
  const int hour = static_cast<int>(rest / 3600);
  const int minute = static_cast<int>(rest / 60 % 60);
  const int second = static_cast<int>(rest % 60);
  // Written digit by digit: a walk formats two texts per message, and the
  // general template formatter costs more than the rest of the header.
  // The hour has two digits as in every other format's time text: a
  // caller that compares or sorts times must not meet a blank there.
  auto two = [](char* at, int v) {
    // Holds for 0 to 99 only; a larger value would yield a character that is no digit.
    at[0] = static_cast<char>('0' + v / 10);
    at[1] = static_cast<char>('0' + v % 10);
  };
  char d[8] = {0, 0, '-', 0, 0, '-', 0, 0};
  two(d, month);
  two(d + 3, day);
  two(d + 6, year % 100);  // years since 1970 have four digits
  char t[8] = {0, 0, ':', 0, 0, ':', 0, 0};
  two(t, hour);
  two(t + 3, minute);
  two(t + 6, second);
  // The arrays have no terminating zero, so the length has to be passed.
  date->assign(d, sizeof d);
  time->assign(t, sizeof t);
}

namespace {

// True when the line starts with the keyword as a word of its own: a
// keyword that merely begins a longer one ("REPLYTO", "REPLYADDR", "PIDX")
// is another kludge and must not land in this keyword's subfield.
bool startsWithKeyword(std::string_view line, std::string_view keyword) {
  // substr shortens itself on a line smaller than the keyword, which then compares unequal. The
  // match is case-sensitive.
  if (line.substr(0, keyword.size()) != keyword) return false;
  if (line.size() == keyword.size()) return true;
  char next = line[keyword.size()];
  return next == ':' || next == ' ';
}

// `from` is the keyword's length. Leading colons go first, then blanks at both ends: "MSGID:
// 2:5020/9999 1a" from 5 gives "2:5020/9999 1a", the colon inside the address staying. A line with
// nothing after the keyword gives an empty value.
std::string valueAfter(std::string_view line, std::size_t from, std::size_t cap) {
  std::string v = line.size() > from ? std::string(line.substr(from)) : std::string();
  v = support::trimBoth(support::trimLeft(v, ':'), ' ');
  if (v.size() > cap) v.resize(cap);
  return v;
}

}  // namespace

// Accepts the line with or without its leading 0x01. `crc` only marks which header CRC belongs to
// the value; none is computed here.
KludgeSubfield kludgeToSubfield(std::string_view line) {
  if (!line.empty() && line.front() == '\x01') line.remove_prefix(1);
  KludgeSubfield k;
  k.keep = true;
  if (startsWithKeyword(line, "PID")) {
    k.id = kSfPid;
    k.data = valueAfter(line, 3, 40);
  } else if (startsWithKeyword(line, "MSGID")) {
    k.id = kSfMsgId;
    k.data = valueAfter(line, 5, 100);
    k.crc = KludgeSubfield::kMsgIdCrc;
  } else if (startsWithKeyword(line, "INTL") || startsWithKeyword(line, "TOPT") ||
             startsWithKeyword(line, "FMPT")) {
    // These are to be dropped by the caller; id and data are not set, so keep must be tested
    // first.
    k.keep = false;
  } else if (startsWithKeyword(line, "REPLY")) {
    // Taken from just after the keyword, so that "REPLY:" without a blank
    // keeps the first character of its value.
    k.id = kSfReplyId;
    k.data = valueAfter(line, 5, 100);
    k.crc = KludgeSubfield::kReplyCrc;
  } else if (startsWithKeyword(line, "PATH")) {
    k.id = kSfPath;
    k.data = valueAfter(line, 4, support::kMaxString);
  } else {
    // The whole line is stored, keyword included, because kludgePrefix adds nothing for this id.
    // "FLAGS", "TZUTC" and "Via" lines also end up here, as no branch above tests for them.
    k.id = kSfFtsKludge;
    k.data = support::trimBoth(line, ' ');
  }
  return k;
}

// An empty prefix and nullptr differ: the first means the data already is the full line, the
// second that the id has no kludge form.
const char* kludgePrefix(uint16_t id) {
  switch (id) {
    case kSfMsgId: return "MSGID: ";
    case kSfReplyId: return "REPLY: ";
    case kSfPid: return "PID: ";
    case kSfTrace: return "Via ";
    case kSfFtsKludge: return "";
    case kSfSeenBy: return "SEEN-BY: ";
    case kSfPath: return "PATH: ";
    // As every tool writes and expects them: "FLAGS DIR" has no colon.
    case kSfFlags: return "FLAGS ";
    case kSfTimeZone: return "TZUTC: ";
    default: return nullptr;
  }
}

// The limit applies to the data alone, not to the 0x01 and the prefix. Spacing is normalised, not
// restored: "MSGID:x" stored and read back becomes "MSGID: x".
std::optional<std::string> subfieldToKludge(uint16_t id, std::string_view data) {
  const char* prefix = kludgePrefix(id);
  if (prefix == nullptr) return std::nullopt;
  std::string line = "\x01";
  line += prefix;
  line.append(data.substr(0, kKludgeDataLimit));
  return line;
}

}  // namespace jam
