// The Squish base an independent library wrote, read back field by field
// and line by line as the expected.json beside it says.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "formats/squish/squish_area.h"
#include "formats/squish/squish_test_reader.h"
#include "support/net_address.h"
#include "tests/testing/json_reader.h"
#include "tests/testing/test_util.h"

namespace squish {
namespace {

using testutil::Json;
using testutil::TempDir;
using testutil::unescapeBytes;

Json loadJson(const std::string& path) {
  Json j;
  std::string text = testutil::readFile(path);
  EXPECT_TRUE(testutil::readJson(text, &j)) << path;
  return j;
}

const Json& expected() {
  static const Json j = loadJson(testutil::testData("squish-peer/expected.json"));
  return j;
}

// The independent reader first: what it makes of the peer's bytes must be
// what the byte-level dump says, or it could not judge our own bases.
TEST(SquishFixture, IndependentReaderAgreesWithTheDump) {
  const Json& raw = expected()["raw"];
  check::Base base;
  std::vector<std::string> problems =
      check::checkBase(testutil::testData("squish-peer/TESTSQ"), &base);
  EXPECT_TRUE(problems.empty()) << problems.front();

  const Json& h = raw["baseHeader"];
  EXPECT_EQ(base.numMsg, h["numMsg"].integer());
  EXPECT_EQ(base.highMsg, h["highMsg"].integer());
  EXPECT_EQ(base.uid, h["uid"].integer());
  EXPECT_EQ(base.beginFrame, h["beginFrame"].integer());
  EXPECT_EQ(base.lastFrame, h["lastFrame"].integer());
  EXPECT_EQ(base.freeFrame, h["freeFrame"].integer());
  EXPECT_EQ(base.lastFreeFrame, h["lastFreeFrame"].integer());
  EXPECT_EQ(base.endFrame, h["endFrame"].integer());
  EXPECT_EQ(base.dataSize, raw["files"]["sqd"].integer());
  EXPECT_EQ(base.indexSize, raw["files"]["sqi"].integer());

  std::vector<const Json*> live, freed;
  for (const Json& f : raw["framesInFileOrder"].items) {
    (f["frameType"].integer() == 0 ? live : freed).push_back(&f);
  }
  ASSERT_EQ(base.messages.size(), live.size());
  for (std::size_t i = 0; i < live.size(); ++i) {
    const Json& f = *live[i];
    const check::Message& m = base.messages[i];
    SCOPED_TRACE("frame at " + std::to_string(f["offset"].integer()));
    EXPECT_EQ(m.frame.offset, f["offset"].integer());
    EXPECT_EQ(m.frame.next, f["next"].integer());
    EXPECT_EQ(m.frame.prev, f["prev"].integer());
    EXPECT_EQ(m.frame.frameLength, f["frameLength"].integer());
    EXPECT_EQ(m.frame.msgLength, f["msgLength"].integer());
    EXPECT_EQ(m.frame.ctrlLength, f["clen"].integer());
    EXPECT_EQ(m.attr, f["xattr"].hex());
    EXPECT_EQ(m.from, unescapeBytes(f["from"].text));
    EXPECT_EQ(m.to, unescapeBytes(f["to"].text));
    EXPECT_EQ(m.subject, unescapeBytes(f["subject"].text));
    EXPECT_EQ(m.ctrl, unescapeBytes(f["ctrlBytes"].text));
    EXPECT_EQ(m.text, unescapeBytes(f["textBytes"].text));
    EXPECT_EQ(m.uid, f["umsgid"].integer());
    EXPECT_EQ(m.hash, raw["index"][i]["hash"].hex());
  }
  ASSERT_EQ(base.freeFrames.size(), freed.size());
  EXPECT_EQ(base.freeFrames[0].offset, (*freed[0])["offset"].integer());
  EXPECT_EQ(base.freeFrames[0].frameLength, (*freed[0])["frameLength"].integer());
}

// "2024-03-05T14:07:30" as the date and time texts of the area.
void isoToTexts(const std::string& iso, std::string* date, std::string* time) {
  *date = iso.substr(5, 2) + "-" + iso.substr(8, 2) + "-" + iso.substr(2, 2);
  *time = iso.substr(11, 8);
}

support::NetAddress address(const std::string& text) {
  support::NetAddress a;
  EXPECT_TRUE(support::parseNetAddress(text, support::NetAddress(), &a)) << text;
  return a;
}

// The lines a reader should see, worked out here from the stored bytes:
// one line per kludge of the control information, then the text up to
// its NUL cut at each CR.
std::vector<std::string> expectedLines(const std::string& ctrl, const std::string& text) {
  std::vector<std::string> lines;
  std::string c = ctrl.substr(0, ctrl.find('\0'));
  for (std::size_t at = c.find('\x01'); at != std::string::npos;) {
    std::size_t next = c.find('\x01', at + 1);
    lines.push_back(c.substr(at, next == std::string::npos ? std::string::npos : next - at));
    at = next;
  }
  for (const std::string& l : testutil::splitAtCr(text)) lines.push_back(l);
  return lines;
}

std::vector<std::string> readAllLines(SquishArea& area) {
  std::vector<std::string> lines;
  area.rewindText();
  while (!area.textEnded() && lines.size() < 10000) lines.emplace_back(area.readLine(255));
  while (!lines.empty() && lines.back().empty() && area.textEnded()) lines.pop_back();
  return lines;
}

TEST(SquishFixture, PeerLibraryBaseReadsAsDumped) {
  TempDir dir;
  testutil::copyData("squish-peer", dir.path());
  const Json& api = expected()["api"];
  const Json& raw = expected()["raw"];

  SquishArea area;
  // The files are spelt TESTSQ.*: found without regard to case.
  area.setLocation(dir.str() + "/testsq");
  ASSERT_TRUE(area.baseExists());
  ASSERT_EQ(area.openBase(), 0);
  EXPECT_EQ(area.getMsgCount(), api["numMsg"].integer());
  EXPECT_EQ(area.getHighestNumber(), raw["baseHeader"]["uid"].integer() - 1);

  const Json& msgs = api["messages"];
  area.seekFrom(1);
  for (std::size_t m = 0; m < msgs.size(); ++m) {
    const Json& w = msgs[m];
    SCOPED_TRACE("message " + std::to_string(w["uid"].integer()));
    ASSERT_TRUE(area.msgFound());
    area.readHeader();
    EXPECT_EQ(area.getSequenceNumber(), w["number"].integer());
    EXPECT_EQ(area.getMsgNumber(), w["uid"].integer());
    EXPECT_EQ(area.getFromName(), unescapeBytes(w["from"].text));
    EXPECT_EQ(area.getToName(), unescapeBytes(w["to"].text));
    EXPECT_EQ(area.getSubject(), unescapeBytes(w["subject"].text));
    support::NetAddress got;
    area.getOrigAddress(got);
    EXPECT_EQ(got, address(w["orig"].text));
    area.getDestAddress(got);
    EXPECT_EQ(got, address(w["dest"].text));
    std::string date, time;
    isoToTexts(w["dateWritten"].text, &date, &time);
    EXPECT_EQ(area.getDateText(), date);
    EXPECT_EQ(area.getTimeText(), time);
    EXPECT_EQ(area.getReplyTo(), w["replyTo"].integer());
    EXPECT_EQ(area.getFirstReply(), w["reply1st"].integer());
    const uint32_t attr = w["attr"].hex();
    EXPECT_EQ(area.isPrivate(), (attr & kAttrPrivate) != 0);
    EXPECT_EQ(area.isCrash(), (attr & kAttrCrash) != 0);
    EXPECT_EQ(area.isReceived(), (attr & kAttrRead) != 0);
    EXPECT_EQ(area.isSent(), (attr & kAttrSent) != 0);
    EXPECT_EQ(area.isFileAttached(), (attr & kAttrFileAttached) != 0);
    EXPECT_EQ(area.isKillSent(), (attr & kAttrKillSent) != 0);
    EXPECT_EQ(area.isLocal(), (attr & kAttrLocal) != 0);
    EXPECT_EQ(area.isFileRequest(), (attr & kAttrFileRequest) != 0);
    EXPECT_EQ(area.isReceiptRequest(), (attr & kAttrReceiptRequest) != 0);
    EXPECT_EQ(area.isReceipt(), (attr & kAttrIsReceipt) != 0);
    EXPECT_EQ(area.isAuditRequest(), (attr & kAttrAuditRequest) != 0);
    EXPECT_EQ(area.isExportPending(), (attr & kAttrScanned) == 0);
    EXPECT_FALSE(area.isDeleted());
    EXPECT_EQ(static_cast<int64_t>(unescapeBytes(w["ctrl"].text).size()), w["ctrlLen"].integer());
    EXPECT_EQ(readAllLines(area),
              expectedLines(unescapeBytes(w["ctrl"].text), unescapeBytes(w["text"].text)));
    area.seekNext();
  }
  EXPECT_FALSE(area.msgFound());

  // The deleted message 4 is passed over both ways.
  area.seekFrom(4);
  EXPECT_EQ(area.getMsgNumber(), 5);
  area.seekPrev();
  EXPECT_EQ(area.getMsgNumber(), 3);

  // The read message to "Мария" carries the top bit in its hash: no search
  // finds it; the unread one to "Sysop" is found whatever the case asked.
  area.findFirstTo("\x8c\xa0\xe0\xa8\xef", "SYSOP");
  ASSERT_TRUE(area.searchFound());
  EXPECT_EQ(area.getMsgNumber(), 2);
  area.findNextTo();
  EXPECT_FALSE(area.searchFound());

  const Json& lr = raw["lastreadUsers0to3"];
  for (std::size_t user = 0; user < 4; ++user) {
    EXPECT_EQ(area.getLastRead(static_cast<int32_t>(user)), lr[user].integer()) << user;
  }
  EXPECT_EQ(area.closeBase(), 0);
}

// What we write into the peer's base keeps it sound: the freed frame is
// reused, the spare index record taken, the counters go on.
TEST(SquishFixture, WritingIntoThePeerBaseKeepsItSound) {
  TempDir dir;
  testutil::copyData("squish-peer", dir.path());
  SquishArea area;
  area.setLocation(dir.str() + "/TESTSQ");
  ASSERT_EQ(area.openBase(), 0);
  area.startMessage();
  area.setFromName("Netmail Robot");
  area.setToName("Ivan Petrov");
  area.setSubject("Re: Routing question");
  area.writeLine("Short answer.");
  ASSERT_EQ(area.writeMessage(), 0);
  EXPECT_EQ(area.getMsgNumber(), 7);
  area.seekFrom(3);
  area.readHeader();
  area.setSent(true);
  area.rewriteHeader();
  EXPECT_EQ(area.lastChangeStatus(), 0);
  area.seekFrom(2);
  area.deleteMessage();
  EXPECT_EQ(area.lastChangeStatus(), 0);
  ASSERT_EQ(area.closeBase(), 0);

  check::Base b;
  std::vector<std::string> problems = check::checkBase(dir.str() + "/TESTSQ", &b);
  for (const std::string& p : problems) ADD_FAILURE() << p;
  ASSERT_EQ(b.messages.size(), 5u);
  std::vector<uint32_t> uids;
  for (const auto& m : b.messages) uids.push_back(m.uid);
  EXPECT_EQ(uids, (std::vector<uint32_t>{1, 3, 5, 6, 7}));
  EXPECT_EQ(b.messages[4].frame.offset, 1442u);  // the freed frame
  EXPECT_EQ(b.endFrame, 11473u);
  EXPECT_EQ(b.uid, 8u);
  ASSERT_EQ(b.freeFrames.size(), 1u);
  EXPECT_EQ(b.freeFrames[0].offset, 626u);
  // The peer's bits of message 3 stay; ours is added.
  EXPECT_EQ(b.messages[1].attr, 0x00020104u | kAttrSent);
}

// A pack of the peer's base, read back by the independent reader: every
// message with its fields, control information, text and number as the
// peer wrote them, the freed frames given back, the last-read file as it
// was, and the base consistent.
TEST(SquishFixture, APackedPeerBaseReadsAsThePeerWroteItLessTheFreedFrames) {
  TempDir dir;
  testutil::copyData("squish-peer", dir.path());
  const std::string base = dir.str() + "/TESTSQ";
  check::Base before;
  ASSERT_EQ(check::checkBase(base, &before), std::vector<std::string>{});
  ASSERT_FALSE(before.freeFrames.empty()) << "the fixture has no freed frame";
  const std::string lastRead = testutil::readFile(base + ".sql");

  SquishArea area;
  area.setLocation(base);
  msgarea::MaintenanceReport report;
  ASSERT_EQ(area.packBase(false, &report), 0);

  check::Base after;
  std::vector<std::string> problems = check::checkBase(base, &after);
  for (const std::string& p : problems) ADD_FAILURE() << p;
  EXPECT_TRUE(after.freeFrames.empty());
  EXPECT_LT(after.dataSize, before.dataSize);
  ASSERT_EQ(after.messages.size(), before.messages.size());
  for (std::size_t k = 0; k < before.messages.size(); ++k) {
    const check::Message &a = after.messages[k], &w = before.messages[k];
    EXPECT_EQ(std::tie(a.uid, a.hash, a.attr, a.from, a.to, a.subject, a.ctrl, a.text),
              std::tie(w.uid, w.hash, w.attr, w.from, w.to, w.subject, w.ctrl, w.text))
        << "message " << w.uid;
  }
  EXPECT_EQ(std::tie(after.numMsg, after.highMsg, after.uid),
            std::tie(before.numMsg, before.highMsg, before.uid));
  EXPECT_EQ(testutil::readFile(base + ".sql"), lastRead);
}

}  // namespace
}  // namespace squish
