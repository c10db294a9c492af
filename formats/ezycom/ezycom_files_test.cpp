/*
 * Tests the Ezycom record codecs, names, offsets and date stamps on memory alone, with no files.
 * Expected values are written out as literal bytes and numbers where possible, so that an error
 * made alike in an encoder and its decoder still shows. Round trips then cover the fields whose
 * bytes are not looked at one by one. The tests share no state and can run in any order.
 */
#include "formats/ezycom/ezycom_files.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace ezycom {
namespace {

// Boards 100 and 101 lie on either side of a directory change, and 999 is the highest board that
// has file names of its own.
TEST(EzycomFiles, BoardNames) {
  struct Case {
    int board;
    const char* dir;
    const char* header;
    const char* text;
  };
  const Case cases[] = {
      {1, "AREA1", "MSGH001.BBS", "MSGT001.BBS"},    {7, "AREA1", "MSGH007.BBS", "MSGT007.BBS"},
      {100, "AREA1", "MSGH100.BBS", "MSGT100.BBS"},  {101, "AREA2", "MSGH101.BBS", "MSGT101.BBS"},
      {999, "AREA10", "MSGH999.BBS", "MSGT999.BBS"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.board);
    EXPECT_EQ(boardDirectoryName(c.board), c.dir);
    EXPECT_EQ(headerFileName(c.board), c.header);
    EXPECT_EQ(textFileName(c.board), c.text);
  }
}

// The offsets of the record written down from the layout, not from the codec.
TEST(EzycomFiles, HeaderFieldsLieWhereTheLayoutSays) {
  // The numbers are built from differing bytes, so a swapped byte order or a field written at a
  // neighbour's offset changes what is found below.
  MsgHeader h;
  h.replyTo = 0x0102;
  h.firstReply = 0x0304;
  h.textStart = 0x05060708;
  h.textLength = 0x090A0B0C;
  h.dest = {2, 5020, 1, 5};
  h.orig = {2, 5030, 2, 3};
  h.cost = 0x1122;
  h.msgAttr = 0x4A;
  h.netAttr = 0x08;
  h.extAttr = 0x33;
  h.written = 0xA1B2C3D4;
  h.received = 0x01020304;
  h.to = "Dave";
  h.from = "Carol";
  h.subject = "Hi";
  uint8_t rec[kHeaderSize];
  // The record is filled with a value other than 0 first; otherwise the checks for cleared bytes
  // could pass although the encoder had left them alone.
  std::memset(rec, 0xEE, sizeof rec);
  encodeMsgHeader(h, rec);

  // The low byte comes first: 0x0102 is stored as 02 01, so byte 0 is 0x02, and byte 3 is the high
  // byte of 0x0304.
  EXPECT_EQ(rec[0], 0x02);
  EXPECT_EQ(rec[3], 0x03);
  EXPECT_EQ(rec[4], 0x08);
  EXPECT_EQ(rec[8], 0x0C);
  EXPECT_EQ(rec[12], 2);            // dest zone
  EXPECT_EQ(rec[18], 5);            // dest point
  // An address takes four 16-bit words, so the origin at 20 has its net at 22 and its point at 26.
  // The low byte of 5030 (0x13A6) is 0xA6.
  EXPECT_EQ(rec[22], 5030 & 0xFF);  // orig net
  EXPECT_EQ(rec[26], 3);            // orig point
  EXPECT_EQ(rec[28], 0x22);
  EXPECT_EQ(rec[30], 0x4A);
  EXPECT_EQ(rec[31], 0x08);
  EXPECT_EQ(rec[32], 0x33);
  EXPECT_EQ(rec[33], 0xD4);
  EXPECT_EQ(rec[37], 0x04);
  EXPECT_EQ(std::memcmp(rec + 41,
                        "\x04"
                        "Dave",
                        5),
            0);
  EXPECT_EQ(rec[46], 0);  // the rest of the field is cleared
  EXPECT_EQ(std::memcmp(rec + 77,
                        "\x05"
                        "Carol",
                        6),
            0);
  EXPECT_EQ(std::memcmp(rec + 113,
                        "\x02"
                        "Hi",
                        3),
            0);
  // This is the last byte of the subject field and of the record, so the clearing has to reach the
  // very end.
  EXPECT_EQ(rec[185], 0);

  MsgHeader back;
  decodeMsgHeader(rec, &back);
  EXPECT_EQ(back.replyTo, h.replyTo);
  EXPECT_EQ(back.firstReply, h.firstReply);
  EXPECT_EQ(back.textStart, h.textStart);
  EXPECT_EQ(back.textLength, h.textLength);
  EXPECT_EQ(back.dest, h.dest);
  EXPECT_EQ(back.orig, h.orig);
  EXPECT_EQ(back.cost, h.cost);
  EXPECT_EQ(back.msgAttr, h.msgAttr);
  EXPECT_EQ(back.netAttr, h.netAttr);
  EXPECT_EQ(back.extAttr, h.extAttr);
  EXPECT_EQ(back.written, h.written);
  EXPECT_EQ(back.received, h.received);
  EXPECT_EQ(back.to, h.to);
  EXPECT_EQ(back.from, h.from);
  EXPECT_EQ(back.subject, h.subject);
}

// Covers both directions: the encoder cuts texts that are too long, and the decoder limits a
// length byte that claims more than its field holds.
TEST(EzycomFiles, LongNamesAreCutAndDamagedLengthsStayInTheirField) {
  MsgHeader h;
  h.to = std::string(50, 't');
  h.from = std::string(50, 'f');
  h.subject = std::string(100, 's');
  uint8_t rec[kHeaderSize];
  encodeMsgHeader(h, rec);
  MsgHeader back;
  decodeMsgHeader(rec, &back);
  EXPECT_EQ(back.to, std::string(35, 't'));
  EXPECT_EQ(back.from, std::string(35, 'f'));
  EXPECT_EQ(back.subject, std::string(72, 's'));

  // Taken at its word, a length of 255 from byte 42 would run to byte 297, far beyond the 186 of
  // the record.
  rec[41] = 255;  // a length byte beyond the field
  rec[113] = 200;
  decodeMsgHeader(rec, &back);
  EXPECT_EQ(back.to.size(), kToCapacity);
  EXPECT_EQ(back.subject.size(), kSubjectCapacity);
}

// Three versions of one header are merged: as first read, as the file holds it now, and as we
// changed it.
TEST(EzycomFiles, MergeKeepsWhatAnotherProgramChanged) {
  MsgHeader asRead;
  asRead.msgAttr = kMsgLocal;
  asRead.subject = "old";
  MsgHeader current = asRead;  // meanwhile another program:
  current.msgAttr |= kMsgPrivate;
  current.firstReply = 7;
  MsgHeader ours = asRead;  // and we:
  ours.msgAttr |= kMsgReceived;
  ours.subject = "new";
  MsgHeader m = mergeHeaderChanges(current, asRead, ours);
  // Bits are merged one by one: the file's 0x48 and our 0x50, against 0x40 as read, give 0x58.
  EXPECT_EQ(m.msgAttr, kMsgLocal | kMsgPrivate | kMsgReceived);
  // We left firstReply at the 0 that was read, so the 7 from the file stays.
  EXPECT_EQ(m.firstReply, 7);
  EXPECT_EQ(m.subject, "new");
  // A bit we cleared goes, whatever the file holds.
  ours = asRead;
  ours.msgAttr = 0;
  // Our change is the cleared 0x40 alone, so the file's 0x48 becomes 0x08.
  EXPECT_EQ(mergeHeaderChanges(current, asRead, ours).msgAttr, kMsgPrivate);
}

TEST(EzycomFiles, FastRecordAndNameCrc) {
  // CRCs of the upper-cased names as the peer stored them.
  EXPECT_EQ(ezycomNameCrc("Sysop"), 0x821b6f06u);
  EXPECT_EQ(ezycomNameCrc("SYSOP"), 0x821b6f06u);
  EXPECT_EQ(ezycomNameCrc("All"), 0x5240cca8u);
  EXPECT_EQ(ezycomNameCrc(""), 0xFFFFFFFFu);
  // Cyrillic letters are not folded: "я" and "Я" differ.
  EXPECT_NE(ezycomNameCrc("\xEF"), ezycomNameCrc("\x9F"));

  FastRecord r{ezycomNameCrc("Sysop"), 3, 9};
  uint8_t rec[kFastRecordSize];
  encodeFastRecord(r, rec);
  // The bytes are the CRC 0x821b6f06 with its low byte first, then board 3 and message 9 as 16-bit
  // words.
  EXPECT_EQ(std::memcmp(rec, "\x06\x6f\x1b\x82\x03\x00\x09\x00", 8), 0);
  FastRecord back = decodeFastRecord(rec);
  EXPECT_EQ(back.nameCrc, r.nameCrc);
  EXPECT_EQ(back.board, 3);
  EXPECT_EQ(back.number, 9);
}

// The cases stand at the group borders: board 16 ends the first group at 32, and board 17 starts
// at 36 because the second group's leading word takes 34. User 2 starts at 2 * 2176 = 4352, and
// board 1024 has the last word of a record, at 2174.
TEST(EzycomFiles, TableOffsets) {
  EXPECT_EQ(exportFlagOffset(5), 4);
  EXPECT_EQ(countOffset(105), 208);
  struct Case {
    int board;
    int32_t user;
    int64_t offset;
  };
  const Case cases[] = {
      {1, 0, 2},     {5, 0, 10},        {16, 0, 32},     {17, 0, 36},
      {105, 0, 222}, {5, 2, 4352 + 10}, {1024, 0, 2174},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lastReadOffset(c.board, c.user, kLastReadRecordSize), c.offset) << c.board;
  }
  EXPECT_EQ(kLastReadRecordSize, 2176u);
}

// The years 79 and 80 test both sides of the century rule. The stamps are unpacked again, so the
// comparison is by field and not by packed value.
TEST(EzycomFiles, StampFromTexts) {
  struct Case {
    const char* date;
    const char* time;
    support::DateTimeFields want;
  };
  const Case cases[] = {
      {"03-05-99", "14:07", {1999, 3, 5, 14, 7, 0}},
      {"03-05-05", "14:07", {2005, 3, 5, 14, 7, 0}},
      {"01-01-80", "00:00", {1980, 1, 1, 0, 0, 0}},
      {"12-31-79", "23:59", {2079, 12, 31, 23, 59, 0}},
      {"07 04 26", "09 30", {2026, 7, 4, 9, 30, 0}},  // separators are not looked at
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.date);
    EXPECT_EQ(support::unpackDosDateTime(stampFromTexts(c.date, c.time)), c.want);
  }
}

}  // namespace
}  // namespace ezycom
