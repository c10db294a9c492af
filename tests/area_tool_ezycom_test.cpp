// news-area on Ezycom boards end to end, as a new user would try it: the
// peer's base listed and shown, posts read back through the independent
// reader, last-read numbers where the options say, and four programs
// posting into one board at once.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "formats/ezycom/ezycom_test_reader.h"
#include "testing/news_area_run.h"
#include "testing/test_util.h"

namespace {

namespace fs = std::filesystem;
using testutil::Json;
using testutil::RunResult;
using testutil::TempDir;
using namespace testutil::newsarea;
namespace raw = ezycom::raw;

TEST(AreaToolEzycomTest, ThePeersBaseThroughEveryCommand) {
  TempDir tmp;
  testutil::copyData("ezycom-peer/base", tmp.path());
  const std::string echo = "E0005" + tmp.str();
  const std::string netmail = "E0105" + tmp.str();

  RunResult list = tool({"list", echo, "--kind", "echo"});
  ASSERT_EQ(list.exitCode, 0) << list.out;
  EXPECT_EQ(
      list.out.rfind(
          "    1  Loc Exp      Alice Able            All                   Welcome to board five",
          0),
      0u)
      << list.out;
  EXPECT_NE(list.out.find("    4  Loc Del Exp  Frank Fox"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("12-31-79 23:58\n"), std::string::npos) << list.out;

  RunResult show = tool({"show", echo, "3"});
  EXPECT_EQ(show.exitCode, 0);
  EXPECT_NE(show.out.find("\nEve line 01: the quick brown fox jumps over the lazy dog.\n"),
            std::string::npos);
  EXPECT_NE(show.out.find("\nEve line 20: the quick brown fox jumps over the lazy dog.\n"),
            std::string::npos);

  Json shown = parseJson(tool({"show", netmail, "1", "--json"}).out);
  EXPECT_EQ(shown["orig"].text, "2:5030/2.3");
  EXPECT_EQ(shown["dest"].text, "2:5020/1.5");
  EXPECT_EQ(shown["firstReply"].integer(), 2);
  std::vector<std::string> attrs;
  for (const Json& a : shown["attributes"].items) attrs.push_back(a.text);
  EXPECT_EQ(attrs, (std::vector<std::string>{"Pvt", "Cra", "Loc", "Exp"}));
  ASSERT_EQ(shown["lines"].items.size(), 7u);
  EXPECT_EQ(shown["lines"][0].text, "\x01INTL 2:5020/1 2:5030/2");
  EXPECT_EQ(shown["lines"][6].text, "Carol");

  RunResult post = tool({"post", echo, "--from", "Sysop", "--to", "Иван", "--subject", "Новости",
                         "--date", "03-15-24", "--time", "12:34", "--kind", "echo", "--local"},
                        "C.UTF-8", "Первая строка\nsecond\n");
  ASSERT_EQ(post.exitCode, 0) << post.out;
  EXPECT_EQ(post.out, "6\n");
  raw::Board b = raw::readBoard(tmp.path(), 5);
  ASSERT_EQ(b.headers.size(), 6u);
  EXPECT_EQ(b.headers[5].textStart, 1364);
  EXPECT_EQ(b.headers[5].text, testutil::cp866Of("Первая строка\rsecond\r") + '\0');
  EXPECT_EQ(b.headers[5].subject, testutil::cp866Of("Новости"));
  EXPECT_NE(b.headers[5].msgAttr & 0x40, 0);  // local
  EXPECT_EQ(raw::count(tmp.path(), 5), 6);
  std::vector<raw::FastRecord> fast = raw::readFast(tmp.path());
  ASSERT_EQ(fast.size(), 11u);
  EXPECT_EQ(fast.back().crc, raw::nameCrc(testutil::cp866Of("Иван")));
  EXPECT_EQ(fast.back().number, 6);
  RunResult again = tool({"show", echo, "6", "--utf8"});
  EXPECT_NE(again.out.find("Subject: Новости\n"), std::string::npos) << again.out;
  EXPECT_NE(again.out.find("\nПервая строка\nsecond\n"), std::string::npos) << again.out;

  // A reply number the 16-bit field cannot hold is refused, not cut.
  EXPECT_EQ(
      tool({"post", echo, "--from", "a", "--to", "b", "--subject", "c", "--reply-to", "70000"}, "C",
           "x")
          .exitCode,
      2);
}

TEST(AreaToolEzycomTest, LastReadWhereTheOptionsSay) {
  TempDir tmp;
  testutil::copyData("ezycom-peer/base", tmp.path());
  const std::string echo = "E0005" + tmp.str();
  EXPECT_EQ(tool({"lastread", echo, "0"}).out, "3\n");
  EXPECT_EQ(tool({"lastread", echo, "1"}).out, "0\n");  // stored 0: nothing read
  EXPECT_EQ(tool({"lastread", echo, "2", "--json"}).out, "{\"user\":2,\"lastRead\":5}\n");
  EXPECT_EQ(tool({"lastread", echo, "1", "4"}).out, "4\n");
  EXPECT_EQ(raw::lastReadWord(tmp.path(), 5, 1, 2176), 5);

  fs::create_directories(tmp / "system");
  const std::vector<std::string> elsewhere = {"--lastread-dir", (tmp / "system").string(),
                                              "--lastread-record", "442"};
  std::vector<std::string> args = {"lastread", echo, "3", "9"};
  args.insert(args.end(), elsewhere.begin(), elsewhere.end());
  EXPECT_EQ(tool(args).out, "9\n");
  EXPECT_EQ(raw::lastReadWord(tmp / "system", 5, 3, 442), 10);
  EXPECT_EQ(tool({"lastread", echo, "3"}).out, "0\n");  // not in the base directory's file

  EXPECT_EQ(tool({"lastread", echo, "0", "70000"}).exitCode, 1);
  EXPECT_EQ(tool({"lastread", echo, "0", "--lastread-record", "x"}).exitCode, 2);
}

TEST(AreaToolEzycomTest, WhatANewUserMistypes) {
  TempDir tmp;
  // A board that is not there is neither listed nor made.
  RunResult missing = tool({"list", "E0005" + tmp.str()});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.out.find("does not exist"), std::string::npos) << missing.out;
  EXPECT_TRUE(fs::is_empty(tmp.path()));
  // A board without its text file is looked at, not mended: nothing appears.
  fs::create_directories(tmp / "AREA1");
  testutil::writeFile(tmp / "AREA1" / "MSGH001.BBS", "");
  for (const char* command : {"list", "count", "check"}) {
    RunResult half = tool({command, "E0001" + tmp.str()});
    EXPECT_EQ(half.exitCode, 1) << command;
    EXPECT_NE(half.out.find("AREA1/MSGT001.BBS is missing"), std::string::npos) << half.out;
  }
  EXPECT_EQ(std::distance(fs::recursive_directory_iterator(tmp.path()),
                          fs::recursive_directory_iterator()),
            2);
  fs::remove_all(tmp / "AREA1");
  // A board number the base cannot hold is told as such, not as a missing area.
  for (const char* board : {"0000", "1000"}) {
    RunResult outside = tool({"list", std::string("E") + board + tmp.str()});
    EXPECT_EQ(outside.exitCode, 1);
    EXPECT_NE(outside.out.find(std::string("board ") + (board[0] == '1' ? "1000" : "0") +
                               " is outside 1..999"),
              std::string::npos)
        << outside.out;
  }
  // Board numbers outside 1..999, and a location without four digits.
  for (const std::string& id : {"E0000" + tmp.str(), "E1000" + tmp.str(), "E5" + tmp.str()}) {
    EXPECT_EQ(tool({"post", id, "--from", "a", "--to", "b", "--subject", "c"}, "C", "x").exitCode,
              1)
        << id;
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(tmp.path()), fs::directory_iterator()), 0);
  // The first post makes the board and the shared files.
  ASSERT_EQ(
      tool({"post", "e0101" + tmp.str(), "--from", "a", "--to", "b", "--subject", "c"}, "C", "x")
          .out,
      "1\n");
  EXPECT_TRUE(fs::exists(tmp / "AREA2" / "MSGH101.BBS"));
  EXPECT_EQ(testutil::readFile(tmp / "MSGCOUNT.BBS").size(), 2048u);
}

#ifndef _WIN32  // POSIX only: the writers are shell loops in the background.
// Four programs post into one board at the same time, 250 messages each:
// every message arrives once, numbered without a gap, and the headers, the
// texts, the recipient index and the count agree.
TEST(AreaToolEzycomTest, FourConcurrentPostersOnOneBoard) {
  TempDir tmp;
  const std::string id = "E0005" + tmp.str();
  constexpr int kWriters = 4;
  constexpr int kEach = 250;
  constexpr int kAll = kWriters * kEach;
  testutil::writeFile(tmp / "stdin.txt", "text\n");
  std::string script =
      concurrentPosts({"post", id, "--to", "All", "--subject", "s", "--kind", "echo", "--from"},
                      kWriters, kEach, (tmp / "stdin.txt").string());
  RunResult r = testutil::runCommand(script);
  EXPECT_EQ(r.out, "");

  raw::Board b = raw::readBoard(tmp.path(), 5);
  EXPECT_EQ(b.headerBytes, static_cast<std::size_t>(kAll) * 186);
  ASSERT_EQ(b.headers.size(), static_cast<std::size_t>(kAll));
  std::set<std::string> from;
  int64_t nextText = 0;
  for (const raw::Header& h : b.headers) {
    from.insert(h.from);
    // Each text right after the one before: no text lost, none written twice.
    EXPECT_EQ(h.textStart, nextText);
    EXPECT_EQ(h.text, std::string("text\r\0", 6));
    nextText = h.textStart + h.textLength;
  }
  EXPECT_EQ(static_cast<std::size_t>(nextText), b.textBytes);
  EXPECT_EQ(from.size(), static_cast<std::size_t>(kAll));
  EXPECT_EQ(raw::count(tmp.path(), 5), kAll);
  std::vector<raw::FastRecord> fast = raw::readFast(tmp.path());
  ASSERT_EQ(fast.size(), static_cast<std::size_t>(kAll));
  std::set<int> numbers;
  for (const raw::FastRecord& f : fast) {
    EXPECT_EQ(f.board, 5);
    EXPECT_EQ(f.crc, raw::nameCrc("ALL"));
    numbers.insert(f.number);
  }
  EXPECT_EQ(numbers.size(), static_cast<std::size_t>(kAll));
  EXPECT_EQ(*numbers.begin(), 1);
  EXPECT_EQ(*numbers.rbegin(), kAll);

  Json listed = parseJson(tool({"list", id, "--json", "--kind", "echo"}).out);
  ASSERT_EQ(listed["messages"].items.size(), static_cast<std::size_t>(kAll));
  for (std::size_t i = 0; i < listed["messages"].items.size(); ++i) {
    EXPECT_EQ(listed["messages"][i]["number"].integer(), static_cast<int64_t>(i + 1));
  }
}
#endif

}  // namespace
