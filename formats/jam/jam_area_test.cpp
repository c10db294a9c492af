// JamArea on bases it creates: writing, reading back (also through an
// independent reader written from the byte layouts), navigation, search,
// deleting, last-read records, the header lock and concurrent writers.
#include "formats/jam/jam_area.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "files/shared_file.h"
#include "tests/testing/forwarding_env.h"
#include "tests/testing/other_programs.h"
#include "tests/testing/read_permission_only_env.h"
#include "tests/testing/test_util.h"

namespace jam {
namespace {

namespace fs = std::filesystem;
using testutil::TempDir;

// ---------------------------------------------------------------------------
// An independent reader: the four files decoded straight from their byte
// layouts, without anything of the code under test.

uint32_t le32(const std::string& b, std::size_t at) {
  // Each byte goes through uint8_t first, because a plain char may be signed and a byte of 0x80 or
  // more would then fill the upper bits with ones. The widening to uint32_t before the shift keeps
  // the top byte out of a signed int. The bytes 00 04 00 00 give 1024. The four bytes from `at`
  // must lie inside the string.
  return static_cast<uint32_t>(static_cast<uint8_t>(b[at])) |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24;
}
// The shifted sum is formed as an int and is at most 65535, so the cast back loses nothing. Bytes
// `at` and `at + 1` must exist.
uint16_t le16(const std::string& b, std::size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8);
}

// CRC-32 worked bit by bit over the name in lower case and returned without the usual final
// inversion. "Sysop" and "SYSOP" therefore give the same value, and an empty name gives the start
// value 0xFFFFFFFF unchanged.
uint32_t plainCrc(const std::string& name) {
  uint32_t reg = 0xFFFFFFFF;
  for (char ch : name) {
    uint8_t c = static_cast<uint8_t>(ch);
    // Only the ASCII capitals are folded; bytes above 127 enter the CRC as they are, whatever code
    // page the name is in.
    if (c >= 'A' && c <= 'Z') c = static_cast<uint8_t>(c + 32);
    reg ^= c;
    for (int i = 0; i < 8; ++i) reg = (reg & 1) ? (reg >> 1) ^ 0xEDB88320u : reg >> 1;
  }
  return reg;
}

// One message that is not deleted, put together from three files: the numbers and subfields from
// .jhr, `indexCrc` from .jdx and the text from .jdt. `indexCrc` stays apart from the header values
// so that a test can check the index on its own.
struct RawMessage {
  uint32_t number = 0, attribute = 0, dateWritten = 0, msgIdCrc = 0, replyCrc = 0;
  uint32_t indexCrc = 0;
  // Kept in file order with repeated ids left in, so a test can compare the exact sequence that
  // was written.
  std::vector<std::pair<uint16_t, std::string>> subfields;
  std::string text;
  // Gives the first subfield with this id. A missing subfield and one without data both come back
  // as an empty string; a test that must tell them apart looks at `subfields`.
  std::string field(uint16_t id) const {
    for (auto& [i, d] : subfields) {
      if (i == id) return d;
    }
    return "";
  }
};

// A snapshot of the files at the time of the call. After a full read `records` equals `live.size()
// + deleted`; when the fixed header is too short everything stays zero or empty.
struct RawBase {
  uint32_t modCounter = 0, activeMsgs = 0, baseNum = 0, passwordCrc = 0;
  std::string signature;
  std::size_t records = 0;
  std::vector<RawMessage> live;  // in index order, deleted records left out
  std::size_t deleted = 0;
};

// Decodes the files afresh at each call, so a test calls it again after a change. The checks are
// EXPECTs: a mismatch is recorded and decoding goes on, and the helper can still return a value,
// which an ASSERT would not allow here.
RawBase readRaw(const fs::path& base) {
  RawBase r;
  std::string jhr = testutil::readFile(base.string() + ".jhr");
  std::string jdt = testutil::readFile(base.string() + ".jdt");
  std::string jdx = testutil::readFile(base.string() + ".jdx");
  EXPECT_GE(jhr.size(), 1024u);
  // The EXPECT above does not stop the function, so this return keeps le32 from reading past the
  // end of a short file.
  if (jhr.size() < 1024) return r;
  r.signature = jhr.substr(0, 4);
  r.modCounter = le32(jhr, 8);
  r.activeMsgs = le32(jhr, 12);
  r.passwordCrc = le32(jhr, 16);
  r.baseNum = le32(jhr, 20);
  EXPECT_EQ(jdx.size() % 8, 0u);
  r.records = jdx.size() / 8;
  for (std::size_t i = 0; i < r.records; ++i) {
    uint32_t crc = le32(jdx, i * 8);
    uint32_t off = le32(jdx, i * 8 + 4);
    // Both halves must be all ones. The loop index still advances over a deleted record, so later
    // messages keep their numbers: with base number 1 and record 1 deleted, the record at index 2
    // is still message 3.
    if (crc == 0xFFFFFFFF && off == 0xFFFFFFFF) {
      ++r.deleted;
      continue;
    }
    RawMessage m;
    m.indexCrc = crc;
    EXPECT_LE(off + 76, jhr.size());
    // The length is given because a plain "JAM\0" literal would end at its zero byte and compare
    // as three characters.
    EXPECT_EQ(jhr.substr(off, 4), std::string("JAM\0", 4));
    EXPECT_EQ(le16(jhr, off + 4), 1);
    uint32_t subLen = le32(jhr, off + 8);
    m.msgIdCrc = le32(jhr, off + 16);
    m.replyCrc = le32(jhr, off + 20);
    m.dateWritten = le32(jhr, off + 36);
    m.number = le32(jhr, off + 48);
    m.attribute = le32(jhr, off + 52);
    uint32_t txtOff = le32(jhr, off + 60);
    uint32_t txtLen = le32(jhr, off + 64);
    // A message's number is not free: it follows from its place in the index. With base number 1
    // the third record, i = 2, must carry 3.
    EXPECT_EQ(m.number, r.baseNum + i);
    // The subfields start right behind the 76 bytes of the fixed part. Each has an 8-byte head
    // (id, a zero word, data length) and then its data, so 5 bytes of data move `p` on by 13.
    std::size_t p = off + 76, end = p + subLen;
    EXPECT_LE(end, jhr.size());
    // A head is read only when all 8 of its bytes are in range. Fewer leftover bytes, or a data
    // length that runs past the end, leave `p` different from `end`, and the check after the loop
    // reports it.
    while (p + 8 <= end) {
      uint16_t id = le16(jhr, p);
      EXPECT_EQ(le16(jhr, p + 2), 0);
      uint32_t n = le32(jhr, p + 4);
      m.subfields.emplace_back(id, jhr.substr(p + 8, n));
      p += 8 + n;
    }
    EXPECT_EQ(p, end);
    // The offset is widened before the addition, so a large offset and length do not wrap around
    // in 32 bits and pass as a small sum.
    EXPECT_LE(static_cast<std::size_t>(txtOff) + txtLen, jdt.size());
    m.text = jdt.substr(txtOff, txtLen);
    r.live.push_back(m);
  }
  return r;
}

// ---------------------------------------------------------------------------

class JamAreaTest : public ::testing::Test {
 protected:
  // The path carries no extension; tests append ".jhr" and the others themselves. The base has the
  // directory "echo" to itself, which lets tests list or count its files without meeting anything
  // else.
  std::string base() const { return (dir_.path() / "echo" / "testbase").string(); }

  // The location comes first, since the existence check, createBase and openBase all work on it. A
  // failed ASSERT leaves only this helper, not the calling test, and needs the void return type.
  void openNew(JamArea& area, uint8_t kind = msgarea::kAreaEcho) {
    area.setLocation(base());
    ASSERT_FALSE(area.baseExists());
    ASSERT_EQ(area.createBase(0, 0), 0);
    ASSERT_TRUE(area.baseExists());
    ASSERT_EQ(area.openBase(), 0);
    area.setAreaKind(kind);
  }
  // For a second JamArea on files that are already there. It sets no area kind, so a test that
  // needs a particular one has to set it itself.
  void reopen(JamArea& area) {
    area.setLocation(base());
    ASSERT_EQ(area.openBase(), 0);
  }

  // Stores one message and hands back the status of writeMessage for the caller to check.
  // startMessage has to come first because it drops any unfinished message. Date and time are
  // fixed, and `text` goes in as given, so the caller supplies the CR that ends a line.
  static int16_t post(JamArea& area, const std::string& to, const std::string& text,
                      const std::string& from = "Ann Writer") {
    area.startMessage();
    area.setFromName(from);
    area.setToName(to);
    area.setSubject("Subject for " + to);
    area.setDateText("03-05-99");
    area.setTimeText("09:07:06");
    area.writeText(text);
    return area.writeMessage();
  }

  // Collects the numbers of the messages the area visits, in order. It moves the position and ends
  // with msgFound() false, so a test has to seek again before it reads or changes a message. Each
  // readHeader also discards a message still being written.
  static std::vector<int32_t> walk(JamArea& area) {
    std::vector<int32_t> seen;
    for (area.seekFrom(1); area.msgFound(); area.seekNext()) {
      area.readHeader();
      seen.push_back(area.getMsgNumber());
    }
    return seen;
  }

  // Reads the whole text of the message whose header was read last, from its start, kludge lines
  // included. Each line is copied into a string of its own. The limit of 100000 lines ends the
  // loop with a failed comparison, not a hang, should textEnded() never become true.
  static std::vector<std::string> lines(JamArea& area, uint16_t maxLen = 79) {
    std::vector<std::string> out;
    area.rewindText();
    while (!area.textEnded() && out.size() < 100000) out.emplace_back(area.readLine(maxLen));
    return out;
  }

  // The test framework builds a new fixture object for each test, so no test sees the base of
  // another. Areas declared in a test body are destroyed before this member.
  TempDir dir_;
};

TEST_F(JamAreaTest, CreateMakesAnEmptyBaseWithLowerCaseFiles) {
  JamArea area;
  openNew(area);
  // A set, because a directory is listed in no particular order.
  std::set<std::string> names;
  for (auto& e : fs::directory_iterator(dir_.path() / "echo"))
    names.insert(e.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"testbase.jhr", "testbase.jdt", "testbase.jdx",
                                          "testbase.jlr"}));
  EXPECT_EQ(fs::file_size(base() + ".jhr"), 1024u);
  EXPECT_EQ(fs::file_size(base() + ".jdt"), 0u);
  RawBase raw = readRaw(base());
  EXPECT_EQ(raw.signature, std::string("JAM\0", 4));
  EXPECT_EQ(raw.baseNum, 1u);
  EXPECT_EQ(raw.passwordCrc, 0xFFFFFFFFu);
  EXPECT_EQ(area.getHighestNumber(), 0);
  EXPECT_EQ(area.getMsgCount(), 0);
  area.seekFrom(1);
  EXPECT_FALSE(area.msgFound());
  EXPECT_EQ(area.seekLast(), 0);
  EXPECT_FALSE(area.msgFound());
  // A second createBase never overwrites the header of an existing base.
  ASSERT_EQ(post(area, "All", "x\r"), 0);
  // The call answers success for a base that exists already. The message stored just before is the
  // proof: a rewritten header would count 0 active messages.
  EXPECT_EQ(area.createBase(0, 0), 0);
  EXPECT_EQ(readRaw(base()).activeMsgs, 1u);
}

TEST_F(JamAreaTest, ThreeMessagesThenDeleteTheMiddleOne) {
  JamArea area;
  openNew(area);
  for (const char* to : {"One", "Two", "Three"}) ASSERT_EQ(post(area, to, "text\r"), 0);
  EXPECT_EQ(area.getMsgNumber(), 3);
  RawBase raw = readRaw(base());
  EXPECT_EQ(raw.records, 3u);
  EXPECT_EQ(raw.activeMsgs, 3u);
  // The counter goes up by one for each change: three stored messages make 3, the delete makes 4,
  // the refused second delete leaves it there, and the rewritten attribute makes 5.
  EXPECT_EQ(raw.modCounter, 3u);
  EXPECT_EQ(area.getMsgCount(), 3);
  EXPECT_EQ(walk(area), (std::vector<int32_t>{1, 2, 3}));

  area.seekFrom(2);
  area.readHeader();
  area.deleteMessage();
  EXPECT_EQ(area.lastChangeStatus(), 0);
  EXPECT_TRUE(area.isDeleted());
  area.deleteMessage();  // already deleted: changes nothing
  EXPECT_EQ(area.lastChangeStatus(), kStatusAlreadyDeleted);
  EXPECT_EQ(walk(area), (std::vector<int32_t>{1, 3}));
  // The deleted message keeps its index record, so the highest number stays 3 while the count of
  // messages drops to 2.
  EXPECT_EQ(area.getHighestNumber(), 3);
  EXPECT_EQ(area.getMsgCount(), 2);
  raw = readRaw(base());
  EXPECT_EQ(raw.activeMsgs, 2u);
  EXPECT_EQ(raw.modCounter, 4u);  // one change for the delete
  // A changed attribute is a change of the base too.
  area.seekFrom(1);
  area.readHeader();
  area.setReceived(true);
  area.rewriteHeader();
  EXPECT_EQ(readRaw(base()).modCounter, 5u);
  EXPECT_EQ(raw.deleted, 1u);
  // seekPrev has to step over the deleted message 2 and land on 1.
  area.seekFrom(3);
  area.seekPrev();
  area.readHeader();
  EXPECT_EQ(area.getMsgNumber(), 1);
  // The deleted header keeps its place in the file, with the deleted bit.
  std::string jhr = testutil::readFile(base() + ".jhr");
  std::string jdx = testutil::readFile(base() + ".jdx");
  // Index records are 8 bytes, so message 2 has its CRC at byte 8 and its header offset at byte
  // 12; a delete fills both with ones.
  EXPECT_EQ(le32(jdx, 8), 0xFFFFFFFFu);
  EXPECT_EQ(le32(jdx, 12), 0xFFFFFFFFu);
  EXPECT_EQ(area.closeBase(), 0);
}

// Another program changes a header while our copy of it sits in a read
// window: our rewrite takes only what we changed, theirs stays.
TEST_F(JamAreaTest, RewriteKeepsWhatAnotherProgramChangedMeanwhile) {
  JamArea area;
  openNew(area);
  for (const char* to : {"One", "Two"}) ASSERT_EQ(post(area, to, "text\r"), 0);
  ASSERT_EQ(area.closeBase(), 0);
  JamArea ours;
  reopen(ours);
  ours.seekFrom(1);
  ours.readHeader();  // the window now holds both headers
  JamArea theirs;
  reopen(theirs);
  theirs.seekFrom(2);
  theirs.readHeader();
  // This change reaches the file after `ours` filled its window, so the copy that `ours` works
  // from can lack the sent bit.
  theirs.setSent(true);
  theirs.rewriteHeader();
  ASSERT_EQ(theirs.lastChangeStatus(), 0);
  ours.seekFrom(2);
  ours.readHeader();
  ours.setReceived(true);
  ours.rewriteHeader();
  ASSERT_EQ(ours.lastChangeStatus(), 0);
  // A third area with no window from before, so both bits must come from the file itself.
  JamArea fresh;
  reopen(fresh);
  fresh.seekFrom(2);
  fresh.readHeader();
  EXPECT_TRUE(fresh.isSent());
  EXPECT_TRUE(fresh.isReceived());
}

// Deleting goes by the message it is asked for, and a message deleted
// before reads as deleted, whatever was read last.
TEST_F(JamAreaTest, DeleteAfterMovingOn) {
  JamArea area;
  openNew(area);
  for (const char* to : {"One", "Two", "Three"}) ASSERT_EQ(post(area, to, "text\r"), 0);
  area.seekFrom(1);
  area.readHeader();
  area.deleteMessage();
  ASSERT_EQ(area.lastChangeStatus(), 0);
  // setPosition reads no header, so the header in memory is still that of message 1, which is
  // deleted. A delete that went by that header would answer "already deleted" and leave message 3
  // in place.
  area.setPosition(3);
  area.deleteMessage();
  EXPECT_EQ(area.lastChangeStatus(), 0);
  EXPECT_EQ(walk(area), (std::vector<int32_t>{2}));
  area.setPosition(1);
  // The index record is no longer in use, so readHeader leaves a blank header and sets only the
  // deleted bit, from the mark in the record.
  area.readHeader();
  EXPECT_TRUE(area.isDeleted());
  area.deleteMessage();
  EXPECT_EQ(area.lastChangeStatus(), kStatusAlreadyDeleted);
  EXPECT_EQ(readRaw(base()).activeMsgs, 1u);
}

// The CRC of an empty name is 0xFFFFFFFF, like the mark of a deleted
// record; the header offset tells them apart.
TEST_F(JamAreaTest, EmptyRecipientIsVisited) {
  JamArea area;
  openNew(area);
  ASSERT_EQ(post(area, "", "no one\r"), 0);
  ASSERT_EQ(post(area, "Somebody", "someone\r"), 0);
  std::string jdx = testutil::readFile(base() + ".jdx");
  // Only the CRC half of the record is all ones here. A walk that looked at nothing else would
  // skip message 1.
  EXPECT_EQ(le32(jdx, 0), 0xFFFFFFFFu);
  EXPECT_EQ(walk(area), (std::vector<int32_t>{1, 2}));
}

TEST_F(JamAreaTest, IndependentReaderSeesWhatWasWritten) {
  JamArea area;
  openNew(area, msgarea::kAreaNetmail);
  area.startMessage();
  area.setFromName("Robot");
  area.setToName("Sysop");
  area.setSubject("Hello");
  area.setDateText("03-05-99");
  area.setTimeText("09:07:06");
  area.setOrigAddress({2, 5020, 9999, 0});
  area.setDestAddress({1, 234, 56, 7});
  area.setPrivate(true);
  area.setLocal(true);
  // The INTL and TOPT lines do not turn up among the stored subfields below: zones and point are
  // in the address subfields, as in "1:234/56.7". The other kludges each get a subfield.
  area.writeKludge("\x01MSGID: 2:5020/9999 abcd");
  area.writeKludge("\x01INTL 1:234/56 2:5020/9999");
  area.writeKludge("\x01TOPT 7");
  area.writeKludge("\x01PID: News 1.10");
  area.writeKludge("\x01REPLY: 1:234/56.7 1234");
  area.writeKludge("\x01TZUTC: 0300");
  // writeLine ends the line with a CR and writeText adds nothing. The last line is therefore still
  // open when writeMessage runs, and it is closed there with CR LF.
  area.writeLine("First line");
  area.writeText("second line, no end");
  ASSERT_EQ(area.writeMessage(), 0);

  RawBase raw = readRaw(base());
  ASSERT_EQ(raw.live.size(), 1u);
  const RawMessage& m = raw.live[0];
  EXPECT_EQ(m.number, 1u);
  EXPECT_EQ(m.attribute, 0x02000005u);  // netmail + private + local
  // 5 March 1999 09:07:06 counted in seconds since 1970 as if it were UTC: 10655 days of 86400
  // seconds plus 32826. The TZUTC kludge does not shift it.
  EXPECT_EQ(m.dateWritten, 920624826u);
  EXPECT_EQ(m.indexCrc, plainCrc("Sysop"));
  // The CRC covers the id alone, without the "MSGID: " in front of it; the same holds for the
  // reply.
  EXPECT_EQ(m.msgIdCrc, plainCrc("2:5020/9999 abcd"));
  EXPECT_EQ(m.replyCrc, plainCrc("1:234/56.7 1234"));
  // The order counts: kludges as they were written, then names, subject and addresses. Known
  // kludges lose their prefix because the id stands for it, while TZUTC has no id of its own here
  // and keeps its whole line except the leading \x01.
  std::vector<std::pair<uint16_t, std::string>> want = {{4, "2:5020/9999 abcd"},
                                                        {7, "News 1.10"},
                                                        {5, "1:234/56.7 1234"},
                                                        {2000, "TZUTC: 0300"},
                                                        {3, "Sysop"},
                                                        {2, "Robot"},
                                                        {6, "Hello"},
                                                        {1, "1:234/56.7"},
                                                        {0, "2:5020/9999"}};
  EXPECT_EQ(m.subfields, want);
  EXPECT_EQ(m.text, "First line\rsecond line, no end\r\n");

  // And JamArea reads it back: kludge lines first, then the text.
  area.seekFrom(1);
  area.readHeader();
  EXPECT_EQ(area.getDateText(), "03-05-99");
  EXPECT_EQ(area.getTimeText(), "09:07:06");
  msgarea::NetAddress a;
  area.getDestAddress(a);
  EXPECT_EQ(a, (msgarea::NetAddress{1, 234, 56, 7}));
  std::vector<std::string> got = lines(area);
  EXPECT_EQ(got, (std::vector<std::string>{"\x01MSGID: 2:5020/9999 abcd", "\x01PID: News 1.10",
                                           "\x01REPLY: 1:234/56.7 1234", "\x01TZUTC: 0300",
                                           "First line", "second line, no end"}));
  EXPECT_FALSE(area.lastLineWrapped());
  area.rewindText();
  // After the rewind readLine would start with the kludges again; readBodyLine passes over them.
  EXPECT_EQ(area.readBodyLine(79), "First line");
}

// A file request keeps its files in subfield 11 and its subject in 6,
// where the other programs read the subject; it reads back once.
TEST_F(JamAreaTest, AFileRequestKeepsItsSubjectForEveryReader) {
  JamArea area;
  openNew(area, msgarea::kAreaNetmail);
  area.startMessage();
  area.setFromName("Robot");
  area.setToName("Sysop");
  area.setFileRequest(true);
  area.setSubject("NODELIST.ZIP");
  area.setDestAddress({2, 5020, 1, 0});
  area.writeLine("text");
  ASSERT_EQ(area.writeMessage(), 0);
  RawBase raw = readRaw(base());
  ASSERT_EQ(raw.live.size(), 1u);
  // The subject is stored twice, in 6 and in 11. On reading, applySubfields assigns the subject
  // for each of them, so the later one replaces the earlier and the name is not doubled.
  EXPECT_EQ(
      raw.live[0].subfields,
      (std::vector<std::pair<uint16_t, std::string>>{
          {3, "Sysop"}, {2, "Robot"}, {6, "NODELIST.ZIP"}, {11, "NODELIST.ZIP"}, {1, "2:5020/1"}}));
  area.seekFrom(1);
  area.readHeader();
  EXPECT_EQ(area.getSubject(), "NODELIST.ZIP");
  EXPECT_TRUE(area.isFileRequest());
}

TEST_F(JamAreaTest, LongTextGoesThroughASpillFileBesideTheBase) {
  JamArea area;
  openNew(area);
  const std::size_t size = 2 * JamArea::kTextBufferSize + 1000;
  // More than one buffer but less than the whole text, so the spill file must exist before the
  // second writeText, which then adds to it.
  const std::size_t firstPart = JamArea::kTextBufferSize + 1000;
  std::string text;
  for (int i = 0; text.size() < size; ++i)
    text += "Line " + std::to_string(i) + " of a long text.\r";
  text.resize(size);
  // The cut can fall in the middle of a line. With a CR as its last byte the text has no open
  // line, so writeMessage adds nothing and the stored text can be compared byte for byte.
  text.back() = '\r';
  area.startMessage();
  area.setToName("All");
  area.writeText(text.substr(0, firstPart));
  ASSERT_FALSE(area.spillFileName().empty());
  EXPECT_EQ(fs::path(area.spillFileName()).parent_path(), dir_.path() / "echo");
  EXPECT_TRUE(fs::exists(area.spillFileName()));
  std::string spill = area.spillFileName();
  area.writeText(text.substr(firstPart));
  ASSERT_EQ(area.writeMessage(), 0);
  EXPECT_FALSE(fs::exists(spill));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path() / "echo"), fs::directory_iterator()),
            4);
  RawBase raw = readRaw(base());
  ASSERT_EQ(raw.live.size(), 1u);
  EXPECT_EQ(raw.live[0].text, text);

  // An unfinished long message leaves no spill file behind either.
  {
    JamArea other;
    reopen(other);
    other.startMessage();
    other.writeText(text);
    // The name is copied while `other` lives, so the file can be looked for after the destructor
    // has run.
    spill = other.spillFileName();
    EXPECT_TRUE(fs::exists(spill));
  }
  EXPECT_FALSE(fs::exists(spill));
  area.startMessage();
  area.writeText(text);
  spill = area.spillFileName();
  area.startMessage();  // discards the unfinished one
  EXPECT_FALSE(fs::exists(spill));
  area.writeText(text);
  spill = area.spillFileName();
  area.readHeader();  // discards it too
  EXPECT_FALSE(fs::exists(spill));
}

TEST_F(JamAreaTest, LineReading) {
  // A line longer than `maxLen` is cut after its last blank that fits: with 10, "abc defghijkl"
  // gives "abc " and "defghijkl". Without such a blank it is cut at the limit: with 4, "abcdefg"
  // gives "abcd" and "efg". One blank directly behind a cut is dropped. LF and zero bytes vanish,
  // and an empty line is kept.
  struct Case {
    std::string text;
    uint16_t maxLen;
    std::vector<std::string> lines;
  } cases[] = {
      {"abc defghijkl\r", 10, {"abc ", "defghijkl"}},
      {"abcdefghij klm\r", 10, {"abcdefghij", "klm"}},
      {"one two three\r", 8, {"one two ", "three"}},
      {"abcdefg\r", 4, {"abcd", "efg"}},
      {"abcd  ef\r", 4, {"abcd", " ef"}},      // only the first blank is dropped
      {"abcd  efgh\r", 5, {"abcd ", "efgh"}},  // the blank after the cut is dropped
      {"a\x8d"
       "b\r",
       79,
       {"a\x8d"
        "b"}},  // the letter of code page 866
      {std::string("a\nb\0c\r", 6), 79, {"abc"}},
      {"no line end", 79, {"no line end"}},
      {"x\r\ry\r", 79, {"x", "", "y"}},
  };
  JamArea area;
  openNew(area);
  // All cases go into one base in table order, so the loop below can step through messages and
  // cases side by side.
  for (const Case& c : cases) ASSERT_EQ(post(area, "All", c.text), 0);
  area.seekFrom(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_TRUE(area.msgFound());
    area.readHeader();
    std::vector<std::string> got = lines(area, c.maxLen);
    // A text that does not end its last line gets CR LF from writeMessage.
    EXPECT_EQ(got, c.lines);
    // Pieces in the middle were wrapped, but the last one ended at its CR, and the flag tells
    // about the last line read.
    EXPECT_FALSE(area.lastLineWrapped());
    area.seekNext();
  }
}

TEST_F(JamAreaTest, StoredTextWithoutLineEndReadsItsLastByte) {
  JamArea area;
  openNew(area);
  ASSERT_EQ(post(area, "All", "abc\r"), 0);
  // Another program's text: "abc" without its CR (text length 3).
  std::string jhr = testutil::readFile(base() + ".jhr");
  // The first message header follows the 1024 bytes of the fixed header, and its text length is at
  // byte 64. Lowering 4 to 3 leaves the CR in .jdt but outside the text.
  jhr[1024 + 64] = 3;
  testutil::writeFile(base() + ".jhr", jhr);
  JamArea again;
  reopen(again);
  again.seekFrom(1);
  again.readHeader();
  EXPECT_EQ(lines(again), (std::vector<std::string>{"abc"}));
  // The line ended because the text ran out, not at a CR, and that counts as wrapped.
  EXPECT_TRUE(again.lastLineWrapped());
}

TEST_F(JamAreaTest, KludgeTextAndSubfieldCaps) {
  JamArea area;
  openNew(area);
  area.startMessage();
  area.setToName(std::string(80, 'T'));
  area.setFromName(std::string(80, 'F'));
  area.setSubject(std::string(150, 'S'));
  // Kludges beyond the room for them are dropped; names and subject stay.
  for (int i = 0; i < 40; ++i)
    area.writeKludge("\x01X-KLUDGE-" + std::to_string(i) + ": " + std::string(200, 'k'));
  area.writeLine("body");
  ASSERT_EQ(area.writeMessage(), 0);
  RawBase raw = readRaw(base());
  ASSERT_EQ(raw.live.size(), 1u);
  // Each subfield costs its 8-byte head besides its data. Forty kludges of over 200 bytes would
  // come to more than 8000, so the limit below shows that some were dropped.
  std::size_t total = 0;
  for (auto& [id, d] : raw.live[0].subfields) total += 8 + d.size();
  EXPECT_LT(total, 4000u);
  EXPECT_EQ(raw.live[0].field(3), std::string(65, 'T'));
  EXPECT_EQ(raw.live[0].field(2), std::string(65, 'F'));
  EXPECT_EQ(raw.live[0].field(6), std::string(100, 'S'));

  area.seekFrom(1);
  area.readHeader();
  std::vector<std::string> got = lines(area, 255);
  std::size_t kludgeBytes = 0;
  for (auto& l : got) {
    // The added 1 stands for the line end. The continuation of a wrapped kludge does not start
    // with \x01 and is not counted.
    if (!l.empty() && l[0] == '\x01') kludgeBytes += l.size() + 1;
  }
  EXPECT_LE(kludgeBytes, 2001u + 255u);  // a cut last kludge line may wrap
  EXPECT_EQ(got.back(), "body");
}

TEST_F(JamAreaTest, SearchByRecipient) {
  JamArea area;
  openNew(area);
  ASSERT_EQ(post(area, "Sysop", "1\r"), 0);
  ASSERT_EQ(post(area, "Somebody", "2\r"), 0);
  ASSERT_EQ(post(area, "sysop", "3\r"), 0);
  ASSERT_EQ(post(area, "Robot", "4\r"), 0);
  ASSERT_EQ(post(area, "SYSOP", "5\r"), 0);
  // Message 3 matches by name; marking it received is what must keep it out of the search below.
  area.seekFrom(3);
  area.readHeader();
  area.setReceived(true);
  area.rewriteHeader();
  EXPECT_EQ(area.lastChangeStatus(), 0);

  std::vector<int32_t> found;
  // Either name may match, in any letter case: "SYSOP" finds 1 and 5, "ROBOT" finds 4. The loop
  // reads number and attribute without a readHeader, so a search has to leave the found message's
  // header loaded.
  for (area.findFirstTo("SYSOP", "ROBOT"); area.searchFound(); area.findNextTo()) {
    found.push_back(area.getMsgNumber());
    EXPECT_FALSE(area.isReceived());
  }
  EXPECT_EQ(found, (std::vector<int32_t>{1, 4, 5}));
  area.findFirstTo("Nobody", "");
  EXPECT_FALSE(area.searchFound());
  JamArea again;
  reopen(again);
  again.seekFrom(3);
  again.readHeader();
  EXPECT_TRUE(again.isReceived());
}

TEST_F(JamAreaTest, LastReadRecords) {
  JamArea area;
  openNew(area);
  EXPECT_EQ(area.getLastRead(7), 0);
  area.setLastRead(7, 12);
  EXPECT_EQ(area.getLastRead(7), 12);
  std::string jlr = testutil::readFile(base() + ".jlr");
  // One record is 16 bytes: the user number twice, then the message number twice.
  ASSERT_EQ(jlr.size(), 16u);
  EXPECT_EQ(le32(jlr, 0), 7u);
  EXPECT_EQ(le32(jlr, 4), 7u);
  EXPECT_EQ(le32(jlr, 8), 12u);
  EXPECT_EQ(le32(jlr, 12), 12u);
  area.setLastRead(3, 1);
  area.setLastRead(7, 20);
  // User 3 gets a new record while the second value for user 7 overwrites the first, so there are
  // two records and not three.
  EXPECT_EQ(testutil::readFile(base() + ".jlr").size(), 32u);
  EXPECT_EQ(area.getLastRead(7), 20);
  EXPECT_EQ(area.getLastRead(3), 1);
  // More than one block of records.
  for (int32_t u = 100; u < 350; ++u) area.setLastRead(u, u * 2);
  // Users 100 to 349 add 250 records to the two from before, 4032 bytes in all. 349 is the last
  // record and 150 lies well inside, so the search must get past its first read and also stop at
  // the right place.
  EXPECT_EQ(area.getLastRead(349), 698);
  EXPECT_EQ(area.getLastRead(150), 300);
}

// Bases that other programs create often have no last-read file: the first
// record stored makes one.
TEST_F(JamAreaTest, LastReadOnABaseWithoutItsFile) {
  JamArea area;
  openNew(area);
  std::filesystem::remove(base() + ".jlr");
  EXPECT_EQ(area.getLastRead(2), 0);
  area.setLastRead(2, 9);
  EXPECT_EQ(area.getLastRead(2), 9);
  EXPECT_EQ(testutil::readFile(base() + ".jlr").size(), 16u);
}

// Lock calls on files opened for reading only (a reader's lock is the
// platform's shared one there).
int g_readerLocks = 0;
// Both counters are plain globals because the file objects that raise them are made deep inside
// JamArea. They keep their values between uses, so a test sets them to zero first.
int g_readerUnlocks = 0;
// Passes everything on to the environment below and puts a counting wrapper around files opened in
// the shared reading mode. Files opened in other modes are handed out unwrapped, so their locks
// are not counted.
class CountedReaderLocks final : public testutil::ForwardingEnv {
 public:
  using ForwardingEnv::ForwardingEnv;
  class File final : public testutil::ForwardingFile {
   public:
    using ForwardingFile::ForwardingFile;
    int16_t lockRegion(int64_t offset, int64_t length) override {
      // Counted before the call is passed on, so an attempt that fails counts too.
      ++g_readerLocks;
      return file_->lockRegion(offset, length);
    }
    int16_t unlockRegion(int64_t offset, int64_t length) override {
      ++g_readerUnlocks;
      return file_->unlockRegion(offset, length);
    }
  };
  int16_t openFile(std::string_view path, uint8_t mode,
                   std::unique_ptr<platform::File>* out) override {
    std::unique_ptr<platform::File> real;
    const int16_t status = base_->openFile(path, mode, &real);
    // On failure `out` is left alone; otherwise the opened file moves into it, directly or inside
    // the wrapper that then owns it.
    if (status != 0) return status;
    if (mode == platform::kModeReadShared) {
      *out = std::make_unique<File>(std::move(real));
    } else {
      *out = std::move(real);
    }
    return status;
  }
};

// A reader of a base that another program made without a last-read file:
// the lock only while it reads the fixed header, nothing made, nothing
// stored, and a missing index is an error rather than a new file.
TEST_F(JamAreaTest, AReaderLocksOnlyForTheFixedHeaderAndMakesNothing) {
  {
    JamArea area;
    openNew(area);
    for (const char* to : {"One", "Two"}) ASSERT_EQ(post(area, to, "text\r"), 0);
  }
  fs::remove(base() + ".jlr");
  // The bytes before the reader opens the base. They are compared again after it closes, so any
  // write to header or index shows up.
  const std::string jhr = testutil::readFile(base() + ".jhr");
  const std::string jdx = testutil::readFile(base() + ".jdx");
  {
    // The order of declaration matters: the area is destroyed first, then the scope, and the
    // environment they use last.
    CountedReaderLocks env(platform::Env::current());
    testutil::ScopedEnv scoped(&env);
    g_readerLocks = g_readerUnlocks = 0;
    JamArea area;
    area.setLocation(base());
    ASSERT_EQ(area.openBaseForReading(), 0);
    EXPECT_EQ(g_readerLocks, 1);
    EXPECT_EQ(g_readerUnlocks, 1);
    EXPECT_EQ(area.getMsgCount(), 2);
    // A writer may take the lock while the reader walks.
    std::unique_ptr<platform::File> probe;
    ASSERT_EQ(
        platform::Env::posix()->openFile(base() + ".jhr", platform::kModeReadWriteShared, &probe),
        0);
    // Taken for the whole walk. A reader that locked for each message would collide with it, and
    // the lock count checked after the walk would rise.
    EXPECT_EQ(probe->lockRegion(0, 1), 0);
    EXPECT_EQ(walk(area), (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(probe->unlockRegion(0, 1), 0);
    EXPECT_EQ(g_readerLocks, 1);

    EXPECT_EQ(area.getLastRead(1), 0);
    area.setLastRead(1, 2);
    EXPECT_FALSE(area.lockBase());
    // An area opened for reading cannot take the lock, so each change ends with the lock status
    // and not with a write error. The long text makes the refusal hold for more than a short
    // message.
    EXPECT_EQ(post(area, "Three", std::string(9000, 'x')), kStatusLockFailed);
    area.seekFrom(1);
    area.readHeader();
    area.setReceived(true);
    area.rewriteHeader();
    EXPECT_EQ(area.lastChangeStatus(), kStatusLockFailed);
    area.deleteMessage();
    EXPECT_EQ(area.lastChangeStatus(), kStatusLockFailed);
    EXPECT_EQ(area.closeBase(), 0);
  }
  EXPECT_FALSE(fs::exists(base() + ".jlr"));
  EXPECT_EQ(testutil::readFile(base() + ".jhr"), jhr);
  EXPECT_EQ(testutil::readFile(base() + ".jdx"), jdx);

  // Without write permission the reader learns only what keeps it out.
  fs::remove(base() + ".jdx");
  testutil::ReadPermissionOnly env(platform::Env::current());
  testutil::ScopedEnv scoped(&env);
  JamArea area;
  area.setLocation(base());
  EXPECT_EQ(area.openBaseForReading(), platform::kStatusFileNotFound);
  std::vector<std::string> problems;
  area.diagnoseFiles(&problems);
  EXPECT_EQ(problems, std::vector<std::string>{"JAM: testbase.jdx is missing"});
  EXPECT_FALSE(fs::exists(base() + ".jdx"));
}

// Takes nest; only the last release unlocks. Every change writes its
// counters at its own step, so no release writes the fixed header back.
TEST_F(JamAreaTest, NestedLockReleasesOnceAndWritesNothingBack) {
  JamArea area;
  openNew(area);
  ASSERT_TRUE(area.lockBase());
  ASSERT_TRUE(area.lockBase());
  // Another open file description cannot take byte 0 meanwhile.
  std::unique_ptr<platform::File> probe;
  ASSERT_EQ(
      platform::Env::current()->openFile(base() + ".jhr", platform::kModeReadWriteShared, &probe),
      0);
  EXPECT_EQ(probe->lockRegion(0, 1), platform::kStatusLockViolation);
  // A message stored under the held lock is counted in the file at once.
  ASSERT_EQ(post(area, "All", "under the lock\r"), 0);
  // Byte 12 is the low byte of the count of active messages.
  EXPECT_EQ(testutil::readFile(base() + ".jhr")[12], 1);

  std::string jhr = testutil::readFile(base() + ".jhr");
  // Byte 20 is the low byte of the base number, which is 1 in memory. A release that wrote its
  // copy of the header back would turn the 77 into 1 again.
  jhr[20] = 77;  // the base number: no release may write it back
  testutil::writeFile(base() + ".jhr", jhr);
  ASSERT_TRUE(area.unlockBase());
  EXPECT_EQ(probe->lockRegion(0, 1), platform::kStatusLockViolation);
  ASSERT_TRUE(area.unlockBase());
  EXPECT_EQ(testutil::readFile(base() + ".jhr")[20], 77);
  EXPECT_EQ(probe->lockRegion(0, 1), 0);
  EXPECT_EQ(probe->unlockRegion(0, 1), 0);
  EXPECT_FALSE(area.unlockBase());  // not held
}

TEST_F(JamAreaTest, WriterWaitsForAPosixRecordLockOfAnotherProgram) {
  JamArea area;
  openNew(area);
  testutil::ForeignByteLock other;
  ASSERT_TRUE(other.take(base() + ".jhr", 500));
  // The message goes in once the other program lets go.
  EXPECT_EQ(post(area, "All", "after the lock\r"), 0);
  other.wait();
  EXPECT_EQ(readRaw(base()).live.size(), 1u);
}

TEST_F(JamAreaTest, FourConcurrentWritersLoseNothing) {
  constexpr int kWriters = 4;
  constexpr int kEach = 250;
  {
    // The base is made and closed before any writer starts, so the processes compete only in
    // opening and writing, not in creating.
    JamArea area;
    openNew(area);
  }
  EXPECT_TRUE(testutil::runWriterProcesses(kWriters, [&](int w) {
    // Each writer is a process of its own, so failures are counted locally and reported through
    // the return value. A failed open is counted and the loop goes on with the next message.
    int failures = 0;
    for (int i = 0; i < kEach; ++i) {
      // Each message through its own open, as separate programs would.
      JamArea area;
      area.setLocation(base());
      if (area.openBase() != 0) {
        ++failures;
        continue;
      }
      area.setAreaKind(msgarea::kAreaEcho);
      // Unique for each writer and message, "w2-17" for example, and used as both text and sender.
      // A header that ended up with another message's text is then seen at once.
      std::string tag = "w" + std::to_string(w) + "-" + std::to_string(i);
      if (post(area, "All", tag + "\r", tag) != 0) ++failures;
      area.closeBase();
    }
    return failures == 0;
  }));
  RawBase raw = readRaw(base());
  EXPECT_EQ(raw.records, static_cast<std::size_t>(kWriters * kEach));
  EXPECT_EQ(raw.activeMsgs, static_cast<uint32_t>(kWriters * kEach));
  EXPECT_EQ(raw.modCounter, static_cast<uint32_t>(kWriters * kEach));
  std::set<std::string> tags;
  for (std::size_t i = 0; i < raw.live.size(); ++i) {
    // Numbers must run from 1 to 1000 without gap or repeat, whichever process wrote the message.
    EXPECT_EQ(raw.live[i].number, i + 1);
    EXPECT_EQ(raw.live[i].text, raw.live[i].field(2) + "\r");
    tags.insert(raw.live[i].field(2));
  }
  // With 1000 records and 1000 different tags, none was lost and none stored twice.
  EXPECT_EQ(tags.size(), static_cast<std::size_t>(kWriters * kEach));
  JamArea area;
  reopen(area);
  EXPECT_EQ(walk(area).size(), static_cast<std::size_t>(kWriters * kEach));
}

TEST_F(JamAreaTest, BaseFilesFoundWithoutRegardToCase) {
  JamArea area;
  openNew(area);
  ASSERT_EQ(post(area, "All", "hello\r"), 0);
  area.closeBase();
  for (const char* ext : {".jhr", ".jdt", ".jdx", ".jlr"}) {
    std::string upper = ext;
    for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    // Gives "TestBase.JHR" and so on, while the area opened below is still told the lower-case
    // path. The area was closed before, so no open file is renamed.
    fs::rename(base() + ext, dir_.path() / "echo" / ("TestBase" + upper));
  }
  JamArea again;
  again.setLocation(base());
  ASSERT_TRUE(again.baseExists());
  ASSERT_EQ(again.openBase(), 0);
  EXPECT_EQ(walk(again), (std::vector<int32_t>{1}));
  ASSERT_EQ(post(again, "All", "second\r"), 0);
  EXPECT_FALSE(fs::exists(base() + ".jhr"));  // written into the files found
  EXPECT_EQ(walk(again), (std::vector<int32_t>{1, 2}));
}

TEST_F(JamAreaTest, LocationsThatNameNoBase) {
  JamArea area;
  area.setLocation("");
  EXPECT_FALSE(area.baseExists());
  EXPECT_EQ(area.createBase(0, 0), kStatusBadLocation);
  EXPECT_EQ(area.openBase(), kStatusBadLocation);
  JamArea longOne;
  longOne.setLocation(dir_.str() + "/" + std::string(300, 'x'));
  EXPECT_EQ(longOne.createBase(0, 0), kStatusBadLocation);
  EXPECT_EQ(longOne.openBase(), kStatusBadLocation);
  // Neither refusal may leave anything behind, not even a directory.
  EXPECT_TRUE(fs::is_empty(dir_.path()));
}

TEST_F(JamAreaTest, DamagedRecordsReadAsEmpty) {
  JamArea area;
  openNew(area);
  for (int i = 0; i < 4; ++i) ASSERT_EQ(post(area, "All", "text " + std::to_string(i) + "\r"), 0);
  area.closeBase();
  std::string jdx = testutil::readFile(base() + ".jdx");
  std::string jhr = testutil::readFile(base() + ".jhr");
  // The reverse of le32: the lowest byte goes first and the string keeps its length.
  auto put32 = [](std::string& b, std::size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
  };
  put32(jdx, 4, 0x7FFFFF00);  // 1: header offset past the end of .jhr
  // Records 2 and 3 start at bytes 8 and 16 of the index, with the header offset 4 bytes in, hence
  // 12 and 20. They are read before the damage so that it hits the right headers.
  uint32_t h2 = le32(jdx, 12), h3 = le32(jdx, 20);
  put32(jhr, h2 + 60, 0xFFFFFF00);  // 2: text offset past the end of .jdt
  put32(jhr, h3 + 8, 0xFFFFFFFF);   // 3: subfield length past everything
  put32(jhr, h3 + 64, 0xFFFFFFFF);  //    and a text running off the file
  // Of 32 bytes 29 remain: three whole records and 5 bytes of the fourth, which is no longer
  // visited.
  jdx.resize(jdx.size() - 3);       // 4: a torn last index record
  testutil::writeFile(base() + ".jdx", jdx);
  testutil::writeFile(base() + ".jhr", jhr);

  JamArea again;
  reopen(again);
  std::map<int32_t, std::vector<std::string>> texts;
  for (again.seekFrom(1); again.msgFound(); again.seekNext()) {
    again.readHeader();
    texts[again.getMsgNumber()] = lines(again);
  }
  EXPECT_EQ(texts[1], std::vector<std::string>{});
  EXPECT_EQ(texts[2], std::vector<std::string>{});
  ASSERT_FALSE(texts[3].empty());
  // Texts are numbered from 0, so message 3 holds "text 2". Its offset is intact and only its
  // length is wrong; reading can run on into the next text, so just the first line is compared.
  EXPECT_EQ(texts[3][0], "text 2");
  EXPECT_EQ(texts.count(4), 0u);
  // Writing into it again puts the new record where the torn one was.
  ASSERT_EQ(post(again, "All", "new\r"), 0);
  EXPECT_EQ(again.getMsgNumber(), 4);
  // Three whole records and the new one make 32 bytes. Appending behind the 5 torn bytes would
  // have made 37 and put the new record out of step.
  EXPECT_EQ(testutil::readFile(base() + ".jdx").size(), 32u);
}

}  // namespace
}  // namespace jam
