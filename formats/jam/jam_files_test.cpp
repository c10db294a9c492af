// The byte layouts, the name CRC, dates and the kludge mapping of JAM.
#include "formats/jam/jam_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/coding.h"

namespace jam {
namespace {

// The table pins absolute values, so a change of polynomial, start value or folding shows up; the
// pairs after it compare two results only and would still agree if both were wrong.
TEST(JamFiles, NameCrc) {
  struct Case {
    const char* name;
    uint32_t crc;
  } cases[] = {
      {"", 0xFFFFFFFF},
      {"All", 0xC4E78E22},  // as an independent dump computes it
      {"all", 0xC4E78E22},
      {"ALL", 0xC4E78E22},
  };
  for (const Case& c : cases) EXPECT_EQ(jamNameCrc(c.name), c.crc) << c.name;
  EXPECT_EQ(jamNameCrc("Sysop"), jamNameCrc("SYSOP"));
  EXPECT_EQ(jamNameCrc("Sysop"), jamNameCrc("sysop"));
  // Cyrillic letters are not folded: "Мария" and "МАРИЯ" in code page 866.
  EXPECT_NE(jamNameCrc("\x8c\xa0\xe0\xa8\xef"), jamNameCrc("\x8c\x80\x90\x88\x9f"));
  // The register of '123456789' before its inversion (the published check).
  uint32_t lower = jamNameCrc("123456789");
  // The well-known CRC-32 check value 0xCBF43926 is this number with every bit flipped: 0xCB
  // becomes 0x34 and 0x26 becomes 0xD9. An implementation that inverts at the end would return
  // that value instead.
  EXPECT_EQ(lower, 0x340BC6D9u);
}

// The rows for 01-01-80 and 12-31-79 sit on both sides of the century rule: year 80 gives the
// earliest date, 1980, and year 79 the latest, 2079. The latter, 3471292799, is above 2147483647,
// so seconds held in a signed 32-bit number would go negative.
TEST(JamFiles, DatesBothWays) {
  struct Case {
    const char* date;
    const char* time;
    uint32_t seconds;
    // Kept apart from the input texts because the way back isn't exact for short times: "14:07"
    // goes in and "14:07:00" comes out.
    const char* readDate;
    const char* readTime;
  } cases[] = {
      {"03-05-99", "09:07:06", 920624826u, "03-05-99", "09:07:06"},
      {"03-05-01", "09:07:06", 983783226u, "03-05-01", "09:07:06"},
      {"01-01-80", "00:00:00", 315532800u, "01-01-80", "00:00:00"},
      {"12-31-79", "23:59:59", 3471292799u, "12-31-79", "23:59:59"},  // 2079
      {"03-05-24", "14:07", 1709647620u, "03-05-24", "14:07:00"},     // no seconds
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.date) + " " + c.time);
    EXPECT_EQ(jamDateFromTexts(c.date, c.time), c.seconds);
    std::string date, time;
    jamDateToTexts(c.seconds, &date, &time);
    EXPECT_EQ(date, c.readDate);
    EXPECT_EQ(time, c.readTime);
  }
}

// A known keyword is stripped together with its colon and one optional space, as the two REPLY
// rows show. An unknown one, TZUTC included, is stored whole under kSfFtsKludge, losing just byte
// 1.
TEST(JamFiles, KludgeLinesToSubfields) {
  struct Case {
    // Literals whose keyword starts with F or C are split after byte 1: both letters are hex
    // digits, and "\x01" would otherwise take them into the escape.
    const char* line;
    bool keep;
    uint16_t id;
    const char* data;
    KludgeSubfield::Crc crc;
  } cases[] = {
      {"\x01MSGID: 1:2/3 12345678", true, kSfMsgId, "1:2/3 12345678", KludgeSubfield::kMsgIdCrc},
      {"\x01REPLY: 1:2/3 abcdef01", true, kSfReplyId, "1:2/3 abcdef01", KludgeSubfield::kReplyCrc},
      {"\x01REPLY:1:2/3 abcdef01", true, kSfReplyId, "1:2/3 abcdef01", KludgeSubfield::kReplyCrc},
      {"\x01PID: News 1.10", true, kSfPid, "News 1.10", KludgeSubfield::kNone},
      {"\x01PATH: 5020/1 9999", true, kSfPath, "5020/1 9999", KludgeSubfield::kNone},
      {"\x01INTL 1:2/3 1:2/4", false, 0, "", KludgeSubfield::kNone},
      {"\x01TOPT 5", false, 0, "", KludgeSubfield::kNone},
      {"\x01"
       "FMPT 7",
       false, 0, "", KludgeSubfield::kNone},
      {"\x01TZUTC: 0300", true, kSfFtsKludge, "TZUTC: 0300", KludgeSubfield::kNone},
      {"\x01"
       "CHRS: CP866 2",
       true, kSfFtsKludge, "CHRS: CP866 2", KludgeSubfield::kNone},
      // A keyword that only begins a longer one is another kludge.
      {"\x01REPLYADDR 1:2/3", true, kSfFtsKludge, "REPLYADDR 1:2/3", KludgeSubfield::kNone},
      {"\x01PIDX 1", true, kSfFtsKludge, "PIDX 1", KludgeSubfield::kNone},
      {"MSGID: 1:2/3 1", true, kSfMsgId, "1:2/3 1", KludgeSubfield::kMsgIdCrc},  // no byte 1
  };
  for (const Case& c : cases) {
    // Skipping the first character keeps byte 1 out of the failure output; the row without that
    // byte merely loses its "M" there.
    SCOPED_TRACE(c.line + 1);
    KludgeSubfield k = kludgeToSubfield(c.line);
    EXPECT_EQ(k.keep, c.keep);
    // For dropped lines the identifier, data and CRC choice are not part of what is checked, so
    // the zeros in those rows are fillers.
    if (!c.keep) continue;
    EXPECT_EQ(k.id, c.id);
    EXPECT_EQ(k.data, c.data);
    EXPECT_EQ(k.crc, c.crc);
  }
  // The caps: PID 40, MSGID and REPLY 100 characters.
  EXPECT_EQ(kludgeToSubfield("\x01PID: " + std::string(60, 'p')).data.size(), 40u);
  EXPECT_EQ(kludgeToSubfield("\x01MSGID: " + std::string(160, 'm')).data.size(), 100u);
}

// A time zone reaches the same line by two ways: as a plain kludge whose data holds the keyword,
// and as kSfTimeZone, where the prefix supplies it.
TEST(JamFiles, SubfieldsToKludgeLines) {
  struct Case {
    uint16_t id;
    const char* data;
    const char* line;  // nullptr: not a kludge
  } cases[] = {
      {kSfMsgId, "1:2/3 abcd", "\x01MSGID: 1:2/3 abcd"},
      {kSfReplyId, "1:2/3 abcd", "\x01REPLY: 1:2/3 abcd"},
      {kSfPid, "X 1", "\x01PID: X 1"},
      {kSfTrace, "2:5020/52 @2024", "\x01Via 2:5020/52 @2024"},
      {kSfFtsKludge, "TZUTC: 0300", "\x01TZUTC: 0300"},
      {kSfSeenBy, "5020/1", "\x01SEEN-BY: 5020/1"},
      {kSfPath, "5020/1", "\x01PATH: 5020/1"},
      {kSfFlags, "DIR",
       "\x01"
       "FLAGS DIR"},
      {kSfTimeZone, "0300", "\x01TZUTC: 0300"},
      {kSfSenderName, "x", nullptr},
      {kSfEnclosedFile, "x", nullptr},
      {2005, "x", nullptr},
  };
  for (const Case& c : cases) {
    auto line = subfieldToKludge(c.id, c.data);
    EXPECT_EQ(line.has_value(), c.line != nullptr) << c.id;
    // EXPECT_EQ doesn't stop the test, so both sides are tested again before either is
    // dereferenced.
    if (line && c.line) {
      EXPECT_EQ(*line, c.line);
    }
  }
  auto cut = subfieldToKludge(kSfFtsKludge, std::string(300, 'k'));
  ASSERT_TRUE(cut);
  // Byte 1 is not counted in the 240: 300 characters of data give a line of 241 bytes.
  EXPECT_EQ(cut->size(), 1u + 240u);
}

TEST(JamFiles, SubfieldLimitAndWalk) {
  std::string sub;
  // 8 + 3990 = 3998 < 4000: kept; then nothing of 8 + 0 more bytes fits
  // below 4000 without reaching it.
  EXPECT_TRUE(appendSubfield(&sub, kSfFtsKludge, std::string(3990, 'a')));
  // 3998 + 8 + 2 = 4008, past the limit; the size check below shows that a refused subfield leaves
  // the string untouched.
  EXPECT_FALSE(appendSubfield(&sub, kSfPid, "xy"));
  EXPECT_EQ(sub.size(), 3998u);
  std::string exact;
  EXPECT_FALSE(appendSubfield(&exact, kSfFtsKludge, std::string(3992, 'a')));  // would be 4000
  EXPECT_TRUE(exact.empty());

  // The walk takes subfields while they lie inside the length given, the
  // bytes at hand and the first 4000 bytes.
  std::string two;
  // Each name takes 8 + 3 = 11 bytes, 22 together. A declared length of 21, or 20 bytes at hand,
  // therefore cuts into the second subfield, and 10 cuts into the first.
  appendSubfield(&two, kSfSenderName, "Ann");
  appendSubfield(&two, kSfReceiverName, "Bob");
  struct Case {
    uint32_t declared;
    std::size_t have;
    int count;
  } cases[] = {{22, 22, 2}, {21, 22, 1}, {22, 20, 1},        {11, 22, 1},
               {10, 22, 0}, {0, 22, 0},  {0xFFFFFFFF, 22, 2}};
  for (const Case& c : cases) {
    SubfieldReader r(std::string_view(two).substr(0, c.have), c.declared);
    Subfield sf;
    int n = 0;
    while (r.next(&sf)) ++n;
    EXPECT_EQ(n, c.count) << c.declared << " " << c.have;
  }
  // A length field that points far outside ends the walk.
  std::string bad;
  appendSubfield(&bad, kSfSenderName, "Ann");
  // The length sits at offset 4, after the identifier and the high word. Taken as signed,
  // 0xFFFFFFF0 is -16, and 8 - 16 would seem to end inside the buffer, so the bounds check has to
  // hold for huge unsigned lengths.
  support::encodeFixed32(reinterpret_cast<uint8_t*>(bad.data()) + 4, 0xFFFFFFF0u);
  SubfieldReader r(bad, static_cast<uint32_t>(bad.size()));
  Subfield sf;
  EXPECT_FALSE(r.next(&sf));
}

TEST(JamFiles, RecordsRoundTripAndIndexUse) {
  struct Case {
    uint32_t crc;
    int32_t offset;
    bool inUse;
  } cases[] = {
      {0x12345678, 1024, true}, {0xFFFFFFFF, 1024, true},  // an empty recipient name has this CRC
      {0xFFFFFFFF, -1, false},                             // deleted
      {0x12345678, -1, false},  {0, 0, true},
  };
  for (const Case& c : cases) {
    IndexRecord r;
    r.toCrc = c.crc;
    r.hdrOffset = c.offset;
    uint8_t raw[kIndexRecordSize];
    encodeIndexRecord(r, raw);
    IndexRecord back = decodeIndexRecord(raw);
    EXPECT_EQ(back.toCrc, c.crc);
    EXPECT_EQ(back.hdrOffset, c.offset);
    // Use is decided on the decoded record by the offset alone, so -1 must come back negative, and
    // offset 0 still counts as in use.
    EXPECT_EQ(back.inUse(), c.inUse);
  }
  MsgHeader h;
  h.msgNum = 7;
  h.attribute = kAttrDeleted | kAttrLocal;
  // Four different bytes, stored as 04 03 02 01, so a swapped byte order can't pass unnoticed.
  h.textOffset = 0x01020304;
  h.cost = 9;
  uint8_t raw[kMsgHeaderSize];
  encodeMsgHeader(h, raw);
  // The explicit length 4 is needed because the signature ends in a zero byte, where a plain
  // literal would stop after three.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(raw), 4), std::string("JAM\0", 4));
  // Raw offsets are checked as well as the round trip, since an encoder and decoder sharing the
  // same misplaced field would still agree with each other.
  EXPECT_EQ(support::decodeFixed32(raw + 48), 7u);
  EXPECT_EQ(support::decodeFixed32(raw + 52), 0x80000001u);
  EXPECT_EQ(support::decodeFixed32(raw + 60), 0x01020304u);
  MsgHeader back = decodeMsgHeader(raw);
  // The cost is the last field, at bytes 72 to 75, so it also shows that the layout fills the 76
  // bytes.
  EXPECT_EQ(back.cost, 9u);
  EXPECT_EQ(back.msgIdCrc, kNoCrc);
}

}  // namespace
}  // namespace jam
