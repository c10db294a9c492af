// The robot between two runs of an independent tosser: requests arrive as
// packets, crashmail tosses them into the robot's netmail directory,
// `news /TRACK` answers them and `news /NEWS` posts, and crashmail then
// packs the replies and postings. Each subscriber must get both at the 4D
// address it wrote from, however that address was spelled in its request.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/subscriber_list.h"
#include "tests/robot_packed_answers.h"
#include "tests/robot_station.h"
#include "tests/testing/crashmail_peer.h"

namespace {

namespace fs = std::filesystem;
using robottest::kAttrLocal;
using robottest::kAttrPrivate;
using robottest::kAttrReceived;
using robottest::kAttrSent;

constexpr uint16_t kKey = 0x5A3C;  // the built-in scrambling key

using robottest::Requester;

std::vector<std::pair<std::string, std::string>> readList(const fs::path& p) {
  std::vector<std::pair<std::string, std::string>> out;
  const std::string bytes = testutil::readFile(p);
  std::size_t start = 0;
  for (std::size_t at; (at = bytes.find("\r\n", start)) != std::string::npos; start = at + 2) {
    const std::string line = bytes.substr(start, at - start);
    if (line.empty()) continue;
    std::string name, address;
    EXPECT_TRUE(app::decodeSubscriberEntry(line, kKey, &name, &address)) << line;
    out.push_back({name, address});
  }
  return out;
}

TEST(RobotCrashmail, RepliesAndNewsReachEveryRequester) {
  if (!crashpeer::installed()) GTEST_SKIP() << crashpeer::kMissing;
  robottest::Station st;
  testutil::TempDir tosserDir;
  crashpeer::Config config;
  config.akas = {"2:5020/9999", "1:234/1"};
  config.netmail = st / "netmail";
  crashpeer::Station tosser(tosserDir.path(), config);

  const std::vector<Requester> kRequesters = {
      {"a point in zone 2 (crashwrite: INTL, FMPT, MSGID)", "Anna Point", "2:5020/1234.5",
       "2:5020/9999", "outbound/139c04d2.pnt/00000005.out"},
      {"a node in zone 1 (crashwrite: INTL, MSGID)", "John Smith", "1:234/56", "1:234/1",
       "outbound.001/00ea0038.out"},
      {"a node of our zone without INTL (zone only in MSGID)", "Old Node", "2:5020/77",
       "2:5020/9999", "outbound/139c004d.out"},
      {"a point known only from its MSGID (INTL, no FMPT)", "Petr Point", "2:5020/4321.7",
       "2:5020/9999", "outbound/139c10e1.pnt/00000007.out"},
  };

  // The requests, as packets in the tosser's inbound directory.
  for (int i = 0; i < 2; ++i) {
    testutil::RunResult w = tosser.crashwrite({kRequesters[i].name,
                                               kRequesters[i].address,
                                               "News Robot",
                                               "2:5020/9999",
                                               "SUBSCRIBE",
                                               {"Please subscribe me."},
                                               false});
    ASSERT_EQ(w.exitCode, 0) << w.out;
  }
  crashpeer::OutMessage noIntl;
  noIntl.origNet = 5020, noIntl.origNode = 77, noIntl.destNet = 5020, noIntl.destNode = 9999;
  noIntl.to = "News Robot", noIntl.from = "Old Node", noIntl.subject = "SUBSCRIBE";
  noIntl.kludges = {"MSGID: 2:5020/77 abcdef01"};
  noIntl.lines = {"Please subscribe me.", "--- handmade"};
  tosser.putPacket(crashpeer::makePacket(crashpeer::addr("2:5020/77"),
                                         crashpeer::addr("2:5020/9999"), {noIntl}));
  crashpeer::OutMessage pointByMsgid = noIntl;
  pointByMsgid.origNode = 4321;
  pointByMsgid.from = "Petr Point";
  pointByMsgid.kludges = {"INTL 2:5020/9999 2:5020/4321", "MSGID: 2:5020/4321.7 12345678"};
  tosser.putPacket(crashpeer::makePacket(crashpeer::addr("2:5020/4321"),
                                         crashpeer::addr("2:5020/9999"), {pointByMsgid}));

  testutil::RunResult r = tosser.toss();
  ASSERT_EQ(r.exitCode, 0) << r.out;
  auto tossed = st.messages();
  ASSERT_EQ(tossed.size(), 4u) << r.out;
  for (const auto& [n, m] : tossed) {
    EXPECT_EQ(m.to, "News Robot");
    EXPECT_EQ(m.attr, kAttrPrivate | kAttrSent) << n;
  }
  // The case is only real if the tossed message has no INTL line.
  ASSERT_TRUE(tossed.count(4));
  EXPECT_EQ(tossed.at(4).from, "Old Node");
  EXPECT_EQ(tossed.at(4).lines.at(0), "\x01MSGID: 2:5020/77 abcdef01");

  r = st.run("/TRACK");
  ASSERT_EQ(r.exitCode, 0) << r.out;
  auto list = readList(st / "users.lst");
  std::sort(list.begin(), list.end());
  std::vector<std::pair<std::string, std::string>> expectedList;
  for (const Requester& q : kRequesters) expectedList.push_back({q.name, q.address});
  std::sort(expectedList.begin(), expectedList.end());
  EXPECT_EQ(list, expectedList);

  st.writeText("news/weekly.txt", {"SUBJ: Weekly news", "Line one of the news."});
  r = st.run("/NEWS");
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_FALSE(fs::exists(st / "news/weekly.txt"));

  r = tosser.scan();
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(r.out.find("lost"), std::string::npos) << r.out;

  std::map<std::string, crashpeer::Packet> byFile;
  for (crashpeer::Packet& p : tosser.outbound()) byFile[p.file] = std::move(p);
  EXPECT_EQ(byFile.size(), kRequesters.size()) << r.out;
  for (const Requester& q : kRequesters) {
    SCOPED_TRACE(q.what);
    ASSERT_TRUE(byFile.count(q.file)) << r.out;
    const crashpeer::Packet& p = byFile.at(q.file);
    EXPECT_EQ(p.error, "");
    EXPECT_EQ(p.dest.str(), q.address);
    ASSERT_EQ(p.messages.size(), 2u);
    // The answer to the request, then the posting of the news.
    for (std::size_t i = 0; i < 2; ++i) {
      SCOPED_TRACE(robottest::kPackedAnswers[i].subject);
      robottest::expectPackedAnswer(p.messages[i], q, robottest::kPackedAnswers[i]);
    }
  }

  // The requests are marked Received; the robot's eight messages left the
  // node (Sent) and stay in the directory.
  const auto after = st.messages();
  ASSERT_EQ(after.size(), 4u + 8u);
  for (const auto& [n, m] : after) {
    if (n <= 5) {
      EXPECT_EQ(m.attr, kAttrPrivate | kAttrSent | kAttrReceived) << n;
    } else {
      EXPECT_EQ(m.attr, kAttrLocal | kAttrPrivate | kAttrSent) << n;
    }
  }
}

}  // namespace
