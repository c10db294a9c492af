// The robot with its netmail in an area of any format (NetMailArea): the
// requests a tosser left are answered, marked and posted to, as in a *.MSG
// directory. One table: every format the factory builds.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/subscriber_list.h"
#include "formats/area_factory.h"
#include "msgarea/area_contract.h"
#include "tests/robot_area_messages.h"
#include "tests/robot_station.h"

namespace robottest {
namespace {

using msgarea::AreaPtr;
using msgarea::contract::Format;
using support::NetAddress;

bool hasLine(const AreaMessage& m, const std::string& prefix) {
  for (const std::string& l : m.lines) {
    if (l.rfind(prefix, 0) == 0) return true;
  }
  return false;
}

class RobotAnyFormat : public ::testing::TestWithParam<Format> {};

TEST_P(RobotAnyFormat, AnswersMarksAndPostsThroughTheArea) {
  Station station;
  const std::string areaId =
      netmailArea(station, GetParam(),
                  {{"Ivan Petrov", {2, 5020, 1957, 27}, "News Robot", "SUBSCRIBE"},
                   {"John Smith", {1, 234, 5, 0}, "News Robot", "HELP"},
                   {"Ivan Petrov", {2, 5020, 1957, 27}, "Sysop", "not for the robot"}});
  testutil::RunResult track = station.run("/TRACK");
  ASSERT_EQ(track.exitCode, 0) << track.out;

  std::vector<AreaMessage> all = readAreaMessages(areaId);
  ASSERT_EQ(all.size(), 5u);
  EXPECT_TRUE(all[0].received);
  EXPECT_TRUE(all[1].received);
  EXPECT_FALSE(all[2].received);  // not addressed to the robot
  const AreaMessage& confirm = all[3];
  EXPECT_EQ(confirm.from, "News Desk");
  EXPECT_EQ(confirm.to, "Ivan Petrov");
  EXPECT_EQ(confirm.subject, "Subscribed");
  EXPECT_EQ(confirm.dest, (NetAddress{2, 5020, 1957, 27}));
  EXPECT_EQ(confirm.orig, (NetAddress{2, 5020, 9999, 0}));
  EXPECT_TRUE(confirm.local);
  EXPECT_TRUE(confirm.isPrivate);
  EXPECT_TRUE(hasLine(confirm, "\x01MSGID: 2:5020/9999 ")) << GetParam().name;
  EXPECT_TRUE(hasLine(confirm, "You are subscribed."));
  EXPECT_TRUE(confirm.exportPending);  // the tosser is told to send it
  const AreaMessage& help = all[4];
  EXPECT_EQ(help.to, "John Smith");
  EXPECT_EQ(help.subject, "Help on the news");
  EXPECT_EQ(help.dest, (NetAddress{1, 234, 5, 0}));
  EXPECT_EQ(help.orig, (NetAddress{1, 234, 1, 0}));  // the own address of its zone

  // A second run finds nothing new to answer.
  ASSERT_EQ(station.run("/TRACK").exitCode, 0);
  EXPECT_EQ(readAreaMessages(areaId).size(), 5u);

  station.writeText("news/week.txt", {"SUBJ: This week", "Nothing happened."});
  testutil::RunResult news = station.run("/NEWS");
  ASSERT_EQ(news.exitCode, 0) << news.out;
  all = readAreaMessages(areaId);
  ASSERT_EQ(all.size(), 6u);
  EXPECT_EQ(all[5].to, "Ivan Petrov");
  EXPECT_EQ(all[5].subject, "This week");
  EXPECT_EQ(all[5].dest, (NetAddress{2, 5020, 1957, 27}));
  EXPECT_TRUE(hasLine(all[5], "Nothing happened."));
  EXPECT_FALSE(fs::exists(station / "news" / "week.txt"));  // DeleteNews Yes
}

// The kinds of request of the *.MSG station's table, in any format: help,
// a new subscriber (a point), one already on the list, a leaver, someone
// not on it, an unknown word, a zone-1 node, a subject with a blank after
// the word; and what the robot leaves alone (to another name, its own
// Local mail, a request already Received).
TEST_P(RobotAnyFormat, EveryKindOfRequestAsInANetmailDirectory) {
  Station station;
  fs::create_directories(station / "mail");
  const std::string areaId = GetParam().areaIdIn((station / "mail").string());
  constexpr uint16_t kKey = 0x5A3C;
  testutil::writeFile(station / "users.lst",
                      app::encodeSubscriberLine("Old Timer", "2:5020/77", kKey) + "\r\n" +
                          app::encodeSubscriberLine("Leaver", "2:5020/88", kKey) + "\r\n");
  struct Case {
    std::string from, to, subject;
    NetAddress orig;
    bool local = false, received = false;
    std::string replySubject;  // "" : no reply
    std::string tag;           // the result on the console and in the log
    std::string msgId;         // a MSGID control line's value, kept as the format keeps it
    NetAddress replyTo{};      // where the reply goes when not orig
  };
  const std::string help = "Help on the news";
  const std::vector<Case> cases = {
      {"Ivan Petrov", "News Robot", "help", {2, 5020, 1234, 0}, false, false, help, "[H]", "", {}},
      {"Anna Point",
       "News Robot",
       "SUBSCRIBE",
       {2, 5020, 1234, 5},
       false,
       false,
       "Subscribed",
       "[N]",
       "",
       {}},
      {"Old Timer", "News Robot", "Subscribe", {2, 5020, 77, 0}, false, false, "", "[N]", "", {}},
      {"Leaver",
       "News Robot",
       "unsubscribe",
       {2, 5020, 88, 0},
       false,
       false,
       "Unsubscribed",
       "[R]",
       "",
       {}},
      {"Stranger",
       "News Robot",
       "UNSUBSCRIBE",
       {2, 5020, 99, 0},
       false,
       false,
       help,
       "[R]",
       "",
       {}},
      {"Curious", "News Robot", "What is this?", {2, 5020, 100, 0}, false, false, help, "", "", {}},
      {"Ivan Petrov", "Sysop", "SUBSCRIBE", {2, 5020, 1234, 0}, false, false, "", "", "", {}},
      {"Ivan Petrov", "News Robot", "SUBSCRIBE", {2, 5020, 1234, 0}, true, false, "", "", "", {}},
      {"Ivan Petrov", "News Robot", "SUBSCRIBE", {2, 5020, 1234, 0}, false, true, "", "", "", {}},
      {"Node Zone1",
       "NEWS ROBOT",
       "SUBSCRIBE",
       {1, 234, 56, 0},
       false,
       false,
       "Subscribed",
       "[N]",
       "",
       {}},
      {"Blank Tail", "News Robot", "SUBSCRIBE ", {2, 5020, 101, 0}, false, false, help, "", "", {}},
      // The point only the MSGID gives (JAM and Squish keep it apart from the text).
      {"Point Msgid",
       "News Robot",
       "SUBSCRIBE",
       {2, 5020, 1234, 0},
       false,
       false,
       "Subscribed",
       "[N]",
       "2:5020/1234.7 0000abcd",
       {2, 5020, 1234, 7}},
      // Last in the area, from the robot's own name: the reply goes into the
      // area being walked, after it, addressed to the robot as well, and is
      // not answered in turn.
      {"News Robot", "News Robot", "HELP", {2, 5020, 102, 0}, false, false, help, "[H]", "", {}},
  };
  {
    AreaPtr area;
    ASSERT_TRUE(msgarea::openArea(area, areaId));
    area->setAreaKind(msgarea::kAreaNetmail);
    for (const Case& c : cases) {
      area->startMessage();
      area->setDateText("12-24-26");
      area->setTimeText("10:20:30");
      area->setOrigAddress(c.orig);
      area->setDestAddress({c.orig.zone, c.orig.zone == 1 ? uint16_t{234} : uint16_t{5020},
                            c.orig.zone == 1 ? uint16_t{1} : uint16_t{9999}, 0});
      area->setFromName(c.from);
      area->setToName(c.to);
      area->setSubject(c.subject);
      area->setLocal(c.local);
      area->setReceived(c.received);
      if (!c.msgId.empty()) area->writeKludge("\x01MSGID: " + c.msgId);
      area->writeLine("please");
      ASSERT_EQ(area->writeMessage(), 0);
    }
    msgarea::closeArea(area);
  }
  station.set("NetMailArea", areaId);
  testutil::RunResult track = station.run("/TRACK");
  ASSERT_EQ(track.exitCode, 0) << track.out;

  const std::vector<AreaMessage> all = readAreaMessages(areaId);
  std::size_t replies = 0;
  for (const Case& c : cases) replies += !c.replySubject.empty();
  ASSERT_EQ(all.size(), cases.size() + replies);
  std::size_t next = cases.size();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.from + " / " + c.subject);
    const bool forRobot = c.to != "Sysop" && !c.local && !c.received;
    EXPECT_EQ(all[i].received, forRobot || c.received);  // marked, or left as it was
    EXPECT_EQ(all[i].local, c.local);
    if (!c.tag.empty()) {
      bool shown = false;  // the requester's console line carries the result
      std::size_t start = 0;
      for (std::size_t at; (at = track.out.find('\n', start)) != std::string::npos;
           start = at + 1) {
        const std::string line = track.out.substr(start, at - start);
        shown = shown || (line.find(c.from) != std::string::npos &&
                          line.find(" " + c.tag) != std::string::npos);
      }
      EXPECT_TRUE(shown) << track.out;
    }
    if (c.replySubject.empty()) continue;
    const AreaMessage& reply = all[next++];
    EXPECT_EQ(reply.to, c.from);
    EXPECT_EQ(reply.subject, c.replySubject);
    EXPECT_EQ(reply.dest, c.replyTo.net != 0 ? c.replyTo : c.orig);
    EXPECT_EQ(reply.orig,
              c.orig.zone == 1 ? (NetAddress{1, 234, 1, 0}) : (NetAddress{2, 5020, 9999, 0}));
    EXPECT_TRUE(reply.local && reply.isPrivate && !reply.received);
    // The control lines current readers thread, decode and place it by,
    // ahead of the text as every format hands them out.
    std::vector<std::string> kludges;
    for (const std::string& l : reply.lines) {
      if (!l.empty() && l[0] == '\x01') kludges.push_back(l);
    }
    for (const std::string& k : {std::string("\x01"
                                             "CHRS: CP866 2"),
                                 robottest::tzutcLine()}) {
      EXPECT_EQ(std::count(kludges.begin(), kludges.end(), k), 1) << k;
    }
    const std::string replyLine = "\x01REPLY: " + c.msgId;
    EXPECT_EQ(std::count(kludges.begin(), kludges.end(), replyLine), c.msgId.empty() ? 0 : 1);
  }
  if (GetParam().letter == 'J') {
    // JAM keeps them as header subfields, not in the message text.
    const std::string text = testutil::readFile(areaId.substr(1) + ".jdt");
    const std::string headers = testutil::readFile(areaId.substr(1) + ".jhr");
    for (const char* k : {"CP866 2", "REPLY", "TZUTC"}) {
      EXPECT_EQ(text.find(k), std::string::npos) << k;
    }
    EXPECT_NE(headers.find("CP866 2"), std::string::npos);
  }
  std::vector<std::pair<std::string, std::string>> entries;
  const std::string list = testutil::readFile(station / "users.lst");
  for (std::size_t start = 0, at; (at = list.find("\r\n", start)) != std::string::npos;
       start = at + 2) {
    std::string name, address;
    if (app::decodeSubscriberEntry(list.substr(start, at - start), kKey, &name, &address)) {
      entries.emplace_back(name, address);
    }
  }
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries,
            (std::vector<std::pair<std::string, std::string>>{{"Anna Point", "2:5020/1234.5"},
                                                              {"Node Zone1", "1:234/56"},
                                                              {"Old Timer", "2:5020/77"},
                                                              {"Point Msgid", "2:5020/1234.7"}}));
  // A second run finds nothing new to answer.
  ASSERT_EQ(station.run("/TRACK").exitCode, 0);
  EXPECT_EQ(readAreaMessages(areaId).size(), cases.size() + replies);
}

// DeleteMsg Yes: an answered request goes through the area's own delete,
// and stays answered: a format whose walk still shows a deleted message
// (Ezycom keeps it in the board, marked) must not hand it to later runs as
// a new request.
TEST_P(RobotAnyFormat, DeleteMsgYesDeletesTheAnsweredRequest) {
  Station station;
  const std::string areaId =
      netmailArea(station, GetParam(),
                  {{"Ivan Petrov", {2, 5020, 1957, 27}, "News Robot", "HELP"},
                   {"Ivan Petrov", {2, 5020, 1957, 27}, "Sysop", "not for the robot"},
                   {"John Smith", {2, 5020, 5, 0}, "News Robot", "SUBSCRIBE"}});
  station.set("DeleteMsg", "Yes");
  for (int run = 1; run <= 3; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    testutil::RunResult track = station.run("/TRACK");
    ASSERT_EQ(track.exitCode, 0) << track.out;
    const std::vector<AreaMessage> all = readAreaMessages(areaId);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].to, "Sysop");
    EXPECT_EQ(all[1].to, "Ivan Petrov");
    EXPECT_EQ(all[1].subject, "Help on the news");
    EXPECT_EQ(all[2].to, "John Smith");
    EXPECT_EQ(all[2].subject, "Subscribed");
    // Only the first run has requests to show.
    EXPECT_EQ(track.out.find("John Smith") != std::string::npos, run == 1) << track.out;
  }
}

// A message with no sender's address at all (JAM and Squish keep the
// addresses apart and may hold none, as in an echomail-type message) has no
// one to answer: it stays unanswered and unmarked, with a line that says
// why, and the requests beside it are answered.
TEST_P(RobotAnyFormat, ARequestWithoutASenderAddressIsNotAnswered) {
  Station station;
  const std::string areaId = netmailArea(station, GetParam(),
                                         {{"Echo Writer", {0, 0, 0, 0}, "News Robot", "SUBSCRIBE"},
                                          {"John Smith", {2, 5020, 5, 0}, "News Robot", "HELP"}});
  testutil::RunResult track = station.run("/TRACK");
  EXPECT_EQ(track.exitCode, 0) << track.out;
  const std::vector<AreaMessage> all = readAreaMessages(areaId);
  ASSERT_EQ(all.size(), 3u) << track.out;
  EXPECT_FALSE(all[0].received);
  EXPECT_TRUE(all[1].received);
  EXPECT_EQ(all[2].to, "John Smith");
  const std::string why = cp("  Нет адреса отправителя: запрос оставлен без ответа!");
  // The request's line without a tag (*.MSG gives zone 1 to a message
  // without INTL), then why.
  std::string line =
      "Echo Writer" + std::string(19, ' ') + (GetParam().letter == 'F' ? "1" : "0") + ":0/0.0";
  line.resize(53, ' ');
  EXPECT_NE(track.out.find(line + "\n" + why + "\n"), std::string::npos) << track.out;
  EXPECT_NE(station.logWithoutStamps().find("T " + why + "\r\n"), std::string::npos);
  // Nobody subscribed at 0:0/0.
  EXPECT_EQ(testutil::readFile(station / "users.lst").find_first_not_of("\r\n"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Formats, RobotAnyFormat, ::testing::ValuesIn(msgarea::contract::formats()),
                         [](const ::testing::TestParamInfo<Format>& info) {
                           return std::string(info.param.name);
                         });

// A NetMailArea that names no area of a built format, or one that is not
// there, stops the run before anything is touched.
TEST(RobotNetMailArea, BadIdentifiersStopTheRun) {
  Station station;
  struct Case {
    std::string value;
    const char* says;
  } cases[] = {
      {"X/var/spool/nowhere", "Неправильно указан параметр NetMailArea"},
      {"J" + (station / "missing" / "base").string(),
       "Не могу открыть нетмейл-область, указанную в параметре NetMailArea"},
  };
  for (const Case& c : cases) {
    station.set("NetMailArea", c.value);
    testutil::RunResult run = station.run("/TRACK");
    EXPECT_EQ(run.exitCode, 1) << c.value;
    EXPECT_NE(run.out.find(cp(c.says)), std::string::npos) << run.out;
    EXPECT_FALSE(fs::exists(station / "users.lst"));
    EXPECT_FALSE(fs::exists(station / "missing"));
  }
}

}  // namespace
}  // namespace robottest
