// The robot with its netmail in an area of any format (NetMailArea): the
// requests a tosser left are answered, marked and posted to, as in a *.MSG
// directory. One table: every format the factory builds.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "msgarea/area_contract.h"
#include "msgarea/area_factory.h"
#include "tests/robot_area_messages.h"
#include "tests/robot_station.h"

namespace robottest {
namespace {

using msgarea::AreaPtr;
using msgarea::contract::Format;
using support::NetAddress;

// A netmail message as a tosser stores it.
void putNetmail(msgarea::MessageArea& area, const std::string& from, const NetAddress& orig,
                const std::string& to, const std::string& subject) {
  area.startMessage();
  area.setDateText("12-24-26");
  area.setTimeText("10:20:30");
  area.setOrigAddress(orig);
  area.setDestAddress({2, 5020, 9999, 0});
  area.setFromName(from);
  area.setToName(to);
  area.setSubject(subject);
  area.writeLine("please");
  ASSERT_EQ(area.writeMessage(), 0);
}

bool hasLine(const AreaMessage& m, const std::string& prefix) {
  for (const std::string& l : m.lines) {
    if (l.rfind(prefix, 0) == 0) return true;
  }
  return false;
}

class RobotAnyFormat : public ::testing::TestWithParam<Format> {};

TEST_P(RobotAnyFormat, AnswersMarksAndPostsThroughTheArea) {
  Station station;
  fs::create_directories(station / "mail");
  const std::string areaId = GetParam().areaIdIn((station / "mail").string());
  {
    AreaPtr area;
    ASSERT_TRUE(msgarea::openArea(area, areaId));
    area->setAreaKind(msgarea::kAreaNetmail);
    putNetmail(*area, "Ivan Petrov", {2, 5020, 1957, 27}, "News Robot", "SUBSCRIBE");
    putNetmail(*area, "John Smith", {1, 234, 5, 0}, "News Robot", "HELP");
    putNetmail(*area, "Ivan Petrov", {2, 5020, 1957, 27}, "Sysop", "not for the robot");
    msgarea::closeArea(area);
  }
  station.set("NetMailArea", areaId);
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
      {"J" + (station / "missing" / "base").string(), "Не могу открыть нетмейл-область, указанную в параметре NetMailArea"},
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
