// What MsgFileArea writes into a netmail directory is exported by an
// independent tosser: crashmail scans the directory and packs each Local
// message for its destination, routed by the INTL, FMPT and TOPT lines
// that the area wrote.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/msg/msg_dir_scan.h"
#include "formats/msg/msg_file_area.h"
#include "support/coding.h"
#include "tests/testing/crashmail_peer.h"
#include "tests/testing/test_util.h"

namespace msgfmt {
namespace {

using crashpeer::addr;
using support::NetAddress;

NetAddress toNet(const crashpeer::Address& a) { return NetAddress{a.zone, a.net, a.node, a.point}; }

// Each case writes one message through MsgFileArea, runs the tosser on the directory, then checks
// the outbound packet and finally the stored file's attributes. An ASSERT that fails ends the
// whole test, so later cases do not run.
TEST(MsgCrashmail, ScanPacksOurNetmailForItsDestination) {
  if (!crashpeer::installed()) GTEST_SKIP() << crashpeer::kMissing;
  struct Case {
    const char* what;
    const char* orig;
    const char* dest;
    const char* toName;
    // The names hold net and node as four hex digits each: 5020 is 139c and 1234 is 04d2, so
    // 2:5020/1234 gives 139c04d2. A point adds a .pnt directory and its own number in eight
    // digits. Zone 1 goes to outbound.001, while zone 2 has no suffix.
    const char* file;                  // relative to the outbound root
    // INTL has no room for points, so 1:234/56.7 is split into "INTL 1:234/56" and "TOPT 7". The
    // order counts, since the lists are compared as a whole.
    std::vector<std::string> kludges;  // of the packed message, before Via
  } const kCases[] = {
      {"a point in our zone",
       "2:5020/9999",
       "2:5020/1234.5",
       "Anna Point",
       "outbound/139c04d2.pnt/00000005.out",
       {"TOPT 5", "INTL 2:5020/1234 2:5020/9999", "MSGID: 2:5020/9999 1a2b3c4d"}},
      {"a node in zone 1",
       "2:5020/9999",
       "1:234/56",
       "John Smith",
       "outbound.001/00ea0038.out",
       {"INTL 1:234/56 2:5020/9999", "MSGID: 2:5020/9999 1a2b3c4d"}},
      {"from our point to a point in zone 1",
       "2:5020/9999.3",
       "1:234/56.7",
       "Jane Doe",
       "outbound.001/00ea0038.pnt/00000007.out",
       {"TOPT 7", "FMPT 3", "INTL 1:234/56 2:5020/9999", "MSGID: 2:5020/9999 1a2b3c4d"}},
  };
  const std::vector<std::string> body = {
      "Hello from the robot.", "",
      "\x8F\xE0\xA8\xA2\xA5\xE2, \xAC\xA8\xE0!",  // code page 866
      "--- test"};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    testutil::TempDir dir;
    crashpeer::Station peer(dir.path());
    // The scan memory is shared by the whole process; dropping it makes each case read its own new
    // directory.
    DirScanMemory::forget();

    MsgFileArea area;
    area.setLocation(peer.netmail().string());
    ASSERT_EQ(area.openBase(), 0);
    area.setAreaKind(msgarea::kAreaNetmail);
    area.startMessage();
    area.setDateText("03-15-99");
    area.setTimeText("12:34:56");
    area.setLocal(true);
    area.setPrivate(true);
    area.setDestAddress(toNet(addr(c.dest)));
    area.setOrigAddress(toNet(addr(c.orig)));
    area.setFromName("News Robot");
    area.setToName(c.toName);
    area.setSubject("Re: SUBSCRIBE");
    area.writeKludge("\x01MSGID: 2:5020/9999 1a2b3c4d");
    for (const std::string& l : body) area.writeLine(l);
    ASSERT_EQ(area.writeMessage(), 0);
    // Kept for the end, where it names the stored file to read back.
    const int number = area.getMsgNumber();
    ASSERT_EQ(area.closeBase(), 0);

    testutil::RunResult r = peer.scan();
    ASSERT_EQ(r.exitCode, 0) << r.out;

    const std::vector<crashpeer::Packet> packets = peer.outbound();
    ASSERT_EQ(packets.size(), 1u) << r.out;
    const crashpeer::Packet& p = packets[0];
    EXPECT_EQ(p.file, c.file);
    EXPECT_EQ(p.file, crashpeer::outboundFile(addr(c.dest), 2));
    EXPECT_EQ(p.error, "");
    EXPECT_EQ(p.dest, addr(c.dest));
    // The packet comes from the node even when the message comes from its point .3; the point
    // shows only in the message's own address below.
    EXPECT_EQ(p.orig, addr("2:5020/9999"));
    ASSERT_EQ(p.messages.size(), 1u);
    const crashpeer::PacketMessage& m = p.messages[0];
    EXPECT_TRUE(m.hasIntl);
    EXPECT_EQ(m.orig.str(), c.orig);
    EXPECT_EQ(m.dest.str(), c.dest);
    EXPECT_EQ(m.from, "News Robot");
    EXPECT_EQ(m.to, c.toName);
    EXPECT_EQ(m.subject, "Re: SUBSCRIBE");
    EXPECT_EQ(m.date, "15 Mar 99  12:34:56");
    EXPECT_EQ(m.attr, 0x0001);  // Private; Local is not carried over the wire
    EXPECT_EQ(m.area, "");
    EXPECT_EQ(m.lines, body);
    // One more for the Via line that the tosser puts last. This must hold before end() - 1 and
    // back() are used.
    ASSERT_EQ(m.kludges.size(), c.kludges.size() + 1);
    EXPECT_EQ(std::vector<std::string>(m.kludges.begin(), m.kludges.end() - 1), c.kludges);
    // rfind from position 0 is a prefix test; what follows the @ is left unchecked.
    EXPECT_EQ(m.kludges.back().rfind("Via 2:5020/9999 @", 0), 0u) << m.kludges.back();

    // The stored message is now Sent, so that no later scan exports it again.
    const std::string stored =
        testutil::readFile(peer.netmail() / (std::to_string(number) + ".msg"));
    // Guards the two-byte read at offset 186 below.
    ASSERT_GE(stored.size(), 190u);
    EXPECT_EQ(support::decodeFixed16(reinterpret_cast<const uint8_t*>(stored.data()) + 186),
              0x0100 | 0x0008 | 0x0001);
  }
}

}  // namespace
}  // namespace msgfmt
