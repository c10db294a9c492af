// The robot stopped at every file-system step (news_fault): killed as by
// SIGKILL, or a step that fails as on a full disk. No stop may lose a
// subscription change, empty or cut the subscriber file, or lose a news
// file; the next normal run finishes the work.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <limits>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "app/subscriber_list.h"
#include "tests/robot_station.h"

namespace {

namespace fs = std::filesystem;
using robottest::kAttrLocal;
using robottest::kAttrReceived;
using robottest::Request;
using robottest::Station;

constexpr uint16_t kKey = 0x5A3C;
constexpr int kKilled = 99;

std::string listFile(const std::vector<std::pair<std::string, std::string>>& subscribers) {
  std::string out;
  for (const auto& [name, address] : subscribers) {
    out += app::encodeSubscriberLine(name, address, kKey) + "\r\n";
  }
  return out;
}

// The addresses in a subscriber file; fails the test when the file is not
// a whole list (the first one written by hand, or 200 lines).
std::set<std::string> addresses(const fs::path& p, const std::string& original) {
  std::string bytes = testutil::readFile(p);
  std::set<std::string> out;
  if (bytes != original) {
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), 200) << "a cut subscriber file";
  }
  std::size_t start = 0;
  for (std::size_t at; (at = bytes.find("\r\n", start)) != std::string::npos; start = at + 2) {
    std::string line = bytes.substr(start, at - start);
    if (line.empty()) continue;
    std::string name, address;
    EXPECT_TRUE(app::decodeSubscriberEntry(line, kKey, &name, &address));
    out.insert(address);
  }
  EXPECT_EQ(start, bytes.size());
  return out;
}

long stepsOf(const testutil::RunResult& r) {
  std::smatch m;
  if (!std::regex_search(r.out, m, std::regex("news_fault steps=([0-9]+)"))) return -1;
  return std::stol(m[1].str());
}

std::string faulty(const char* how, long step, const std::string& mode) {
  return std::string(how) + " " + std::to_string(step) + " " + mode;
}

struct TrackRequest {
  int number;
  const char* from;
  const char* subject;
  uint16_t node;
};

// Subscribes, unsubscribes, a duplicate and a help request.
const TrackRequest kRequests[] = {
    {2, "New One", "SUBSCRIBE", 101},   {3, "Old Two", "UNSUBSCRIBE", 2},
    {4, "New Three", "SUBSCRIBE", 103}, {5, "Old One", "SUBSCRIBE", 1},
    {6, "Helpless", "HELP", 104},       {7, "New Five", "SUBSCRIBE", 105},
    {8, "Nobody", "UNSUBSCRIBE", 106},
};
const std::set<std::string> kFinalList = {"2:5020/1", "2:5020/101", "2:5020/103", "2:5020/105"};

struct TrackStation {
  Station st;
  std::string originalList;
  explicit TrackStation(const std::string& deleteMsg) {
    st.set("DeleteMsg", deleteMsg);
    originalList = listFile({{"Old One", "2:5020/1"}, {"Old Two", "2:5020/2"}});
    testutil::writeFile(st / "users.lst", originalList);
    for (const TrackRequest& r : kRequests) {
      Request q;
      q.from = r.from;
      q.subject = r.subject;
      q.origNode = r.node;
      q.kludges = {"INTL 2:5020/9999 2:5020/" + std::to_string(r.node)};
      st.putRequest(r.number, q);
    }
  }

  // Every request already marked or deleted has its change on disk.
  void expectNoLostChange() {
    const std::set<std::string> list = addresses(st / "users.lst", originalList);
    const auto m = st.messages();
    for (const TrackRequest& r : kRequests) {
      const bool handled = !m.count(r.number) || (m.at(r.number).attr & kAttrReceived);
      if (!handled) continue;
      const std::string address = "2:5020/" + std::to_string(r.node);
      if (std::string(r.subject) == "SUBSCRIBE") {
        EXPECT_TRUE(list.count(address)) << "request " << r.number << " handled, change lost";
      } else if (std::string(r.subject) == "UNSUBSCRIBE") {
        EXPECT_FALSE(list.count(address)) << "request " << r.number << " handled, change lost";
      }
    }
  }

  // Exit 0 means every request is done: none waits to be answered again.
  void expectEveryRequestMarked() {
    const auto m = st.messages();
    for (const TrackRequest& q : kRequests) {
      EXPECT_TRUE(!m.count(q.number) || (m.at(q.number).attr & kAttrReceived))
          << "request " << q.number << " unmarked after exit 0";
    }
  }

  // A normal run afterwards leaves the list an unbroken run would leave.
  void expectRecovery() {
    testutil::RunResult r = st.run("/TRACK");
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(addresses(st / "users.lst", originalList), kFinalList);
    const auto m = st.messages();
    for (const TrackRequest& q : kRequests) {
      EXPECT_TRUE(!m.count(q.number) || (m.at(q.number).attr & kAttrReceived)) << q.number;
    }
  }
};

TEST(Fault, TrackKilledAtEveryStep) {
  for (const char* deleteMsg : {"No", "Yes"}) {
    SCOPED_TRACE(deleteMsg);
    long total;
    {
      TrackStation ts(deleteMsg);
      testutil::RunResult r = ts.st.run(faulty("kill", 0, "/TRACK"), "news_fault");
      ASSERT_EQ(r.exitCode, 0) << r.out;
      total = stepsOf(r);
      ASSERT_GT(total, 20);
      EXPECT_EQ(addresses(ts.st / "users.lst", ts.originalList), kFinalList);
    }
    for (long step = 1; step <= total; ++step) {
      SCOPED_TRACE("killed at step " + std::to_string(step));
      TrackStation ts(deleteMsg);
      testutil::RunResult r = ts.st.run(faulty("kill", step, "/TRACK"), "news_fault");
      ASSERT_EQ(r.exitCode, kKilled) << r.out;
      ts.expectNoLostChange();
      ts.expectRecovery();
      if (HasFailure()) return;
    }
  }
}

TEST(Fault, TrackWithAFailingStep) {
  for (const char* deleteMsg : {"No", "Yes"}) {
    SCOPED_TRACE(deleteMsg);
    long total;
    {
      TrackStation ts(deleteMsg);
      total = stepsOf(ts.st.run(faulty("fail", 0, "/TRACK"), "news_fault"));
      ASSERT_GT(total, 20);
    }
    for (long step = 1; step <= total; ++step) {
      SCOPED_TRACE("failure at step " + std::to_string(step));
      TrackStation ts(deleteMsg);
      testutil::RunResult r = ts.st.run(faulty("fail", step, "/TRACK"), "news_fault");
      EXPECT_TRUE(r.exitCode == 0 || r.exitCode == 1) << r.out;
      if (r.exitCode == 0) ts.expectEveryRequestMarked();
      ts.expectNoLostChange();
      ts.expectRecovery();
      if (HasFailure()) return;
    }
  }
}

// A list that cannot be rewritten, because its directory takes no new file
// or because the disk takes no more data: no confirmation may go out for a
// change it would lack (the next run would confirm the same request again,
// and again). A reply that changes nothing still goes.
TEST(Fault, NoConfirmationWhenTheListCannotBeWritten) {
  for (const char* fault : {"failin lists/", "fullin lists/"}) {
    SCOPED_TRACE(fault);
    Station st;
    st.set("UserList", "lists/users.lst");
    const std::string list = listFile({{"Old Two", "2:5020/2"}});
    testutil::writeFile(st / "lists/users.lst", list);
    testutil::writeFile(st / "lists/users.lst.lock", "");
    auto request = [&](int number, const char* from, const char* subject, uint16_t node) {
      Request q;
      q.from = from;
      q.subject = subject;
      q.origNode = node;
      q.kludges = {"INTL 2:5020/9999 2:5020/" + std::to_string(node)};
      st.putRequest(number, q);
    };
    request(2, "Helpless", "HELP", 104);
    request(3, "New One", "SUBSCRIBE", 101);
    request(4, "Old Two", "UNSUBSCRIBE", 2);
    testutil::RunResult r = st.run(std::string(fault) + " /TRACK", "news_fault");
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_NE(
        r.out.find(robottest::cp("Не могу записать файл со списком подписчиков [lists/users.lst], "
                                 "работа прервана!")),
        std::string::npos)
        << r.out;
    auto m = st.messages();
    std::vector<std::string> subjects;
    for (const auto& [n, msg] : m) {
      if (msg.attr & kAttrLocal) subjects.push_back(msg.subject);
    }
    EXPECT_EQ(subjects, std::vector<std::string>{"Help on the news"});
    EXPECT_EQ(m.at(3).attr & kAttrReceived, 0);
    EXPECT_EQ(testutil::readFile(st / "lists/users.lst"), list);

    // Each confirmation goes out once, from the run that could write the list.
    ASSERT_EQ(st.run("/TRACK").exitCode, 0);
    EXPECT_EQ(addresses(st / "lists/users.lst", list), (std::set<std::string>{"2:5020/101"}));
    subjects.clear();
    for (const auto& [n, msg] : st.messages()) {
      if (msg.attr & kAttrLocal) subjects.push_back(msg.subject);
    }
    EXPECT_EQ(subjects,
              (std::vector<std::string>{"Help on the news", "Subscribed", "Unsubscribed"}));
  }
}

const std::vector<std::pair<std::string, std::string>> kSubscribers = {
    {"One", "2:5020/1"}, {"Two", "2:5020/2"}, {"Three", "1:234/56"}};

struct NewsStation {
  Station st;
  std::vector<std::pair<std::string, std::string>> files;  // name, bytes
  explicit NewsStation(const std::string& deleteNews) {
    st.set("DeleteNews", deleteNews);
    testutil::writeFile(st / "users.lst", listFile(kSubscribers));
    for (const char* name : {"first.txt", "second.txt"}) {
      std::string bytes = "SUBJ: " + std::string(name) + "\r\n" + std::string(5000, 'n') + "\r\n";
      files.push_back({name, bytes});
      testutil::writeFile(st / "news" / name, bytes);
    }
  }

  std::size_t postingsOf(const std::string& name) {
    std::size_t n = 0;
    for (const auto& [number, m] : st.messages()) n += m.subject == name && (m.attr & kAttrLocal);
    return n;
  }

  // Each news file is whole where it was, or gone after all its postings
  // (and, when moved, whole in the archive).
  void expectNoLostNews(bool moving) {
    for (const auto& [name, bytes] : files) {
      if (fs::exists(st / "news" / name)) {
        EXPECT_EQ(testutil::readFile(st / "news" / name), bytes) << name;
        continue;
      }
      EXPECT_GE(postingsOf(name), kSubscribers.size()) << name << " went before all postings";
      if (moving) {
        EXPECT_EQ(testutil::readFile(st / "oldnews" / name), bytes) << name;
      }
    }
  }

  void expectRecovery(bool moving) {
    testutil::RunResult r = st.run("/NEWS");
    // Nothing left to post is the "no news" end.
    ASSERT_TRUE(r.exitCode == 0 || r.exitCode == 1) << r.out;
    for (const auto& [name, bytes] : files) {
      EXPECT_FALSE(fs::exists(st / "news" / name)) << name;
      EXPECT_GE(postingsOf(name), kSubscribers.size()) << name;
      // The run after a stop posts only what is missing: at most the one
      // posting stored before the stop could note it goes twice.
      EXPECT_LE(postingsOf(name), kSubscribers.size() + 1) << name;
      if (moving) {
        EXPECT_EQ(testutil::readFile(st / "oldnews" / name), bytes) << name;
      }
    }
  }
};

// A posting that cannot be stored stops the run with the file in place and
// no archive copy made for it left behind.
TEST(Fault, AStoppedPostingLeavesNoArchiveCopy) {
  NewsStation ns("No");
  testutil::RunResult r = ns.st.run("failin netmail/ /NEWS", "news_fault");
  EXPECT_EQ(r.exitCode, 1) << r.out;
  EXPECT_TRUE(fs::is_empty(ns.st / "oldnews"));
  ns.expectNoLostNews(true);
  ns.expectRecovery(true);
}

TEST(Fault, NewsKilledOrFailingAtEveryStep) {
  for (const char* how : {"kill", "fail"}) {
    for (const char* deleteNews : {"No", "Yes"}) {
      SCOPED_TRACE(std::string(how) + ", DeleteNews " + deleteNews);
      const bool moving = std::string(deleteNews) == "No";
      long total;
      {
        NewsStation ns(deleteNews);
        testutil::RunResult r = ns.st.run(faulty(how, 0, "/NEWS"), "news_fault");
        ASSERT_EQ(r.exitCode, 0) << r.out;
        total = stepsOf(r);
        ASSERT_GT(total, 12);
      }
      for (long step = 1; step <= total; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        NewsStation ns(deleteNews);
        testutil::RunResult r = ns.st.run(faulty(how, step, "/NEWS"), "news_fault");
        if (std::string(how) == "kill") {
          ASSERT_EQ(r.exitCode, kKilled) << r.out;
        } else if (r.exitCode == 0) {
          // A failure the run got over (a retry, a step of no consequence):
          // then every posting is there.
          for (const auto& [name, bytes] : ns.files) {
            EXPECT_GE(ns.postingsOf(name), kSubscribers.size()) << name;
          }
        } else {
          EXPECT_EQ(r.exitCode, 1) << r.out;
        }
        ns.expectNoLostNews(moving);
        ns.expectRecovery(moving);
        if (HasFailure()) return;
      }
    }
  }
}

}  // namespace

namespace {

// SIGKILL at moments drawn at random (fixed seed, so a failure repeats)
// within the time a whole run takes, the real `news` and no fault layer: a
// kill may land inside any system call. After each, a normal run must
// finish the work with nothing lost and at most one message sent twice
// (the one stored just before the kill could note it).
TEST(Fault, RandomSigkillsLoseNothingAndRepeatAtMostOne) {
  std::mt19937 random(20261224);
  auto runFor = [](Station& st, const std::string& mode, long micros) {
    return st.run(mode, "news", std::chrono::microseconds(micros));
  };
  auto wholeRun = [](Station& st, const std::string& mode) {
    const auto start = std::chrono::steady_clock::now();
    st.run(mode);
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                                 start)
        .count();
  };
  // The shortest of three whole runs: a run measured while the machine was
  // busy would put most kills after the end of the later runs.
  long trackMicros = std::numeric_limits<long>::max(), newsMicros = trackMicros;
  for (int i = 0; i < 3; ++i) {
    TrackStation ts("No");
    trackMicros = std::min<long>(trackMicros, wholeRun(ts.st, "/TRACK"));
    NewsStation ns("No");
    newsMicros = std::min<long>(newsMicros, wholeRun(ns.st, "/NEWS"));
  }
  int killed = 0;
  for (int trial = 0; trial < 40; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    {
      TrackStation ts("No");
      const long at = std::uniform_int_distribution<long>(0, trackMicros)(random);
      killed += runFor(ts.st, "/TRACK", at).exitCode != 0;
      ts.expectNoLostChange();
      ts.expectRecovery();
      std::size_t replies = 0;
      for (const auto& [n, m] : ts.st.messages()) replies += (m.attr & kAttrLocal) != 0;
      EXPECT_LE(replies, 6u + 1u) << "killed at " << at << " us";
    }
    {
      NewsStation ns("No");
      const long at = std::uniform_int_distribution<long>(0, newsMicros)(random);
      killed += runFor(ns.st, "/NEWS", at).exitCode != 0;
      ns.expectNoLostNews(true);
      ns.expectRecovery(true);
      std::size_t postings = 0;
      for (const auto& [name, bytes] : ns.files) postings += ns.postingsOf(name);
      EXPECT_LE(postings, 2 * kSubscribers.size() + 1) << "killed at " << at << " us";
    }
    if (HasFailure()) return;
  }
  // Most draws land inside the run (the last ones may find it finished,
  // more of them when the machine got less busy since the measurement).
  EXPECT_GT(killed, 30);
}

}  // namespace
