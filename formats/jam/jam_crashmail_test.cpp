// A JAM base that JamArea creates and fills, or packs, is accepted by an
// independent tosser: crashmail scans it as an echomail area and packs the
// new (Local, not yet Sent) messages for the area's uplink.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/jam/jam_area.h"
#include "tests/testing/crashmail_peer.h"
#include "tests/testing/test_util.h"

namespace jam {
namespace {

struct EchoMessage {
  std::string from, to, subject;
  std::vector<std::string> lines;
};

std::vector<std::string> longText() {
  std::vector<std::string> lines;
  for (int i = 1; i <= 90; ++i) {
    lines.push_back("Line " + std::to_string(i) + " " +
                    std::string(60, static_cast<char>('a' + i % 26)));
  }
  return lines;
}

// A station in `dir` whose echo area TEST.NEWS is the JAM base jam/testnews.
crashpeer::Config jamEcho(const testutil::TempDir& dir) {
  crashpeer::Config config;
  config.echoTag = "TEST.NEWS";
  config.jamBase = dir / "jam" / "testnews";
  std::filesystem::create_directories(dir / "jam");
  return config;
}

// crashmail 1.7 as packaged for 64-bit Linux fails to read some messages of
// a base with several messages ("Failed to read message #3"), and which ones
// depends only on the sizes of the headers before them: it does the same to
// bases written by other JAM libraries and to messages it tossed itself.
// Each message therefore goes into a base of its own, where it is message 1.
TEST(JamCrashmail, ScanExportsOurEchomail) {
  if (!crashpeer::installed()) GTEST_SKIP() << crashpeer::kMissing;
  const std::string origin = " * Origin: Test station (2:5020/9999)";
  std::vector<EchoMessage> messages = {
      {"News Robot", "All", "Weekly news", {"Line one", "", "--- test", origin}},
      // A long text (6 KB: crashmail 1.7 does not carry texts of 10 KB whole).
      {"Editor", "Ivan Petrov", "Re: Long message", longText()},
      // Code page 866 in the names, the subject and the text, with 0x8D.
      {"\x81\xAE\xE0\xA8\xE1",
       "\x82\xE1\xA5\xAC",
       "\x8D\xAE\xA2\xAE\xE1\xE2\xA8",
       {"\x8F\xE0\xA8\xA2\xA5\xE2, \x8D\xA8\xAD\xA0!", "--- test", origin}},
  };
  messages[1].lines.push_back(origin);

  int serial = 0;
  for (const EchoMessage& msg : messages) {
    SCOPED_TRACE(msg.subject);
    const std::string msgid = "MSGID: 2:5020/9999 1a2b3c4" + std::to_string(++serial);
    testutil::TempDir dir;
    const crashpeer::Config config = jamEcho(dir);
    crashpeer::Station peer(dir.path(), config);
    {
      JamArea area;
      area.setLocation(config.jamBase.string());
      ASSERT_EQ(area.createBase(0, 0), 0);
      ASSERT_EQ(area.openBase(), 0);
      area.setAreaKind(msgarea::kAreaEcho);
      area.startMessage();
      area.setLocal(true);
      area.setOrigAddress(msgarea::NetAddress{2, 5020, 9999, 0});
      area.setFromName(msg.from);
      area.setToName(msg.to);
      area.setSubject(msg.subject);
      area.setDateText("03-15-24");
      area.setTimeText("12:34:56");
      area.writeKludge("\x01" + msgid);
      for (const std::string& l : msg.lines) area.writeLine(l);
      ASSERT_EQ(area.writeMessage(), 0);
      EXPECT_TRUE(area.isExportPending());
      ASSERT_EQ(area.closeBase(), 0);
    }

    testutil::RunResult r = peer.scan();
    ASSERT_EQ(r.exitCode, 0) << r.out;
    const std::vector<crashpeer::Packet> packets = peer.outbound();
    ASSERT_EQ(packets.size(), 1u) << r.out;
    const crashpeer::Packet& p = packets[0];
    EXPECT_EQ(p.error, "");
    EXPECT_EQ(p.orig.str(), "2:5020/9999");
    EXPECT_EQ(p.dest.str(), "2:5020/1");
    ASSERT_EQ(p.messages.size(), 1u);
    const crashpeer::PacketMessage& m = p.messages[0];
    EXPECT_EQ(m.area, "TEST.NEWS");
    EXPECT_EQ(m.from, msg.from);
    EXPECT_EQ(m.to, msg.to);
    EXPECT_EQ(m.subject, msg.subject);
    EXPECT_EQ(m.orig.net, 5020);
    EXPECT_EQ(m.orig.node, 9999);
    EXPECT_EQ(m.dest.net, 5020);
    EXPECT_EQ(m.dest.node, 1);
    EXPECT_EQ(m.attr, 0);
    EXPECT_EQ(m.lines, msg.lines);
    EXPECT_EQ(m.kludges, (std::vector<std::string>{msgid, "PATH: 5020/9999"}));
    EXPECT_EQ(m.seenBy, std::vector<std::string>{"SEEN-BY: 5020/1 9999"});

    // crashmail marks what it exported as Sent; a second scan packs nothing.
    {
      JamArea area;
      area.setLocation(config.jamBase.string());
      ASSERT_EQ(area.openBase(), 0);
      area.setAreaKind(msgarea::kAreaEcho);
      area.seekFrom(1);
      ASSERT_TRUE(area.msgFound());
      area.readHeader();
      EXPECT_TRUE(area.isSent());
      EXPECT_TRUE(area.isLocal());
      EXPECT_FALSE(area.isExportPending());
      EXPECT_EQ(area.getFromName(), msg.from);
      ASSERT_EQ(area.closeBase(), 0);
    }
    r = peer.scan();
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(peer.outbound().size(), 1u) << r.out;
  }
}

// A base packed by us is read by the peer as we read it: messages 1 and 2
// deleted and packed away, message 3 (now the first record, the base
// number moved up) is exported whole.
TEST(JamCrashmail, ScanReadsAPackedBase) {
  if (!crashpeer::installed()) GTEST_SKIP() << crashpeer::kMissing;
  testutil::TempDir dir;
  const crashpeer::Config config = jamEcho(dir);
  crashpeer::Station peer(dir.path(), config);
  const std::vector<std::string> lines = {"The one that stays", "--- test",
                                          " * Origin: Test station (2:5020/9999)"};
  {
    JamArea area;
    area.setLocation(config.jamBase.string());
    ASSERT_EQ(area.createBase(0, 0), 0);
    ASSERT_EQ(area.openBase(), 0);
    area.setAreaKind(msgarea::kAreaEcho);
    for (const char* to : {"First", "Second", "Third"}) {
      area.startMessage();
      area.setLocal(true);
      area.setOrigAddress(msgarea::NetAddress{2, 5020, 9999, 0});
      area.setFromName("Sysop");
      area.setToName(to);
      area.setSubject(std::string("For ") + to);
      area.setDateText("03-15-24");
      area.setTimeText("12:34:56");
      for (const std::string& l : lines) area.writeLine(l);
      ASSERT_EQ(area.writeMessage(), 0);
    }
    for (int32_t n : {1, 2}) {
      area.seekFrom(n);
      area.readHeader();
      area.deleteMessage();
    }
    ASSERT_EQ(area.closeBase(), 0);
  }
  {
    JamArea area;
    area.setLocation(config.jamBase.string());
    msgarea::MaintenanceReport report;
    ASSERT_EQ(area.packBase(false, &report), 0);
    EXPECT_EQ(report.removed, (std::vector<int32_t>{1, 2}));
  }
  const testutil::RunResult r = peer.scan();
  ASSERT_EQ(r.exitCode, 0) << r.out;
  const std::vector<crashpeer::Packet> packets = peer.outbound();
  ASSERT_EQ(packets.size(), 1u) << r.out;
  ASSERT_EQ(packets[0].messages.size(), 1u) << r.out;
  EXPECT_EQ(packets[0].messages[0].to, "Third");
  EXPECT_EQ(packets[0].messages[0].lines, lines);
}

}  // namespace
}  // namespace jam
