// The robot with its netmail where crashmail keeps it, in a JAM base
// (NetMailArea J...): crashmail tosses the requests into the base, `news
// /TRACK` answers them and `news /NEWS` posts through the area, and
// `crashmail SCAN` packs the replies and postings for the 4D address each
// request came from.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "formats/area_factory.h"
#include "msgarea/area_check.h"
#include "tests/robot_area_messages.h"
#include "tests/robot_packed_answers.h"
#include "tests/robot_station.h"
#include "tests/testing/crashmail_peer.h"

namespace {

namespace fs = std::filesystem;
using msgarea::AreaPtr;
using robottest::AreaMessage;
using robottest::readAreaMessages;
using robottest::Requester;
using support::NetAddress;

// Message n of `from`, header, attributes and text as stored, as the only
// message of a new base `to`; false when it was not there or not stored.
bool moveAlone(const std::string& from, int32_t n, const std::string& to) {
  AreaPtr src, dst;
  if (!msgarea::openArea(src, from)) return false;
  src->setAreaKind(msgarea::kAreaNetmail);
  src->seekFrom(n);
  bool ok = src->msgFound() && src->getMsgNumber() == n && msgarea::openArea(dst, to);
  if (ok) {
    dst->setAreaKind(msgarea::kAreaNetmail);
    src->readHeader();
    NetAddress orig, dest;
    src->getOrigAddress(orig);
    src->getDestAddress(dest);
    dst->startMessage();
    dst->setDateText(src->getDateText());
    dst->setTimeText(src->getTimeText());
    dst->setLocal(src->isLocal());
    dst->setPrivate(src->isPrivate());
    dst->setDestAddress(dest);
    dst->setOrigAddress(orig);
    dst->setFromName(src->getFromName());
    dst->setToName(src->getToName());
    dst->setSubject(src->getSubject());
    src->rewindText();
    for (std::string_view run; !(run = src->readTextRun()).empty();) dst->writeText(run);
    ok = dst->writeMessage() == 0;
    ok = msgarea::closeArea(dst) && ok;
  }
  msgarea::closeArea(src);
  return ok;
}

// crashmail 1.7 (Debian, 64-bit) fails to read JAM messages by their sizes
// alone, headers and texts: a SCAN of the robot's base skips the reply
// behind a request without a word ("No messages exported") and stops at
// the posting behind that ("Failed to read message #3"); of three messages
// of one size posted by news-area it exports #1 and #3; a base of one
// message posted by news-area goes out with a text of 12, 59, 99 or 299
// bytes and is "Failed to read message #1" with one of 149 or 201, and so
// is each of the robot's messages alone in a base. Our base passes our own
// check below, and the JAM tests' independent reader reads such bases
// soundly. So the robot works in one base, as a node runs it; each message
// it wrote is then scanned alone, as message 1 of a base of its own; one
// that crashmail says it cannot read is reported as its fault and not
// checked, and when it reads none the test skips saying so. The cause, in
// crashmail's source: its JAM library reads every integer field through a
// plain, signed `char` buffer, so a byte of 0x80 or more in the low three
// bytes of a length, an offset or a subfield id reads wrong. Where `char`
// is unsigned, or in a crashmail built with those reads cast to `unsigned
// char`, every message is read and the whole test runs.
TEST(RobotCrashmailJam, RepliesAndNewsReachEveryRequester) {
  if (!crashpeer::installed()) GTEST_SKIP() << crashpeer::kMissing;
  const std::vector<Requester> kRequesters = {
      {"a point in zone 2", "Anna Point", "2:5020/1234.5", "2:5020/9999",
       "outbound/139c04d2.pnt/00000005.out"},
      {"a node in zone 1", "John Smith", "1:234/56", "1:234/1", "outbound.001/00ea0038.out"},
  };
  robottest::Station st;
  testutil::TempDir tosserDir;
  crashpeer::Config config;
  config.akas = {"2:5020/9999", "1:234/1"};
  config.netmailJam = st / "mail" / "netmail";
  // Each answer is checked for an INTL line (robot_packed_answers.h);
  // crashmail packs one from a JAM base within a zone only when told to.
  config.forceIntl = true;
  crashpeer::Station tosser(tosserDir.path(), config);
  const std::string areaId = "J" + config.netmailJam.string();

  for (const Requester& q : kRequesters) {
    testutil::RunResult w = tosser.crashwrite({q.name,
                                               q.address,
                                               "News Robot",
                                               "2:5020/9999",
                                               "SUBSCRIBE",
                                               {"Please subscribe me."},
                                               false});
    ASSERT_EQ(w.exitCode, 0) << w.out;
  }
  testutil::RunResult r = tosser.toss();
  ASSERT_EQ(r.exitCode, 0) << r.out;
  std::vector<AreaMessage> base = readAreaMessages(areaId);
  ASSERT_EQ(base.size(), kRequesters.size()) << r.out;
  for (std::size_t i = 0; i < base.size(); ++i) {
    EXPECT_EQ(base[i].to, "News Robot");
    EXPECT_EQ(support::formatNetAddress(base[i].orig), kRequesters[i].address);
    EXPECT_TRUE(base[i].isPrivate);
    EXPECT_FALSE(base[i].received);
  }

  st.set("NetMailArea", areaId);
  r = st.run("/TRACK");
  ASSERT_EQ(r.exitCode, 0) << r.out;
  st.writeText("news/weekly.txt", {"SUBJ: Weekly news", "Line one of the news."});
  r = st.run("/NEWS");
  ASSERT_EQ(r.exitCode, 0) << r.out;

  // The requests are marked Received; behind them a reply to each, then a
  // posting to each, as netmail waiting to be sent.
  base = readAreaMessages(areaId);
  {
    AreaPtr area;
    ASSERT_TRUE(msgarea::openArea(area, areaId));
    EXPECT_EQ(msgarea::checkArea(*area), std::vector<std::string>());
    msgarea::closeArea(area);
  }
  const std::size_t k = kRequesters.size();
  ASSERT_EQ(base.size(), 3 * k);
  for (std::size_t i = 0; i < k; ++i) EXPECT_TRUE(base[i].received) << i;
  std::map<std::string, std::vector<int32_t>> byRequester;
  for (std::size_t i = k; i < base.size(); ++i) {
    const AreaMessage& m = base[i];
    EXPECT_TRUE(m.local && m.isPrivate && m.exportPending && !m.sent) << m.number;
    byRequester[m.to].push_back(m.number);
  }

  std::vector<std::string> unreadable;  // what crashmail failed to read
  int scanned = 0;
  for (const Requester& q : kRequesters) {
    SCOPED_TRACE(q.what);
    ASSERT_EQ(byRequester[q.name].size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
      const robottest::PackedAnswer& answer = robottest::kPackedAnswers[i];
      SCOPED_TRACE(answer.subject);
      testutil::TempDir scanDir;
      crashpeer::Config alone = config;
      alone.netmailJam = scanDir / "mail" / "netmail";
      crashpeer::Station scanner(scanDir / "tosser", alone);
      ASSERT_TRUE(moveAlone(areaId, byRequester[q.name][i], "J" + alone.netmailJam.string()));
      r = scanner.scan();
      ASSERT_EQ(r.exitCode, 0) << r.out;
      if (r.out.find("Failed to read message") != std::string::npos) {
        unreadable.push_back(q.name + ": " + answer.subject);
        continue;
      }
      ++scanned;
      const std::vector<crashpeer::Packet> packets = scanner.outbound();
      ASSERT_EQ(packets.size(), 1u) << r.out;
      const crashpeer::Packet& p = packets[0];
      EXPECT_EQ(p.file, q.file);
      EXPECT_EQ(p.error, "");
      EXPECT_EQ(p.dest.str(), q.address);
      ASSERT_EQ(p.messages.size(), 1u);
      robottest::expectPackedAnswer(p.messages[0], q, answer);
      // crashmail marks what it packed as Sent.
      const std::vector<AreaMessage> after = readAreaMessages("J" + alone.netmailJam.string());
      ASSERT_EQ(after.size(), 1u);
      EXPECT_TRUE(after[0].sent);
    }
  }
  std::string peerFault;
  for (const std::string& u : unreadable) peerFault += "\n  " + u;
  if (!unreadable.empty()) {
    std::cout << "crashmail SCAN failed to read (its JAM fault, see above):" << peerFault << "\n";
  }
  if (scanned == 0) {
    GTEST_SKIP() << "crashmail SCAN could read none of the robot's messages in a JAM base: "
                    "its JAM library reads integer fields through a signed char buffer, so "
                    "bytes of 0x80 and more in lengths, offsets and subfield ids read wrong "
                    "(see the test):"
                 << peerFault;
  }
}

}  // namespace
