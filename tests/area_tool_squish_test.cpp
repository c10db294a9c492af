// news-area on Squish bases (letter S): the peer library's base listed and
// shown, our own posted to, counted, marked, deleted and copied, and four
// programs posting into one base at once, checked by the independent
// reader of the Squish tests.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "formats/squish/squish_test_reader.h"
#include "tests/testing/news_area_run.h"

namespace {

using testutil::Json;
using testutil::RunResult;
using testutil::TempDir;
using testutil::newsarea::parseJson;

// news-area with `args`, standard input from `input`.
RunResult tool(const std::vector<std::string>& args, const std::string& input = "") {
  return testutil::newsarea::tool(args, "C.UTF-8", input);
}

Json json(const RunResult& r) { return parseJson(r.out); }

std::vector<std::string> lines(const Json& shown) {
  std::vector<std::string> out;
  for (const Json& l : shown["lines"].items) out.push_back(l.text);
  return out;
}

TEST(AreaToolSquish, ReadsThePeerLibrarysBase) {
  TempDir tmp;
  testutil::copyData("squish-peer", tmp / "sq");
  const std::string id = "S" + (tmp / "sq" / "testsq").string();

  Json listed = json(tool({"list", id, "--json", "--kind", "echo"}));
  ASSERT_EQ(listed["messages"].items.size(), 5u);
  std::vector<int> numbers;
  for (const Json& m : listed["messages"].items) {
    numbers.push_back(static_cast<int>(m["number"].number));
  }
  EXPECT_EQ(numbers, (std::vector<int>{1, 2, 3, 5, 6}));
  EXPECT_EQ(listed["messages"][2]["from"].text, "Борис Медведев");
  EXPECT_EQ(listed["messages"][2]["subject"].text, "Привет, мир!");
  EXPECT_EQ(listed["messages"][1]["dest"].text, "2:5020/52.3");

  // The control information comes first, one kludge a line.
  Json first = json(tool({"show", id, "1", "--json", "--kind", "echo"}));
  EXPECT_EQ(lines(first),
            (std::vector<std::string>{"\x01MSGID: 2:5020/1.5 65e72a01", "\x01PID: TestEd 1.0",
                                      "Hello robot,", "please send me the help text.", "",
                                      "--- TestEd 1.0"}));
  Json cyrillic = json(tool({"show", id, "3", "--json", "--kind", "echo"}));
  ASSERT_GE(cyrillic["lines"].items.size(), 3u);
  EXPECT_EQ(cyrillic["lines"][1].text,
            "\x01"
            "CHRS: CP866 2");
  EXPECT_EQ(cyrillic["lines"][2].text, "Здравствуйте!");
  Json longOne = json(tool({"show", id, "5", "--json", "--kind", "echo"}));
  EXPECT_GE(longOne["lines"].items.size(), 164u);
  EXPECT_EQ(tool({"show", id, "4"}).exitCode, 1);  // deleted by the peer
  EXPECT_EQ(tool({"count", id}).out, "5 messages, highest number 6\n");
}

TEST(AreaToolSquish, OwnBaseThroughEveryCommand) {
  TempDir tmp;
  std::filesystem::create_directories(tmp / "echo");
  const std::string id = "S" + (tmp / "echo" / "ru.linux").string();
  RunResult post =
      tool({"post", id, "--from", "Sysop", "--to", "All", "--subject", "Новости", "--orig",
            "2:5020/1.3", "--date", "03-15-24", "--time", "12:34:56", "--kind", "echo", "--local"},
           "\x01MSGID: 2:5020/1.3 1234abcd\nПервая строка\nsecond\n");
  ASSERT_EQ(post.exitCode, 0) << post.out;
  EXPECT_EQ(post.out, "1\n");
  // Lower-case names beside the tossers' own; the dots of the echo tag stay.
  EXPECT_TRUE(std::filesystem::exists(tmp / "echo" / "ru.linux.sqd"));
  EXPECT_TRUE(std::filesystem::exists(tmp / "echo" / "ru.linux.sqi"));
  for (const char* to : {"B", "C"}) {
    ASSERT_EQ(
        tool({"post", id, "--from", "A", "--to", to, "--subject", "s", "--kind", "echo"}, "x\n")
            .exitCode,
        0);
  }

  RunResult list = tool({"list", id, "--kind", "echo", "--utf8"});
  EXPECT_EQ(list.exitCode, 0);
  EXPECT_NE(list.out.find("Sysop"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("03-15-24 12:34"), std::string::npos) << list.out;
  Json shown = json(tool({"show", id, "1", "--json", "--kind", "echo"}));
  EXPECT_EQ(shown["subject"].text, "Новости");
  EXPECT_EQ(shown["orig"].text, "2:5020/1.3");
  EXPECT_EQ(shown["time"].text, "12:34:56");
  // What we write keeps its kludges as lines of the text.
  EXPECT_EQ(lines(shown), (std::vector<std::string>{"\x01MSGID: 2:5020/1.3 1234abcd",
                                                    "Первая строка", "second"}));

  ASSERT_EQ(tool({"mark", id, "2", "--received"}).exitCode, 0);
  EXPECT_NE(tool({"show", id, "2"}).out.find("Rcv"), std::string::npos);
  ASSERT_EQ(tool({"delete", id, "1"}).exitCode, 0);
  EXPECT_EQ(tool({"count", id}).out, "2 messages, highest number 3\n");
  EXPECT_EQ(tool({"show", id, "1"}).exitCode, 1);

  // Copied to *.MSG and back into a new Squish base: the fields both keep
  // (a *.MSG header has no zones and no seconds; these messages carry no
  // addresses).
  const std::string netId = "F" + (tmp / "net").string();
  const std::string backId = "S" + (tmp / "back" / "base").string();
  std::filesystem::create_directories(tmp / "back");
  ASSERT_EQ(tool({"copy", id, netId}).exitCode, 0);
  RunResult back = tool({"copy", netId, backId});
  EXPECT_EQ(back.out, "2 messages copied\n");
  Json a = json(tool({"show", id, "2", "--json"}));
  Json b = json(tool({"show", backId, "1", "--json"}));
  for (const char* field : {"from", "to", "subject", "date"}) {
    EXPECT_EQ(b[field].text, a[field].text) << field;
  }

  squish::check::Base base;
  for (const std::string& p :
       squish::check::checkBase((tmp / "echo" / "ru.linux").string(), &base)) {
    ADD_FAILURE() << p;
  }
  EXPECT_EQ(base.messages.size(), 2u);
  EXPECT_EQ(base.freeFrames.size(), 1u);
}

#ifndef _WIN32  // POSIX only: the writers are shell loops in the background.
// Four programs post into one base at the same time, 250 messages each:
// every message arrives once, the unique numbers have no gap, and chains,
// index and counters agree.
TEST(AreaToolSquish, FourConcurrentPostersOnOneBase) {
  TempDir tmp;
  std::filesystem::create_directories(tmp / "echo");
  const std::string base = (tmp / "echo" / "busy").string();
  constexpr int kWriters = 4;
  constexpr int kEach = 250;
  testutil::writeFile(tmp / "post.txt", "text\n");
  const std::string script = testutil::newsarea::concurrentPosts(
      {"post", "S" + base, "--to", "All", "--subject", "s", "--kind", "echo", "--from"}, kWriters,
      kEach, (tmp / "post.txt").string());
  EXPECT_EQ(testutil::runCommand(script).out, "");

  squish::check::Base b;
  for (const std::string& p : squish::check::checkBase(base, &b)) ADD_FAILURE() << p;
  ASSERT_EQ(b.messages.size(), static_cast<std::size_t>(kWriters * kEach));
  EXPECT_EQ(b.uid, static_cast<uint32_t>(kWriters * kEach + 1));
  std::set<std::string> senders;
  for (std::size_t i = 0; i < b.messages.size(); ++i) {
    EXPECT_EQ(b.messages[i].uid, i + 1);
    senders.insert(b.messages[i].from);
  }
  EXPECT_EQ(senders.size(), static_cast<std::size_t>(kWriters * kEach));
}
#endif

}  // namespace
