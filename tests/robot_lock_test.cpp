// One run of a station at a time: /TRACK and /NEWS hold the run lock beside
// the subscriber file; a second run waits for it within LockWait, then
// stops having touched nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

#include "app/subscriber_list.h"
#include "files/lock_file.h"
#include "tests/robot_station.h"

namespace {

namespace fs = std::filesystem;
using robottest::cp;
using robottest::kAttrLocal;
using robottest::Request;
using robottest::Station;

// Lists written with this key are also read back with it by listed(), so encoding and decoding
// must share one value.
constexpr uint16_t kKey = 0x5A3C;

// The node number gives the sender's name, origNode and the INTL line together, so they agree:
// subscribe(7) comes from "User 7" at 2:5020/7, the address the tests then look for in the list.
Request subscribe(uint16_t node, const char* subject = "SUBSCRIBE") {
  Request r;
  r.from = "User " + std::to_string(node);
  r.subject = subject;
  r.origNode = node;
  r.kludges = {"INTL 2:5020/9999 2:5020/" + std::to_string(node)};
  return r;
}

// Order and repeated addresses are lost in the set. A line that does not decode, or a tail without
// CRLF, is skipped, so damage shows only as an address missing from the comparison.
std::set<std::string> listed(const fs::path& p) {
  std::set<std::string> out;
  std::string bytes = testutil::readFile(p);
  std::size_t start = 0;
  for (std::size_t at; (at = bytes.find("\r\n", start)) != std::string::npos; start = at + 2) {
    std::string name, address;
    if (app::decodeSubscriberEntry(bytes.substr(start, at - start), kKey, &name, &address)) {
      out.insert(address);
    }
  }
  return out;
}

std::size_t replies(const Station& st) {
  std::size_t n = 0;
  for (const auto& [number, m] : st.messages()) n += (m.attr & kAttrLocal) != 0;
  return n;
}

TEST(RunLock, ASecondRunGivesUpAfterTheWaitTouchingNothing) {
  for (const char* mode : {"/TRACK", "/NEWS"}) {
    SCOPED_TRACE(mode);
    Station st;
    st.set("LockWait", "1");
    const std::string list = app::encodeSubscriberLine("Old", "2:5020/1", kKey) + "\r\n";
    testutil::writeFile(st / "users.lst", list);
    st.putRequest(2, subscribe(7));
    st.writeText("news/item.txt", {"News"});
    const std::string request = testutil::readFile(st / "netmail" / "2.msg");

    files::LockFile other;
    // Taken before the run starts and held past its end, so the run meets a held lock for the
    // whole of its LockWait.
    ASSERT_EQ(other.acquire((st / "users.lst.lock").string(), 0), 0);
    const auto start = std::chrono::steady_clock::now();
    testutil::RunResult r = st.run(mode);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find(cp("Другой запуск робота держит файл блокировки [users.lst.lock], "
                            "работа не начата!\n")),
              std::string::npos)
        << r.out;
    // The lower bound proves that the run waited instead of giving up at once; it is a little
    // under the full second to allow for timer differences.
    EXPECT_GE(waited, std::chrono::milliseconds(900));
    // Equal bytes mean the request was not even marked as received.
    EXPECT_EQ(testutil::readFile(st / "netmail" / "2.msg"), request);
    EXPECT_EQ(st.messages().size(), 1u);
    EXPECT_EQ(testutil::readFile(st / "users.lst"), list);
    EXPECT_TRUE(fs::exists(st / "news/item.txt"));
  }
}

TEST(RunLock, ASecondRunWaitsForTheFirst) {
  Station st;
  st.set("LockWait", "20");
  st.putRequest(2, subscribe(7));
  files::LockFile other;
  ASSERT_EQ(other.acquire((st / "users.lst.lock").string(), 0), 0);
  // The main thread blocks in st.run, so another thread has to let go of the lock: after 400 ms,
  // well within the LockWait of 20.
  std::thread releaser([&other] {
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    other.release();
  });
  testutil::RunResult r = st.run("/TRACK");
  releaser.join();
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(listed(st / "users.lst"), (std::set<std::string>{"2:5020/7"}));
  EXPECT_EQ(replies(st), 1u);
}

#ifndef _WIN32  // POSIX only: the shell starts the two runs at once.
// Two /TRACK runs started together, as cron and a mail batch do: every
// request answered once, every change in the list.
TEST(RunLock, TwoTracksAtOnceLoseNothing) {
  for (int trial = 0; trial < 3; ++trial) {
    SCOPED_TRACE(trial);
    Station st;
    std::string list;
    std::set<std::string> expected;
    for (uint16_t node = 1; node <= 10; ++node) {
      list += app::encodeSubscriberLine("Old " + std::to_string(node),
                                        "2:5020/" + std::to_string(node), kKey) +
              "\r\n";
    }
    testutil::writeFile(st / "users.lst", list);
    int number = 2;
    // Odd nodes leave the list, while HELP from the even ones changes nothing, so 2, 4, 6, 8 and
    // 10 must remain.
    for (uint16_t node = 1; node <= 10; ++node) {
      st.putRequest(number++, subscribe(node, node % 2 ? "UNSUBSCRIBE" : "HELP"));
      if (node % 2 == 0) expected.insert("2:5020/" + std::to_string(node));
    }
    for (uint16_t node = 100; node < 250; ++node) {
      st.putRequest(number++, subscribe(node));
      expected.insert("2:5020/" + std::to_string(node));
    }
    // The shell starts the program directly, not through st.run, so the settings file is written
    // here first.
    st.writeText("NEWS.Ctl", st.settings);
    const std::string news = "LC_ALL=C '" + testutil::program("news") + "' /TRACK";
    // The first run goes to the background and wait holds the shell until it ends, so the checks
    // see the work of both. The status is that of wait; the list and the replies tell how the runs
    // went.
    testutil::RunResult r = testutil::runCommand(
        "(" + news + " >a.out 2>&1 & " + news + " >b.out 2>&1; wait)", st.path());
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(listed(st / "users.lst"), expected);
    // 10 requests from listed nodes and 150 from nodes 100 to 249; a request answered by both runs
    // would raise the count.
    EXPECT_EQ(replies(st), 160u);
  }
}
#endif

}  // namespace
