// The robot with its netmail in an area of any format, killed before each
// file-system step of /TRACK and of /NEWS (news_fault), or /TRACK with that
// step failing as on a full disk: the area opens afterwards, the next
// normal run finishes the work, and the base is sound (by itself, or after
// news-area repair for the kills the format leaves to it).
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

#include "app/subscriber_list.h"
#include "formats/area_factory.h"
#include "msgarea/area_check.h"
#include "msgarea/area_contract.h"
#include "tests/robot_area_messages.h"
#include "tests/robot_station.h"
#include "tests/testing/fault_env.h"

namespace robottest {
namespace {

using msgarea::contract::Format;

constexpr uint16_t kKey = 0x5A3C;

long stepsOf(const testutil::RunResult& r) {
  std::smatch m;
  if (!std::regex_search(r.out, m, std::regex("news_fault steps=([0-9]+)"))) return -1;
  return std::stol(m[1].str());
}

// Problems of the area after the work is done; for a format that leaves
// some kills to repair, what is left after it.
std::vector<std::string> problemsAfter(const std::string& areaId, bool repairAllowed) {
  msgarea::AreaPtr area;
  EXPECT_TRUE(msgarea::createArea(area, areaId));
  if (!area || area->openBase() != 0) return {"the area does not open"};
  std::vector<std::string> problems = msgarea::checkArea(*area);
  area.reset();
  if (problems.empty() || !repairAllowed) return problems;
  std::vector<std::string> mends;
  EXPECT_TRUE(msgarea::createArea(area, areaId));
  EXPECT_EQ(msgarea::repairArea(*area, false, &mends), 0);
  area.reset();
  EXPECT_TRUE(msgarea::createArea(area, areaId));
  if (!area || area->openBase() != 0) return {"the area does not open after repair"};
  return msgarea::checkArea(*area);
}

std::set<std::string> subscribers(const Station& station) {
  std::set<std::string> out;
  const std::string list = testutil::readFile(station / "users.lst");
  for (std::size_t start = 0, at; (at = list.find("\r\n", start)) != std::string::npos;
       start = at + 2) {
    std::string name, address;
    if (app::decodeSubscriberEntry(list.substr(start, at - start), kKey, &name, &address)) {
      out.insert(address);
    }
  }
  return out;
}

class RobotAnyFormatFault : public ::testing::TestWithParam<Format> {
 protected:
  // A station whose netmail area holds a subscribe and a help request and
  // a message to somebody else; with `news`, a subscriber and a news file.
  std::string prepare(Station& station, bool news) {
    const std::string areaId =
        netmailArea(station, GetParam(),
                    {{"Ivan Petrov", {2, 5020, 1957, 0}, "News Robot", "SUBSCRIBE"},
                     {"John Smith", {2, 5020, 58, 0}, "News Robot", "HELP"},
                     {"Ivan Petrov", {2, 5020, 1957, 0}, "Sysop", "not for the robot"}});
    if (news) {
      testutil::writeFile(station / "users.lst",
                          app::encodeSubscriberLine("Old Timer", "2:5020/77", kKey) + "\r\n");
      station.writeText("news/week.txt", {"SUBJ: This week", "Nothing happened."});
    }
    return areaId;
  }

  // Every kill point of `mode` (with `how` "fail": every step failing in
  // turn); `finished` checks the station after the stopped run and a normal
  // one.
  void stopEveryStep(const std::string& mode, bool news,
                     const std::function<void(Station&, const std::vector<AreaMessage>&)>& finished,
                     const std::string& how = "kill") {
    long total = 0;
    {
      Station station;
      prepare(station, news);
      testutil::RunResult r = station.run(how + " 0 " + mode, "news_fault");
      ASSERT_EQ(r.exitCode, 0) << r.out;
      total = stepsOf(r);
      ASSERT_GT(total, 3);
    }
    const bool repairAllowed = GetParam().killLeavesToRepair != 0;
    for (long step = 1; step <= total; ++step) {
      SCOPED_TRACE(mode + " " + how + " at step " + std::to_string(step));
      Station station;
      const std::string areaId = prepare(station, news);
      testutil::RunResult stopped =
          station.run(how + " " + std::to_string(step) + " " + mode, "news_fault");
      if (how == "kill") {
        ASSERT_EQ(stopped.exitCode, testutil::FaultEnv::kKilledExit) << stopped.out;
      } else {
        // A run that goes on past the failure says so with exit 1, or has
        // answered and marked every request.
        ASSERT_TRUE(stopped.exitCode == 0 || stopped.exitCode == 1) << stopped.out;
        if (stopped.exitCode == 0) {
          for (const AreaMessage& m : readAreaMessages(areaId)) {
            EXPECT_TRUE(m.to != "News Robot" || m.received) << m.subject << "\n" << stopped.out;
          }
        }
      }
      testutil::RunResult again = station.run(mode);
      // /NEWS ends with 1 when the killed run got as far as the file's end.
      const bool noNewsLeft = news && !fs::exists(station / "news" / "week.txt");
      ASSERT_TRUE(again.exitCode == 0 || (noNewsLeft && again.exitCode == 1)) << again.out;
      if (how == "fail") {
        // A format may leave a failed last step of a store (Ezycom: the
        // board's count) to its next writer, as it leaves a kill there;
        // after a kill the next run stores the reply again, after a failure
        // it has nothing left to store. One more message is that writer.
        msgarea::AreaPtr area;
        ASSERT_TRUE(msgarea::openArea(area, areaId));
        area->setAreaKind(msgarea::kAreaNetmail);
        putNetmail(*area, "Next Writer", {2, 5020, 3, 0}, "Somebody", "next");
        EXPECT_TRUE(msgarea::closeArea(area));
      }
      EXPECT_EQ(problemsAfter(areaId, repairAllowed), std::vector<std::string>{});
      finished(station, readAreaMessages(areaId));
      if (HasFailure()) return;
    }
  }
};

// Both requests answered and marked, the list changed once.
void trackFinished(Station& station, const std::vector<AreaMessage>& all) {
  std::size_t confirmations = 0, helps = 0;
  for (const AreaMessage& m : all) {
    if (m.to == "News Robot" || m.to == "Sysop") {
      EXPECT_EQ(m.received, m.to == "News Robot") << m.subject;
    }
    confirmations += m.subject == "Subscribed";
    helps += m.subject == "Help on the news";
  }
  EXPECT_GE(confirmations, 1u);
  EXPECT_GE(helps, 1u);
  EXPECT_EQ(subscribers(station), std::set<std::string>{"2:5020/1957"});
}

TEST_P(RobotAnyFormatFault, TrackKilledAtEveryStep) {
  stopEveryStep("/TRACK", false, trackFinished);
}

// A reply that fails half-way is stored through the area the walk holds:
// the walk still goes on from its request, marks what it answered and
// nothing else.
TEST_P(RobotAnyFormatFault, TrackWithAFailingStep) {
  stopEveryStep("/TRACK", false, trackFinished, "fail");
}

TEST_P(RobotAnyFormatFault, NewsKilledAtEveryStep) {
  stopEveryStep("/NEWS", true, [](Station& station, const std::vector<AreaMessage>& all) {
    std::size_t postings = 0;
    for (const AreaMessage& m : all) postings += m.subject == "This week" && m.to == "Old Timer";
    EXPECT_GE(postings, 1u);
    EXPECT_FALSE(fs::exists(station / "news" / "week.txt"));
  });
}

INSTANTIATE_TEST_SUITE_P(Formats, RobotAnyFormatFault,
                         ::testing::ValuesIn(msgarea::contract::formats()),
                         [](const ::testing::TestParamInfo<Format>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace robottest
