// Areas by the node's echo tags, end to end: news-area and the robot with a
// husky-style configuration that FIDOCONFIG names.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "formats/area_factory.h"
#include "support/cp866.h"
#include "testing/news_area_run.h"
#include "testing/test_util.h"
#include "tests/robot_area_messages.h"
#include "tests/robot_station.h"

namespace {

using testutil::Json;
using testutil::RunResult;
using testutil::TempDir;
using namespace testutil::newsarea;

// FIDOCONFIG for the programs this test starts, while it lives.
class ScopedFidoConfig {
 public:
  explicit ScopedFidoConfig(const std::string& path) {
    if (const char* was = std::getenv("FIDOCONFIG")) before_ = was;
    setenv("FIDOCONFIG", path.c_str(), 1);
  }
  ~ScopedFidoConfig() {
    if (before_.empty()) {
      unsetenv("FIDOCONFIG");
    } else {
      setenv("FIDOCONFIG", before_.c_str(), 1);
    }
  }

 private:
  std::string before_;
};

// A node's configuration in `dir`: an included file, a variable, a tag
// that reads like an AreaId, a passthrough area, and a line that would
// run a command (which would leave `ran` behind).
std::string writeNodeConfig(const TempDir& dir) {
  const std::string base = dir.str();
  testutil::writeFile(dir / "areas",
                      "EchoArea Ru.Linux [base]/ru.linux -b Jam -g A -d \"Linux talk\" 2:5020/1\n"
                      "EchoArea SU.GENERAL [base]/general -b msg\n"
                      "EchoArea PASSING passthrough\n"
                      "EchoArea RU.SQUISH [base]/ru.squish\n");
  testutil::writeFile(dir / "config",
                      "# the node\n"
                      "set base=" +
                          base +
                          "\n"
                          "NETMAILAREA NetMail [base]/netmail -b Squish\n"
                          "include [configdir]areas\n"
                          "EchoArea RAN `touch " +
                          base + "/ran`\n");
  return (dir / "config").string();
}

std::vector<std::string> post(const std::string& area) {
  return {"post", area, "--from", "Sysop", "--to", "All", "--subject", "hello"};
}

TEST(AreaTags, NewsAreaTakesTagsWhereItTakesAreaIds) {
  TempDir tmp;
  ScopedFidoConfig fido(writeNodeConfig(tmp));
  const std::string base = tmp.str();

  // A tag in any case, for post, list and copy alike.
  RunResult posted = tool(post("RU.LINUX"), "C.UTF-8", "text\n");
  ASSERT_EQ(posted.exitCode, 0) << posted.out;
  EXPECT_TRUE(std::filesystem::exists(tmp / "ru.linux.jhr"));
  EXPECT_NE(posted.out.find("backquotes"), std::string::npos) << "the refused line is told";
  EXPECT_FALSE(std::filesystem::exists(tmp / "ran")) << "a configuration line ran a command";
  RunResult listed = tool({"list", "ru.linux"});
  ASSERT_EQ(listed.exitCode, 0) << listed.out;
  EXPECT_NE(listed.out.find("hello"), std::string::npos) << listed.out;
  ASSERT_EQ(tool({"copy", "Ru.Linux", "su.general"}).exitCode, 0);
  // A dotted Squish base keeps its whole name.
  ASSERT_EQ(tool({"copy", "RU.LINUX", "ru.squish"}).exitCode, 0);
  EXPECT_TRUE(std::filesystem::exists(tmp / "ru.squish.sqd"));

  // SU.GENERAL is the tag's *.MSG directory, not the Squish base U.GENERAL.
  EXPECT_TRUE(std::filesystem::exists(tmp / "general" / "1.msg") ||
              std::filesystem::exists(tmp / "general" / "2.msg"));
  EXPECT_NE(tool({"list", "SU.GENERAL"}).out.find("hello"), std::string::npos);
  // A word the configuration does not define still reads as an AreaId.
  EXPECT_EQ(tool({"count", "J" + base + "/ru.linux"}).exitCode, 0);

  struct Refused {
    std::vector<std::string> args;
    const char* says;
  } const kRefused[] = {
      {{"list", "no.such.tag"}, "unknown area tag no.such.tag"},
      {{"copy", "RU.LINUX", "no.such.tag"}, "unknown area tag no.such.tag"},
      {{"list", "passing"}, "PASSING"},
  };
  for (const Refused& r : kRefused) {
    RunResult run = tool(r.args);
    EXPECT_EQ(run.exitCode, 1) << run.out;
    EXPECT_NE(run.out.find(r.says), std::string::npos) << run.out;
  }

  RunResult areas = tool({"areas"});
  ASSERT_EQ(areas.exitCode, 0) << areas.out;
  for (const std::string& line :
       {"NetMail                  NetmailArea  S" + base + "/netmail",
        "Ru.Linux                 EchoArea     J" + base + "/ru.linux",
        "SU.GENERAL               EchoArea     F" + base + "/general",
        std::string("PASSING                  EchoArea     passthrough")}) {
    EXPECT_NE(areas.out.find(line + "\n"), std::string::npos) << areas.out;
  }
  // Standard error (the refused line) apart from the JSON document.
  const Json json = parseJson(toolApart({"areas", "--json"}).out);
  ASSERT_EQ(json["areas"].items.size(), 5u);
  EXPECT_EQ(json["areas"].items[1]["tag"].text, "Ru.Linux");
  EXPECT_EQ(json["areas"].items[1]["areaId"].text, "J" + base + "/ru.linux");
}

TEST(AreaTags, AreasWithoutAConfigurationSaysSo) {
  if (std::filesystem::exists("/etc/fido/config"))
    GTEST_SKIP() << "this machine has /etc/fido/config";
  ScopedFidoConfig fido("/nonexistent/fido/config");
  RunResult run = tool({"areas"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.out.find("/nonexistent/fido/config"), std::string::npos) << run.out;
}

// The robot's NetMailArea by tag: requests are read and answered in the
// area the configuration names; an unknown tag stops the run naming it.
TEST(AreaTags, RobotNetMailAreaByTag) {
  robottest::Station station;
  TempDir node;
  ScopedFidoConfig fido(writeNodeConfig(node));
  const std::string areaId = "S" + node.str() + "/netmail";
  {
    msgarea::AreaPtr area;
    ASSERT_TRUE(msgarea::openArea(area, areaId));
    area->setAreaKind(msgarea::kAreaNetmail);
    robottest::putNetmail(*area, "John Smith", {2, 5020, 5, 0}, "News Robot", "SUBSCRIBE");
    msgarea::closeArea(area);
  }
  station.set("NetMailArea", "netmail");
  RunResult track = station.run("/TRACK");
  ASSERT_EQ(track.exitCode, 0) << track.out;
  const auto all = robottest::readAreaMessages(areaId);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[1].to, "John Smith");
  EXPECT_EQ(all[1].subject, "Subscribed");

  station.set("NetMailArea", "NO.SUCH");
  RunResult stopped = station.run("/TRACK");
  EXPECT_EQ(stopped.exitCode, 1);
  EXPECT_NE(stopped.out.find(support::cp866FromUtf8("нет области с тегом ") + "NO.SUCH"),
            std::string::npos)
      << stopped.out;
}

}  // namespace
