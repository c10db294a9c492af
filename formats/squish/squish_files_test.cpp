// The byte layouts, the recipient hash, the dates and the control
// information of Squish.
#include "formats/squish/squish_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/testing/test_util.h"

namespace squish {
namespace {

std::vector<uint8_t> peerFile(const char* ext) {
  std::string bytes =
      testutil::readFile(testutil::testData(std::string("squish-peer/TESTSQ") + ext));
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

TEST(SquishFiles, HashOfNames) {
  struct Case {
    const char* name;
    uint32_t hash;
  } cases[] = {
      {"", 0},
      // As the independent library stored them in its index.
      {"Netmail Robot", 0x7efc80f4},
      {"Sysop", 0x007b0a60},
      {"SYSOP", 0x007b0a60},
      {"All", 0x0000682c},
      {"Sergey Ivanov", 0x00cd0e66},
      {"\x8c\xa0\xe0\xa8\xef", 0x0096eb6f},  // "Мария", code page 866
  };
  for (const Case& c : cases) EXPECT_EQ(squishHash(c.name), c.hash) << c.name;
  // The intermediate value passes the top bit many times; the result never
  // has it.
  std::string longName(200, '\xff');
  for (std::size_t i = 0; i < longName.size(); ++i) longName[i] = static_cast<char>(0x80 + i % 128);
  EXPECT_EQ(squishHash(longName) & kHashRead, 0u);
  // Cyrillic letters are not folded: "Мария" and "МАРИЯ".
  EXPECT_NE(squishHash("\x8c\xa0\xe0\xa8\xef"), squishHash("\x8c\x80\x90\x88\x9f"));

  EXPECT_TRUE(hashMarksRead(0));
  EXPECT_TRUE(hashMarksRead(0x8096eb6f));
  EXPECT_FALSE(hashMarksRead(0x0096eb6f));
}

TEST(SquishFiles, PeerBaseHeaderAndFrameDecode) {
  std::vector<uint8_t> sqd = peerFile(".sqd");
  ASSERT_GE(sqd.size(), kBaseHeaderSize);
  EXPECT_EQ(baseHeaderLength(sqd.data()), 256u);
  BaseHeader h = decodeBaseHeader(sqd.data());
  EXPECT_EQ(h.numMsg, 5u);
  EXPECT_EQ(h.highMsg, 5u);
  EXPECT_EQ(h.uid, 7u);
  EXPECT_EQ(h.beginFrame, 256u);
  EXPECT_EQ(h.lastFrame, 11151u);
  EXPECT_EQ(h.freeFrame, 1442u);
  EXPECT_EQ(h.lastFreeFrame, 1442u);
  EXPECT_EQ(h.endFrame, 11473u);
  EXPECT_EQ(h.frameHeaderSize, 28u);

  // Encoding what was decoded gives the same bytes back, for every record.
  std::vector<uint8_t> again(kBaseHeaderSize);
  encodeBaseHeader(h, again.data());
  EXPECT_TRUE(std::equal(again.begin(), again.end(), sqd.begin()));

  FrameHeader f = decodeFrameHeader(sqd.data() + 1047);
  EXPECT_EQ(f.id, kFrameId);
  EXPECT_EQ(f.next, 1808u);
  EXPECT_EQ(f.prev, 626u);
  EXPECT_EQ(f.frameLength, 367u);
  EXPECT_EQ(f.msgLength, 367u);
  EXPECT_EQ(f.ctrlLength, 40u);
  EXPECT_EQ(f.frameType, kFrameMessage);
  std::vector<uint8_t> frameBytes(kFrameHeaderSize);
  encodeFrameHeader(f, frameBytes.data());
  EXPECT_TRUE(std::equal(frameBytes.begin(), frameBytes.end(), sqd.begin() + 1047));

  MsgHeader m = decodeMsgHeader(sqd.data() + 1047 + kFrameHeaderSize);
  EXPECT_EQ(m.attr, 0x00020104u);
  EXPECT_EQ(m.orig, (support::NetAddress{2, 5020, 1, 0}));
  EXPECT_EQ(m.dest, (support::NetAddress{2, 5030, 7, 0}));
  // 2024-03-07 23:59:58, date word first in the file.
  EXPECT_EQ(support::formatDosDate(m.dateWritten), "03-07-24");
  EXPECT_EQ(support::formatDosTime(m.dateWritten), "23:59:58");
  EXPECT_EQ(support::formatDosDate(m.dateArrived), "03-08-24");
  EXPECT_EQ(m.umsgid, 3u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(m.ftscDate.data())), "07 Mar 24  23:59:58");
  std::vector<uint8_t> msgBytes(kMsgHeaderSize);
  encodeMsgHeader(m, msgBytes.data());
  EXPECT_TRUE(std::equal(msgBytes.begin(), msgBytes.end(), sqd.begin() + 1047 + kFrameHeaderSize));

  // The reply-to field of message 6 lies at an odd-looking offset (174).
  MsgHeader six = decodeMsgHeader(sqd.data() + 11151 + kFrameHeaderSize);
  EXPECT_EQ(six.replyTo, 1u);
  EXPECT_EQ(six.attr, 0x00020318u);
}

TEST(SquishFiles, PeerIndexDecode) {
  std::vector<uint8_t> sqi = peerFile(".sqi");
  ASSERT_EQ(sqi.size(), 6 * kIndexRecordSize);
  const IndexRecord want[] = {
      {256, 1, 0x7efc80f4},  {626, 2, 0x007b0a60},   {1047, 3, 0x8096eb6f},
      {1808, 5, 0x0000682c}, {11151, 6, 0x00cd0e66}, {0, 0xFFFFFFFF, 0xFFFFFFFF},
  };
  for (std::size_t i = 0; i < 6; ++i) {
    IndexRecord r = decodeIndexRecord(sqi.data() + i * kIndexRecordSize);
    EXPECT_EQ(r, want[i]) << i;
    uint8_t again[kIndexRecordSize];
    encodeIndexRecord(r, again);
    EXPECT_TRUE(std::equal(again, again + kIndexRecordSize,
                           sqi.begin() + static_cast<long>(i * kIndexRecordSize)));
  }
}

TEST(SquishFiles, NewBaseHeaderLayout) {
  BaseHeader h;
  std::vector<uint8_t> raw(kBaseHeaderSize, 0xAA);
  encodeBaseHeader(h, raw.data());
  EXPECT_EQ(raw[0], 0x00);
  EXPECT_EQ(raw[1], 0x01);  // length 256
  EXPECT_EQ(raw[20], 1);    // next unique number
  EXPECT_EQ(raw[120], 0x00);
  EXPECT_EQ(raw[121], 0x01);  // end of data 256
  EXPECT_EQ(raw[130], 28);    // frame-header length
  for (std::size_t i : {104u, 108u, 112u, 116u}) EXPECT_EQ(raw[i], 0) << i;
  EXPECT_EQ(baseHeaderLength(raw.data()), 256u);
  raw[0] = raw[1] = 0;
  EXPECT_EQ(baseHeaderLength(raw.data()), 256u);  // 0 reads as 256
}

TEST(SquishFiles, DatesBothWays) {
  struct Case {
    const char* date;
    const char* time;
    const char* ftsc;
    const char* readDate;
    const char* readTime;
  } cases[] = {
      {"03-05-99", "09:07", "05 Mar 99  09:07:00", "03-05-99", "09:07:00"},
      // The stamp halves the second; the FidoNet text keeps it.
      {"03-05-24", "14:07:31", "05 Mar 24  14:07:31", "03-05-24", "14:07:30"},
      {"02-29-24", "23:58:44", "29 Feb 24  23:58:44", "02-29-24", "23:58:44"},
      {"12-31-79", "23:59", "31 Dec 79  23:59:00", "12-31-79", "23:59:00"},  // 2079
      {"01-01-80", "00:00", "01 Jan 80  00:00:00", "01-01-80", "00:00:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.date) + " " + c.time);
    support::DosDateTime d = squishDateFromTexts(c.date, c.time);
    EXPECT_EQ(squishFtscDate(c.date, c.time), c.ftsc);
    EXPECT_EQ(support::formatDosDate(d), c.readDate);
    EXPECT_EQ(support::formatDosTime(d), c.readTime);
  }
}

TEST(SquishFiles, ControlInformationAsKludgeLines) {
  struct Case {
    std::string ctrl;
    std::string lines;
  } cases[] = {
      {"", ""},
      {std::string("\x01MSGID: 2:5020/1.5 65e72a01\x01PID: TestEd 1.0\0", 44),
       "\x01MSGID: 2:5020/1.5 65e72a01\r\x01PID: TestEd 1.0\r"},
      {"\x01MSGID: 1:234/5 11223344\x01REPLY: 2:5020/52.3 a0b0c0d0",
       "\x01MSGID: 1:234/5 11223344\r\x01REPLY: 2:5020/52.3 a0b0c0d0\r"},
      // What lies after the NUL is not control information.
      {std::string("\x01"
                   "A\0\x01"
                   "B",
                   5),
       "\x01"
       "A\r"},
      // Empty kludges and a writer's own line ends.
      {"\x01\x01"
       "CHRS: CP866 2\r\n\x01",
       "\x01"
       "CHRS: CP866 2\r"},
      // Bytes before the first kludge belong to none.
      {"junk\x01"
       "X",
       "\x01"
       "X\r"},
  };
  for (const Case& c : cases) {
    std::string out = "keep";
    appendControlLines(c.ctrl, &out);
    EXPECT_EQ(out, "keep" + c.lines);
  }
}

// The kludge lines a text begins with, taken as control information; what
// would not read back as the same lines stays in the text.
TEST(SquishFiles, KludgeLinesAtTheHeadAsControlInformation) {
  using namespace std::string_literals;
  struct Case {
    std::string text;
    std::string ctrl;
    std::size_t taken;
  } cases[] = {
      {"Body\r\x01Via x\r\0"s, "", 0},
      {"\x01MSGID: 1\r\x01PID: p\r\nBody\r\0"s, "\x01MSGID: 1\x01PID: p\0"s, 19},
      {"\x01MSGID: 1\r\0"s, "\x01MSGID: 1\0"s, 10},
      {"\x01MSGID: 1\r\x01\rBody\r"s, "\x01MSGID: 1\0"s, 10},  // an empty kludge
      {"\x01MSGID: 1\r\x01TORN\0"s, "\x01MSGID: 1\0"s, 10},    // cut off by the end
      {"\x01A\x01B\rBody\r"s, "", 0},                          // two kludges on one line
  };
  for (const Case& c : cases) {
    std::string ctrl = "old";
    EXPECT_EQ(takeControlLines(c.text, &ctrl), c.taken) << c.text;
    EXPECT_EQ(ctrl, c.ctrl) << c.text;
    // A reader gets the lines back as they were written.
    std::string lines;
    appendControlLines(ctrl, &lines);
    std::string head = c.text.substr(0, c.taken);
    std::erase(head, '\n');
    EXPECT_EQ(lines, head) << c.text;
  }
}

}  // namespace
}  // namespace squish
