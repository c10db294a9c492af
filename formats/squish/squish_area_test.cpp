// SquishArea on bases it creates: writing, reading back (also through the
// independent reader of squish_test_reader.h), navigation, search, deleting
// and frame reuse, the purge, last-read numbers, the base lock and
// concurrent writers.
#include "formats/squish/squish_area.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "formats/squish/squish_test_reader.h"
#include "tests/testing/forwarding_env.h"
#include "tests/testing/other_programs.h"
#include "tests/testing/test_util.h"

namespace squish {
namespace {

namespace fs = std::filesystem;
using testutil::TempDir;

// Each test gets a directory of its own and so starts without a base. The helpers write and read
// through SquishArea, while checked() parses the files with the independent reader, so that a
// mistake made alike in writing and reading still shows.
class SquishAreaTest : public ::testing::Test {
 protected:
  // Tossers name bases after their echo tags: the dots stay in the name.
  std::string base() const { return (dir_.path() / "echo" / "ru.linux").string(); }

  // A failed ASSERT returns from this helper only; the test that called it goes on, perhaps with a
  // base that is not open.
  void openNew(SquishArea& area, uint16_t maxMsgs = 0) {
    area.setLocation(base());
    ASSERT_FALSE(area.baseExists());
    ASSERT_EQ(area.createBase(maxMsgs, 0), 0);
    ASSERT_EQ(area.openBase(), 0);
  }
  // Opens the base from its files, with nothing carried over in memory from the area that wrote
  // them, which may still be open.
  void reopen(SquishArea& area) {
    area.setLocation(base());
    ASSERT_EQ(area.openBase(), 0);
  }

  // Writes one whole message and gives back the status of writeMessage. The text goes in as given:
  // a caller that wants a finished line ends it with a CR itself.
  static int16_t post(SquishArea& area, const std::string& to, const std::string& text,
                      const std::string& subject = "Subject") {
    area.startMessage();
    area.setFromName("Writer");
    area.setToName(to);
    area.setSubject(subject);
    area.setDateText("03-05-99");
    area.setTimeText("09:07");
    area.writeText(text);
    return area.writeMessage();
  }

  static std::vector<int32_t> walk(SquishArea& area) {
    std::vector<int32_t> numbers;
    // Steps by place and collects the unique numbers. The cap of 100000 ends the walk if stepping
    // should ever fail to reach the end.
    for (area.seekFrom(1); area.msgFound() && numbers.size() < 100000; area.seekNext()) {
      numbers.push_back(area.getMsgNumber());
    }
    return numbers;
  }

  // Expects the seek to be done already. A text that ends in a CR yields one more, empty line, as
  // its NUL is still to come: "short" and a CR give "short" and "". A text without the last CR
  // gives no such extra line.
  static std::vector<std::string> lines(SquishArea& area) {
    std::vector<std::string> out;
    area.readHeader();
    area.rewindText();
    while (!area.textEnded() && out.size() < 10000) out.emplace_back(area.readLine(79));
    return out;
  }

  // Each inconsistency found is added as a failure without stopping the test, and the parsed base
  // is returned for checks of frames and links that the area itself does not show.
  check::Base checked() {
    check::Base b;
    std::vector<std::string> problems = check::checkBase(base(), &b);
    for (const std::string& p : problems) ADD_FAILURE() << p;
    return b;
  }

  TempDir dir_;
};

// A new base is a 256-byte header, an empty index and a last-read file. Its uid starts at 1, the
// number the first message will get, which is why the highest number reads as 0.
TEST_F(SquishAreaTest, NewBaseIsEmpty) {
  SquishArea area;
  openNew(area);
  EXPECT_EQ(area.getMsgCount(), 0);
  EXPECT_EQ(area.getHighestNumber(), 0);
  area.seekFrom(1);
  EXPECT_FALSE(area.msgFound());
  // No current place is reported as -1, not as 0.
  EXPECT_EQ(area.getMsgNumber(), -1);
  EXPECT_EQ(area.seekLast(), 0);
  EXPECT_FALSE(area.msgFound());

  // Lower-case names, as the tossers of this platform write them.
  EXPECT_TRUE(fs::exists(base() + ".sqd"));
  EXPECT_TRUE(fs::exists(base() + ".sqi"));
  EXPECT_TRUE(fs::exists(base() + ".sql"));
  EXPECT_EQ(fs::file_size(base() + ".sqi"), 0u);
  std::string sqd = testutil::readFile(base() + ".sqd");
  ASSERT_EQ(sqd.size(), 256u);
  check::Base b = checked();
  EXPECT_EQ(b.uid, 1u);
  // The data ends right behind the base header, so the first frame will start at 256.
  EXPECT_EQ(b.endFrame, 256u);
  EXPECT_EQ(b.beginFrame, 0u);
  EXPECT_EQ(b.lastFrame, 0u);
  EXPECT_EQ(b.freeFrame, 0u);
  // The base header states the size of a frame header, 28 bytes, which the offsets in the tests
  // below count on.
  EXPECT_EQ(sqd[130], 28);
  // The path is stored from offset 24 and at most 77 bytes of it are compared, because the
  // temporary directory can make it longer.
  EXPECT_EQ(sqd.substr(24, base().size() < 77 ? base().size() : 77), base().substr(0, 77));
  // A second createBase leaves the base as it is.
  SquishArea other;
  other.setLocation(base());
  EXPECT_EQ(other.createBase(0, 0), 0);
  EXPECT_EQ(testutil::readFile(base() + ".sqd"), sqd);
  // The area that has the base open refuses outright, while the closed one above reports success
  // and leaves the file alone.
  EXPECT_EQ(area.createBase(0, 0), kStatusDataFileOpen);
}

// The texts differ in length, so that an offset worked out from the wrong message would break the
// chain of expected offsets.
TEST_F(SquishAreaTest, ThreeMessagesChainedInOrder) {
  SquishArea area;
  openNew(area);
  const std::string texts[3] = {"one\r", "second text\r", "third, and the longest text\r"};
  for (const std::string& t : texts) ASSERT_EQ(post(area, "All", t), 0);
  // A written message becomes the current one, with its number and its place both set.
  EXPECT_EQ(area.getMsgNumber(), 3);
  EXPECT_EQ(area.getSequenceNumber(), 3);
  EXPECT_EQ(area.getHighestNumber(), 3);
  EXPECT_EQ(area.getMsgCount(), 3);

  check::Base b = checked();
  ASSERT_EQ(b.messages.size(), 3u);
  uint32_t at = 256;
  for (std::size_t i = 0; i < 3; ++i) {
    const check::Message& m = b.messages[i];
    EXPECT_EQ(m.uid, i + 1);
    EXPECT_EQ(m.frame.offset, at);
    EXPECT_EQ(m.frame.ctrlLength, 0u);
    // The length counts the 238-byte message header, the text and its NUL: "one" with its CR gives
    // 238 + 4 + 1 = 243.
    EXPECT_EQ(m.frame.msgLength, 238 + texts[i].size() + 1);
    // A frame made at the end of the data is exactly as long as its message; a reused frame can be
    // longer.
    EXPECT_EQ(m.frame.frameLength, m.frame.msgLength);
    EXPECT_EQ(m.text, texts[i] + std::string(1, '\0'));  // ended by one NUL
    // The next frame follows directly: 256 + 28 + 243 = 527 for the second message.
    at += 28 + m.frame.frameLength;
  }
  EXPECT_EQ(b.endFrame, at);
  // A link of 0 ends the chain in either direction.
  EXPECT_EQ(b.messages[0].frame.prev, 0u);
  EXPECT_EQ(b.messages[2].frame.next, 0u);

  SquishArea again;
  reopen(again);
  EXPECT_EQ(walk(again), (std::vector<int32_t>{1, 2, 3}));
  again.seekFrom(2);
  EXPECT_EQ(lines(again), (std::vector<std::string>{"second text", ""}));
  again.seekPrev();
  EXPECT_EQ(again.getMsgNumber(), 1);
  again.seekPrev();
  EXPECT_FALSE(again.msgFound());
  EXPECT_EQ(again.seekLast(), 3);
  // Number 4 does not exist, so the place becomes 4, one past the last, and a step back from there
  // reaches message 3.
  again.seekFrom(4);
  EXPECT_FALSE(again.msgFound());
  again.seekPrev();
  EXPECT_EQ(again.getMsgNumber(), 3);
}

// The fields are read back by a second area, so that no answer can come from the memory of the
// writer.
TEST_F(SquishAreaTest, EveryHeaderFieldRoundTrips) {
  SquishArea area;
  openNew(area);
  area.startMessage();
  area.setFromName(std::string(40, 'F'));  // 35 bytes and a NUL are kept
  area.setToName("\x8c\xa0\xe0\xa8\xef");
  area.setSubject(std::string(80, 's'));  // 71 bytes are kept
  area.setOrigAddress({2, 5020, 1, 5});
  area.setDestAddress({1, 234, 5, 7});
  area.setDateText("03-05-99");
  area.setTimeText("09:07:31");
  area.setReplyTo(17);
  area.setFirstReply(19);
  area.setPrivate(true);
  area.setCrash(true);
  area.setKillSent(true);
  area.setLocal(true);
  area.setFileRequest(true);
  area.setReceiptRequest(true);
  area.setIsReceipt(true);
  area.setAuditRequest(true);
  // The flag is stored the other way round: no export pending means that the scanned bit is set.
  area.setExportPending(false);
  area.writeLine("\x01MSGID: 2:5020/1.5 1234abcd");
  area.writeLine("Body");
  ASSERT_EQ(area.writeMessage(), 0);

  SquishArea again;
  reopen(again);
  again.seekFrom(1);
  again.readHeader();
  EXPECT_EQ(again.getFromName(), std::string(35, 'F'));
  EXPECT_EQ(again.getToName(), "\x8c\xa0\xe0\xa8\xef");
  EXPECT_EQ(again.getSubject(), std::string(71, 's'));
  NetAddress a;
  again.getOrigAddress(a);
  EXPECT_EQ(a, (NetAddress{2, 5020, 1, 5}));
  again.getDestAddress(a);
  EXPECT_EQ(a, (NetAddress{1, 234, 5, 7}));
  EXPECT_EQ(again.getDateText(), "03-05-99");
  // The packed time counts in steps of two seconds, so 31 is kept as 15 and reads back as 30.
  EXPECT_EQ(again.getTimeText(), "09:07:30");
  EXPECT_EQ(again.getReplyTo(), 17);
  EXPECT_EQ(again.getFirstReply(), 19);
  EXPECT_TRUE(again.isPrivate() && again.isCrash() && again.isKillSent() && again.isLocal());
  EXPECT_TRUE(again.isFileRequest() && again.isReceiptRequest() && again.isReceipt());
  EXPECT_TRUE(again.isAuditRequest());
  EXPECT_FALSE(again.isSent() || again.isFileAttached() || again.isReceived() || again.isDeleted());
  EXPECT_FALSE(again.isExportPending());
  EXPECT_EQ(lines(again), (std::vector<std::string>{"\x01MSGID: 2:5020/1.5 1234abcd", "Body", ""}));

  std::string sqd = testutil::readFile(base() + ".sqd");
  // The message header starts behind the base header and one frame header, at 284.
  const std::size_t h = 256 + 28;
  // The header also holds the date as text in its last 20 bytes, 218 to 237, and there the odd
  // second survives.
  EXPECT_EQ(sqd.substr(h + 218, 20), std::string("05 Mar 99  09:07:31") + '\0');
  // The sender's name starts 4 bytes in, behind the attributes. Its 36th byte has to stay NUL
  // although 40 bytes were given.
  EXPECT_EQ(sqd[h + 4 + 35], '\0');
  // The attributes are stored low byte first, so this bit is the lowest one of the third byte.
  EXPECT_EQ(static_cast<uint8_t>(sqd[h + 2]), 0x01);  // scanned bit 0x00010000

  // The export mark both ways on a stored message.
  again.setExportPending(true);
  EXPECT_TRUE(again.isExportPending());
  // The setter changed only the header in memory; the file keeps the old bit until this call.
  again.rewriteHeader();
  EXPECT_EQ(again.lastChangeStatus(), 0);
  EXPECT_EQ(testutil::readFile(base() + ".sqd")[h + 2], 0);
}

// The other Squish programs keep the kludges at the head of a message in
// the frame's control information and look for MSGID and REPLY there;
// readers here get them back as the lines they were.
TEST_F(SquishAreaTest, KludgesAtTheHeadGoIntoTheControlInformation) {
  // Kludges come through both writeLine and writeKludge here, since either way must end in the
  // same place.
  SquishArea area;
  openNew(area);
  area.startMessage();
  area.setToName("Sysop");
  area.writeLine("\x01INTL 2:5020/52 2:5020/1");
  area.writeKludge("\x01MSGID: 2:5020/1 1234abcd");
  area.writeLine("\x01PID: news 1.0");
  area.writeLine("Body");
  area.writeLine("\x01Via 2:5020/1");  // a kludge after the text stays there
  ASSERT_EQ(area.writeMessage(), 0);

  const std::string sqd = testutil::readFile(base() + ".sqd");
  // In the control information the kludges stand without CRs, each set off by the 0x01 byte it
  // begins with.
  const std::string ctrl =
      "\x01INTL 2:5020/52 2:5020/1\x01MSGID: 2:5020/1 1234abcd\x01PID: news 1.0";
  const std::string text = "Body\r\x01Via 2:5020/1\r";
  const FrameHeader f = decodeFrameHeader(reinterpret_cast<const uint8_t*>(sqd.data()) + 256);
  // The extra byte is the NUL that closes the control information.
  EXPECT_EQ(f.ctrlLength, ctrl.size() + 1);
  // The message length covers all three parts: the header, the control information with its NUL
  // and the text with its own.
  EXPECT_EQ(f.msgLength, kMsgHeaderSize + ctrl.size() + 1 + text.size() + 1);
  // The comparison runs to the end of the file, so it also shows that nothing is written behind
  // the only frame.
  EXPECT_EQ(sqd.substr(256 + kFrameHeaderSize + kMsgHeaderSize), ctrl + '\0' + text + '\0');

  SquishArea again;
  reopen(again);
  again.seekFrom(1);
  EXPECT_EQ(lines(again),
            (std::vector<std::string>{"\x01INTL 2:5020/52 2:5020/1", "\x01MSGID: 2:5020/1 1234abcd",
                                      "\x01PID: news 1.0", "Body", "\x01Via 2:5020/1", ""}));
  checked();
}

// The middle one of three messages is deleted, the case in which both neighbours need a new link.
TEST_F(SquishAreaTest, DeleteLinksNeighboursAndFreesTheFrame) {
  SquishArea area;
  openNew(area);
  for (const char* t : {"first\r", "the second one\r", "third\r"}) {
    ASSERT_EQ(post(area, "All", t), 0);
  }
  // Deleting moves no frame, so the offsets noted here still hold afterwards and serve to check
  // the links.
  check::Base before = checked();
  area.seekFrom(2);
  area.deleteMessage();
  EXPECT_EQ(area.lastChangeStatus(), 0);

  check::Base b = checked();
  ASSERT_EQ(b.messages.size(), 2u);
  EXPECT_EQ(b.messages[0].uid, 1u);
  EXPECT_EQ(b.messages[1].uid, 3u);
  EXPECT_EQ(b.messages[0].frame.next, before.messages[2].frame.offset);
  EXPECT_EQ(b.messages[1].frame.prev, before.messages[0].frame.offset);
  ASSERT_EQ(b.freeFrames.size(), 1u);
  const check::Frame& freed = b.freeFrames[0];
  EXPECT_EQ(freed.offset, before.messages[1].frame.offset);
  // Type 1 marks a free frame. It is alone in the free chain, so both of its links are 0.
  EXPECT_EQ(freed.type, 1);
  EXPECT_EQ(freed.next, 0u);
  EXPECT_EQ(freed.prev, 0u);
  // The index shrinks by one 12-byte record, and the record of message 3 moves into the gap.
  EXPECT_EQ(b.indexSize, 2 * 12u);
  EXPECT_EQ(b.numMsg, 2u);
  // The uid does not step back, so number 2 is not given out a second time.
  EXPECT_EQ(b.uid, 4u);

  SquishArea again;
  reopen(again);
  EXPECT_EQ(walk(again), (std::vector<int32_t>{1, 3}));
}

// A free frame is taken only when it is strictly longer than the message. Both sides of that limit
// are tried.
TEST_F(SquishAreaTest, FreedFrameReusedOnlyByAShorterMessage) {
  SquishArea area;
  openNew(area);
  const std::string middle(100, 'm');
  for (const std::string& t : {std::string("a\r"), middle, std::string("c\r")}) {
    ASSERT_EQ(post(area, "All", t), 0);
  }
  area.seekFrom(2);
  area.deleteMessage();
  const check::Base freed = checked();
  // The text has 100 bytes and a NUL, which makes the frame 339 bytes long.
  const uint32_t frameLength = freed.freeFrames.at(0).frameLength;  // 238 + 101

  // A message that needs exactly the frame's length does not take it.
  ASSERT_EQ(post(area, "All", std::string(frameLength - 238 - 1, 'e')), 0);
  check::Base b = checked();
  // The message above has 339 - 238 - 1 = 100 bytes of text and so needs exactly 339; the free
  // frame stays free and the end of data grows.
  EXPECT_EQ(b.freeFrames.size(), 1u);
  EXPECT_GT(b.endFrame, freed.endFrame);

  // A shorter one does, and the end of data stays.
  ASSERT_EQ(post(area, "Sysop", "short\r"), 0);
  check::Base c = checked();
  EXPECT_TRUE(c.freeFrames.empty());
  EXPECT_EQ(c.freeFrame, 0u);
  EXPECT_EQ(c.lastFreeFrame, 0u);
  EXPECT_EQ(c.endFrame, b.endFrame);
  ASSERT_EQ(c.messages.size(), 4u);
  EXPECT_EQ(c.messages[3].frame.offset, freed.freeFrames[0].offset);
  // The reused frame keeps its full 339 bytes though the message fills only 238 + 7 = 245.
  // Shortening it would leave a stretch of the file that belongs to no frame.
  EXPECT_EQ(c.messages[3].frame.frameLength, frameLength);
  EXPECT_EQ(c.messages[3].frame.msgLength, 238 + 7u);
  EXPECT_EQ(c.messages[3].uid, 5u);
  SquishArea again;
  reopen(again);
  // Message 5 now lies ahead of message 3 in the data file, yet the walk follows the index and
  // stays in the order of the numbers.
  EXPECT_EQ(walk(again), (std::vector<int32_t>{1, 3, 4, 5}));
  again.seekFrom(5);
  EXPECT_EQ(lines(again), (std::vector<std::string>{"short", ""}));
}

// With a maximum of 2 the third write pushes out the oldest message, whose frame goes to the free
// chain.
TEST_F(SquishAreaTest, PurgeKeepsTheNewestBeyondTheMaximum) {
  SquishArea area;
  openNew(area, 2);
  for (const char* t : {"1\r", "2\r", "3\r"}) ASSERT_EQ(post(area, "All", t), 0);
  EXPECT_EQ(walk(area), (std::vector<int32_t>{2, 3}));
  check::Base b = checked();
  EXPECT_EQ(b.maxMsg, 2u);
  EXPECT_EQ(b.numMsg, 2u);
  EXPECT_EQ(b.freeFrames.size(), 1u);
}

TEST_F(SquishAreaTest, TextsAreNeitherCutNorShownWithTheirNul) {
  SquishArea area;
  openNew(area);
  ASSERT_EQ(post(area, "All", "no CR at the end"), 0);
  std::string big;
  for (int i = 0; i < 2000; ++i) {
    big += "Line " + std::to_string(i) + " of a text far above any buffer\r";
  }
  // Guards the test itself: the text must be longer than 65535 bytes, or a length cut to 16 bits
  // would go unnoticed.
  ASSERT_GT(big.size(), 70000u);
  ASSERT_EQ(post(area, "All", big), 0);

  SquishArea again;
  reopen(again);
  again.seekFrom(1);
  EXPECT_EQ(lines(again), (std::vector<std::string>{"no CR at the end"}));
  again.seekNext();
  std::vector<std::string> got = lines(again);
  // 2000 lines and the empty one behind the last CR.
  ASSERT_EQ(got.size(), 2001u);
  EXPECT_EQ(got[1999], "Line 1999 of a text far above any buffer");
  check::Base b = checked();
  EXPECT_EQ(b.messages[1].text, big + std::string(1, '\0'));
}

// Messages 2 and 4 go to one name and 3 to the other, so the hits must come in index order and not
// grouped by name.
TEST_F(SquishAreaTest, SearchByHashSkipsReadMessages) {
  SquishArea area;
  openNew(area);
  ASSERT_EQ(post(area, "All", "x\r"), 0);
  ASSERT_EQ(post(area, "Sysop", "to the sysop\r"), 0);
  ASSERT_EQ(post(area, "Robot", "to the robot\r"), 0);
  ASSERT_EQ(post(area, "Sysop", "again\r"), 0);

  SquishArea again;
  reopen(again);
  again.findFirstTo("SYSOP", "ROBOT");
  ASSERT_TRUE(again.searchFound());
  EXPECT_EQ(again.getMsgNumber(), 2);
  // The search has loaded the header already; no readHeader is needed before the getters.
  EXPECT_EQ(again.getToName(), "Sysop");
  again.setReceived(true);
  again.rewriteHeader();
  EXPECT_EQ(again.lastChangeStatus(), 0);
  // Marking a message as received and rewriting it also sets its index hash to 0, which no longer
  // matches the name.
  EXPECT_EQ(checked().messages[1].hash, 0u);
  again.findNextTo();
  ASSERT_TRUE(again.searchFound());
  EXPECT_EQ(again.getMsgNumber(), 3);
  again.findNextTo();
  EXPECT_EQ(again.getMsgNumber(), 4);
  again.findNextTo();
  EXPECT_FALSE(again.searchFound());

  // The read one is passed over by its hash alone; another program's mark
  // (the top bit) counts the same.
  std::string sqi = testutil::readFile(base() + ".sqi");
  // The record of message 4 starts at byte 36 and its hash fills the last four bytes, low byte
  // first, so byte 47 holds the top bit.
  sqi[3 * 12 + 11] = static_cast<char>(sqi[3 * 12 + 11] | 0x80);
  testutil::writeFile(base() + ".sqi", sqi);
  SquishArea third;
  reopen(third);
  third.findFirstTo("sysop", "nobody");
  // Message 2 is out with its hash of 0 and message 4 with the top bit set, so no message to this
  // name is left to find.
  EXPECT_FALSE(third.searchFound());
}

// Each user has four bytes at user * 4. Setting user 3 writes bytes 12 to 15, and the users before
// it are filled with zeros.
TEST_F(SquishAreaTest, LastReadNumbersGrowTheFile) {
  SquishArea area;
  openNew(area);
  EXPECT_EQ(area.getLastRead(3), 0);
  area.setLastRead(3, 42);
  std::string sql = testutil::readFile(base() + ".sql");
  // The length is given because the literal contains NUL bytes; 0x2a is 42, stored low byte first.
  EXPECT_EQ(sql, std::string("\0\0\0\0\0\0\0\0\0\0\0\0\x2a\0\0\0", 16));
  EXPECT_EQ(area.getLastRead(3), 42);
  EXPECT_EQ(area.getLastRead(2), 0);
  // User 4 lies past the end of the file and reads as 0, just like user 2, whose number was never
  // set.
  EXPECT_EQ(area.getLastRead(4), 0);
  area.setLastRead(0, 7);
  EXPECT_EQ(area.getLastRead(0), 7);
  // User 0 lies inside the file, so setting its number does not make the file grow.
  EXPECT_EQ(fs::file_size(base() + ".sql"), 16u);
}

TEST_F(SquishAreaTest, SixThousandMessagesSurviveWritesDeletesAndReopen) {
  SquishArea area;
  openNew(area);
  for (int i = 0; i < 6000; ++i) {
    ASSERT_EQ(post(area, i % 3 ? "All" : "Sysop", "text " + std::to_string(i) + "\r"), 0);
  }
  // Two messages are deleted and two written, which brings the count back to 6000 while the
  // numbers go on to 6002.
  area.seekFrom(100);
  area.deleteMessage();
  area.seekFrom(5000);
  area.deleteMessage();
  for (int i = 0; i < 2; ++i) ASSERT_EQ(post(area, "All", "x\r"), 0);
  check::Base b = checked();
  EXPECT_EQ(b.numMsg, 6000u);
  EXPECT_EQ(b.messages.size(), 6000u);

  SquishArea again;
  reopen(again);
  std::vector<int32_t> numbers = walk(again);
  ASSERT_EQ(numbers.size(), 6000u);
  EXPECT_EQ(numbers.front(), 1);
  EXPECT_EQ(numbers.back(), 6002);
  EXPECT_EQ(again.getMsgCount(), 6000);
  again.seekFrom(5999);
  // Two numbers below 5999 are gone, 100 and 5000, so its place is 5999 - 2 = 5997.
  EXPECT_EQ(again.getSequenceNumber(), 5997);
}

TEST_F(SquishAreaTest, LocationsKeptWhole) {
  // Only the three Squish extensions are dropped, in either case. Other dots belong to the name,
  // as in an echo tag.
  struct Case {
    std::string given;
    std::string kept;
  } cases[] = {
      {"/a.b/ru.linux", "/a.b/ru.linux"}, {"/x/ru.linux.SQD", "/x/ru.linux"},
      {"/x/base.sqi", "/x/base"},         {"/x/base.sql", "/x/base"},
      {"/x/base.txt", "/x/base.txt"},
  };
  for (const Case& c : cases) {
    SquishArea area;
    area.setLocation(c.given);
    EXPECT_EQ(area.basePath(), c.kept) << c.given;
  }
  SquishArea tooLong;
  // One byte more than the longest location allowed. It has to fail, since a shortened path would
  // name some other base.
  tooLong.setLocation(std::string(256, 'a'));
  EXPECT_EQ(tooLong.createBase(0, 0), kStatusBadLocation);
  EXPECT_EQ(tooLong.openBase(), kStatusBadLocation);
  SquishArea empty;
  empty.setLocation("");
  EXPECT_FALSE(empty.baseExists());
  EXPECT_EQ(empty.openBase(), kStatusBadLocation);
}

TEST_F(SquishAreaTest, BaseFilesFoundWithoutRegardToCase) {
  SquishArea area;
  openNew(area);
  ASSERT_EQ(post(area, "All", "hello\r"), 0);
  area.setLastRead(1, 1);
  area.closeBase();
  for (const char* ext : {".sqd", ".sqi", ".sql"}) {
    std::string upper = ext;
    // toupper is defined only for values of unsigned char and EOF, hence the cast of a possibly
    // negative char.
    for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    // The name and the extension both change case, so a lookup that varied only the extension
    // would miss the files.
    fs::rename(base() + ext, dir_.path() / "echo" / ("RU.Linux" + upper));
  }
  SquishArea again;
  again.setLocation(base());
  ASSERT_TRUE(again.baseExists());
  ASSERT_EQ(again.openBase(), 0);
  EXPECT_EQ(walk(again), (std::vector<int32_t>{1}));
  ASSERT_EQ(post(again, "All", "second\r"), 0);
  EXPECT_EQ(again.getLastRead(1), 1);
  EXPECT_FALSE(fs::exists(base() + ".sqd"));  // written into the files found
  EXPECT_EQ(walk(again), (std::vector<int32_t>{1, 2}));
}

// A file the base lacks is made in the spelling of the data file found,
// or a case-sensitive tosser would look for one that is not there.
TEST_F(SquishAreaTest, NewFilesFollowTheSpellingOfTheDataFile) {
  // The case is carried over letter by letter: "sqD" has only its last letter in upper case, and
  // the new file becomes "sqL".
  struct Case {
    const char* sqd;
    const char* sqi;
    const char* sql;  // made by setLastRead
  } cases[] = {
      {"NET.SQD", "NET.SQI", "NET.SQL"},
      {"Net.Sqd", "Net.Sqi", "Net.Sql"},
      {"net.sqD", "net.sqi", "net.sqL"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const fs::path made = dir.path() / "net";
    {
      // The inner block closes the base before its files are renamed.
      SquishArea area;
      area.setLocation(made.string());
      ASSERT_EQ(area.createBase(0, 0), 0);
    }
    // createBase has made this file already; it is removed so that setLastRead has to make it anew
    // and choose the spelling.
    fs::remove(made.string() + ".sql");
    fs::rename(made.string() + ".sqd", dir.path() / c.sqd);
    fs::rename(made.string() + ".sqi", dir.path() / c.sqi);
    SquishArea area;
    area.setLocation(made.string());
    ASSERT_EQ(area.openBase(), 0) << c.sqd;
    area.setLastRead(0, 5);
    EXPECT_EQ(area.getLastRead(0), 5) << c.sqd;
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename());
    // A directory lists its entries in no fixed order, so both lists are sorted. Comparing the
    // whole listing also shows up a file made in a second spelling.
    std::sort(names.begin(), names.end());
    std::vector<std::string> want = {c.sqd, c.sqi, c.sql};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(names, want) << c.sqd;
  }
}

// The count in the base header decides how many index records are messages, not the size of the
// index file.
TEST_F(SquishAreaTest, SpareIndexRecordsAreNoMessages) {
  SquishArea area;
  openNew(area);
  ASSERT_EQ(post(area, "All", "one\r"), 0);
  ASSERT_EQ(post(area, "All", "two\r"), 0);
  area.closeBase();
  // What another library leaves after a delete: one record past the count.
  std::string sqi = testutil::readFile(base() + ".sqi");
  // The length is passed because the literal starts with NUL bytes and would otherwise come out
  // empty.
  sqi += std::string("\0\0\0\0\xff\xff\xff\xff\xff\xff\xff\xff", 12);
  testutil::writeFile(base() + ".sqi", sqi);
  SquishArea again;
  reopen(again);
  EXPECT_EQ(walk(again), (std::vector<int32_t>{1, 2}));
  ASSERT_EQ(post(again, "All", "three\r"), 0);  // over the spare record
  // Three records of 12 bytes: the new one replaced the spare. Added behind it, the file would
  // have 48 bytes.
  EXPECT_EQ(fs::file_size(base() + ".sqi"), 36u);
  EXPECT_EQ(walk(again), (std::vector<int32_t>{1, 2, 3}));
  checked();
}

TEST_F(SquishAreaTest, BaseLockIsByteZeroOfTheDataFile) {
  SquishArea area;
  openNew(area);
  ASSERT_TRUE(area.lockBase());
  ASSERT_TRUE(area.lockBase());  // takes nest by counting
  std::unique_ptr<platform::File> probe;
  ASSERT_EQ(
      platform::Env::current()->openFile(base() + ".sqd", platform::kModeReadWriteShared, &probe),
      0);
  // The probe is an open of its own, so its lock conflicts with the area's although both belong to
  // one process.
  EXPECT_EQ(probe->lockRegion(0, 1), platform::kStatusLockViolation);
  // Writing under a lock held by the caller keeps it.
  ASSERT_EQ(post(area, "All", "under the caller's lock\r"), 0);
  // The write takes and releases the lock for itself; the count must come back to the caller's two
  // takes and not drop to none.
  EXPECT_EQ(probe->lockRegion(0, 1), platform::kStatusLockViolation);
  ASSERT_TRUE(area.unlockBase());
  EXPECT_EQ(probe->lockRegion(0, 1), platform::kStatusLockViolation);  // one take left
  ASSERT_TRUE(area.unlockBase());
  // An unlock without a matching take is refused.
  EXPECT_FALSE(area.unlockBase());
  EXPECT_EQ(probe->lockRegion(0, 1), 0);
  EXPECT_EQ(probe->unlockRegion(0, 1), 0);
  checked();
}

// A reader shares the lock with other readers while it reads the header
// and the index, so it waits for a writer that holds it; it holds nothing
// while it walks, and it never takes the lock for a change.
TEST_F(SquishAreaTest, AReaderHoldsTheSharedLockOnlyToReadTheIndex) {
  {
    SquishArea area;
    openNew(area);
    ASSERT_EQ(post(area, "All", "one\r"), 0);
    ASSERT_EQ(post(area, "Sysop", "two\r"), 0);
  }
  testutil::ForeignByteLock other;
  ASSERT_TRUE(other.take(base() + ".sqd", 500));
  SquishArea reader;
  reader.setLocation(base());
  ASSERT_EQ(reader.openBaseForReading(), 0);
  std::unique_ptr<platform::File> probe;
  ASSERT_EQ(
      platform::Env::current()->openFile(base() + ".sqd", platform::kModeReadWriteShared, &probe),
      0);
  EXPECT_EQ(probe->lockRegion(0, 1), 0);  // the open waited for the other to let go
  // The probe holds the lock from here until it is released below, so the walk and the text must
  // do without it.
  EXPECT_EQ(walk(reader), (std::vector<int32_t>{1, 2}));
  reader.seekFrom(2);
  EXPECT_EQ(lines(reader), (std::vector<std::string>{"two", ""}));
  EXPECT_FALSE(reader.lockBase());
  EXPECT_EQ(post(reader, "All", "never\r"), kStatusLockFailed);
  EXPECT_EQ(probe->unlockRegion(0, 1), 0);
  // The refused post must leave no trace in the files.
  EXPECT_EQ(checked().messages.size(), 2u);
}

TEST_F(SquishAreaTest, WriterWaitsForAPosixRecordLockOfAnotherProgram) {
  SquishArea area;
  openNew(area);
  testutil::ForeignByteLock other;
  ASSERT_TRUE(other.take(base() + ".sqd", 500));
  // While the other program holds byte 0 our lock is refused ...
  std::unique_ptr<platform::File> probe;
  ASSERT_EQ(
      platform::Env::current()->openFile(base() + ".sqd", platform::kModeReadWriteShared, &probe),
      0);
  EXPECT_EQ(probe->lockRegion(0, 1), platform::kStatusLockViolation);
  // ... and the message goes in once it lets go.
  EXPECT_EQ(post(area, "All", "after the lock\r"), 0);
  other.wait();
  EXPECT_EQ(checked().messages.size(), 1u);
}

// Files whose writes fail from a chosen one on, as if the process were
// killed there, or at that one alone, as when the disk is full for a
// moment: every write, positioned or not, and every cut counts as a step.
class FailingSteps {
 public:
  // The counters are static because the environment makes the File objects itself, and one count
  // has to run across all files of the base.
  static int failAt;     // the first step that fails (0: the first)
  static bool onlyOnce;  // only that one
  static int steps;
  // Only the three calls overridden here count as steps.
  class File : public testutil::ForwardingFile {
   public:
    using ForwardingFile::ForwardingFile;
    int16_t write(const uint8_t* b, std::size_t n) override {
      return goes() ? file_->write(b, n) : platform::kStatusDiskError;
    }
    int16_t writeAt(int64_t pos, const uint8_t* b, std::size_t n) override {
      return goes() ? file_->writeAt(pos, b, n) : platform::kStatusDiskError;
    }
    int16_t truncate(int64_t size) override {
      return goes() ? file_->truncate(size) : platform::kStatusDiskError;
    }

   private:
    // Counts the call and says whether it goes through. With failAt 2, steps 0 and 1 pass; then
    // all later ones fail, or with onlyOnce just step 2 fails and step 3 passes again.
    static bool goes() {
      const int step = steps++;
      return onlyOnce ? step != failAt : step < failAt;
    }
  };
};
int FailingSteps::failAt = 0;
bool FailingSteps::onlyOnce = false;
int FailingSteps::steps = 0;

// A write into a free frame, a write at the end and a deletion, stopped
// at every step in turn, or failing at that step alone: whatever the step,
// every other message is still in the chain from its head and in the
// index, and the next program's write goes in.
TEST_F(SquishAreaTest, AStopAtAnyStepLosesNoOtherMessage) {
  {
    SquishArea area;
    openNew(area);
    for (const char* t :
         {"alpha\r", "the one deleted first, long enough\r", "gamma\r", "delta\r"}) {
      ASSERT_EQ(post(area, "All", t), 0);
    }
    // Leaves one free frame behind, which the first message of each round can take.
    area.seekFrom(2);
    area.deleteMessage();
  }
  // Both files are put back before each round, so that every stop starts from the same base.
  const std::string sqd = testutil::readFile(base() + ".sqd");
  const std::string sqi = testutil::readFile(base() + ".sqi");
  for (bool onlyOnce : {false, true}) {
    bool finished = false;
    // The cap of 60 only keeps the loop from running on if no round ever finishes.
    for (int step = 0; !finished && step < 60; ++step) {
      SCOPED_TRACE((onlyOnce ? "write " : "stopped at write ") + std::to_string(step));
      testutil::writeFile(base() + ".sqd", sqd);
      testutil::writeFile(base() + ".sqi", sqi);
      testutil::WrappingOpenEnv<FailingSteps::File> env(platform::Env::posix());
      FailingSteps::failAt = step;
      FailingSteps::onlyOnce = onlyOnce;
      FailingSteps::steps = 0;
      {
        // Failing files are in force in this block alone. The area is declared later and so
        // destroyed first, which means that its close still runs on them.
        testutil::ScopedEnv scoped(&env);
        SquishArea area;
        area.setLocation(base());
        ASSERT_EQ(area.openBase(), 0);
        // The status is not looked at: in most rounds some step of these changes is meant to fail.
        post(area, "All", "into the free frame\r");
        // Too long for the freed frame, so this message has to go to the end of the data.
        post(area, "All", std::string(300, 'e') + "\r");
        area.seekFrom(4);
        area.deleteMessage();
        // If a full run takes 20 steps, round 20 is the first in which no step fails, since the
        // steps count from 0; the loop ends there.
        finished = FailingSteps::steps <= step;
      }
      check::Base b;
      // The problems listed are left aside, because a stop may leave loose ends. Only the messages
      // that can still be reached matter here.
      check::checkBase(base(), &b);
      std::set<std::string> inChain, inIndex;
      for (const check::Message& m : b.messages) inChain.insert(m.text);
      SquishArea again;
      reopen(again);
      for (again.seekFrom(1); again.msgFound(); again.seekNext()) {
        again.readHeader();
        again.rewindText();
        inIndex.emplace(again.readLine(255));
      }
      // Message 4 is not asked for: its deletion may or may not have taken effect, depending on
      // the step.
      for (const char* kept : {"alpha", "gamma"}) {
        // The independent reader gives the stored bytes with CR and NUL, while readLine gives the
        // bare line.
        EXPECT_EQ(inChain.count(std::string(kept) + "\r" + std::string(1, '\0')), 1u) << kept;
        EXPECT_EQ(inIndex.count(kept), 1u) << kept;
      }
      ASSERT_EQ(post(again, "All", "after the stop\r"), 0);
      again.seekLast();
      // seekLast only moves the place; the header has to be loaded before the text can be read.
      again.readHeader();
      again.rewindText();
      EXPECT_EQ(again.readLine(255), "after the stop");
    }
    EXPECT_TRUE(finished);  // the last round ran every step
  }
}

TEST_F(SquishAreaTest, FourConcurrentWritersLoseNothing) {
  constexpr int kWriters = 4;
  constexpr int kEach = 250;
  {
    SquishArea area;
    openNew(area);
  }
  EXPECT_TRUE(testutil::runWriterProcesses(kWriters, [&](int w) {
    // Failures are counted and returned, because a check that fails in a child process would not
    // be recorded in the parent.
    int failures = 0;
    for (int i = 0; i < kEach; ++i) {
      // Each message through its own open, as separate programs would.
      SquishArea area;
      area.setLocation(base());
      if (area.openBase() != 0) {
        ++failures;
        continue;
      }
      // The tag serves as both subject and text, so a header joined to another writer's text shows
      // up in the comparison below.
      std::string tag = "w" + std::to_string(w) + "-" + std::to_string(i);
      if (post(area, "All", tag + "\r", tag) != 0) ++failures;
      area.closeBase();
    }
    return failures == 0;
  }));
  check::Base b = checked();
  ASSERT_EQ(b.messages.size(), static_cast<std::size_t>(kWriters * kEach));
  // 4 * 250 = 1000 messages leave the uid at 1001.
  EXPECT_EQ(b.uid, static_cast<uint32_t>(kWriters * kEach + 1));
  std::set<std::string> tags;
  for (std::size_t i = 0; i < b.messages.size(); ++i) {
    EXPECT_EQ(b.messages[i].uid, i + 1);  // no gap
    EXPECT_EQ(b.messages[i].text, b.messages[i].subject + "\r" + std::string(1, '\0'));
    tags.insert(b.messages[i].subject);
  }
  // A message stored twice in place of another would keep the count right but leave fewer distinct
  // tags.
  EXPECT_EQ(tags.size(), static_cast<std::size_t>(kWriters * kEach));
  SquishArea area;
  reopen(area);
  EXPECT_EQ(walk(area).size(), static_cast<std::size_t>(kWriters * kEach));
}

// An index larger than the pages the area keeps (SquishIndex): every
// message is found by its number, a deletion moves the records after it in
// several runs, and a stop after any write of it leaves each other message
// listed once, in order, for the next writer to finish.
TEST_F(SquishAreaTest, ALargeIndexIsReadInPagesAndADeletionStopsSafely) {
  // 1500 records more than all kept pages can hold, so that pages have to be let go and read
  // again.
  constexpr int kMessages =
      static_cast<int>(SquishIndex::kPageRecords * SquishIndex::kPagesKept) + 1500;
  // Lies near the front, so that nearly the whole index has to move up by one record.
  constexpr int32_t kDeleted = 700;
  {
    SquishArea area;
    openNew(area);
    // Takes nest, so the lock stays held across the whole loop and each write adds only an inner
    // take.
    ASSERT_TRUE(area.lockBase());
    for (int i = 1; i <= kMessages; ++i) ASSERT_EQ(post(area, "All", std::to_string(i) + "\r"), 0);
    ASSERT_TRUE(area.unlockBase());
  }
  {
    SquishArea area;
    reopen(area);
    for (int32_t n : {1, 1024, 1025, 4097, kMessages - 1, kMessages}) {
      area.seekFrom(n);
      ASSERT_TRUE(area.msgFound()) << n;
      // Nothing has been deleted yet, so number, place and text must all agree.
      EXPECT_EQ(area.getMsgNumber(), n);
      EXPECT_EQ(lines(area).front(), std::to_string(n));
    }
    area.seekFrom(kMessages + 1);
    EXPECT_FALSE(area.msgFound());
  }
  const std::string sqd = testutil::readFile(base() + ".sqd");
  const std::string sqi = testutil::readFile(base() + ".sqi");
  std::vector<int32_t> all, kept;
  for (int32_t n = 1; n <= kMessages; ++n) {
    all.push_back(n);
    if (n != kDeleted) kept.push_back(n);
  }
  bool finished = false;
  for (int step = 0; !finished && step < 40; ++step) {
    SCOPED_TRACE("stopped at write " + std::to_string(step));
    testutil::writeFile(base() + ".sqd", sqd);
    testutil::writeFile(base() + ".sqi", sqi);
    testutil::WrappingOpenEnv<FailingSteps::File> env(platform::Env::posix());
    FailingSteps::failAt = step;
    FailingSteps::onlyOnce = false;
    FailingSteps::steps = 0;
    {
      testutil::ScopedEnv scoped(&env);
      SquishArea area;
      reopen(area);
      area.seekFrom(kDeleted);
      area.deleteMessage();
      // As above, a round with no more steps than its own number had no failure and is the last.
      finished = FailingSteps::steps <= step;
    }
    SquishArea again;
    reopen(again);
    const std::vector<int32_t> seen = walk(again);
    // The list is either untouched or complete without the deleted message; a record missing or
    // listed twice matches neither. Comparing inside EXPECT_TRUE keeps thousands of numbers out of
    // the failure output.
    EXPECT_TRUE(seen == all || seen == kept) << seen.size() << " messages listed";
    ASSERT_EQ(post(again, "All", "after the stop\r"), 0);
    again.seekFrom(kDeleted);
    // If the deletion did take effect, seekFrom stops at 701, which must not be deleted in its
    // place.
    if (again.getMsgNumber() == kDeleted) again.deleteMessage();
    std::vector<int32_t> expected = kept;
    // The message written after the stop gets the next number, whether or not the deletion went
    // through.
    expected.push_back(kMessages + 1);
    EXPECT_EQ(walk(again), expected);
    again.closeBase();
    EXPECT_EQ(checked().messages.size(), expected.size());
  }
  EXPECT_TRUE(finished);
}

}  // namespace
}  // namespace squish
