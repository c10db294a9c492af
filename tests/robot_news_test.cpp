// `news /NEWS` end to end: news files posted to every subscriber of the
// list, then deleted or moved; the stops that must leave the news in place.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "app/subscriber_list.h"
#include "app/version.h"
#include "tests/robot_station.h"

namespace {

namespace fs = std::filesystem;
using robottest::cp;
using robottest::MsgFile;
using robottest::Station;

constexpr uint16_t kKey = 0x5A3C;

const std::string kBanner = "[lNX] QUILLMERE " NEWS_VERSION_TEXT "\n" +
                            cp("Постит новости подписчикам, принимает подписки на новости\n");
const std::string kProgress = cp("Происходит операция постинга новостей..");
const std::string kDone = cp("Новости запощены!");

struct Subscriber {
  std::string name, address;
  uint16_t net, node;
  std::vector<std::string> kludges;  // the area's lines in the posting
  std::string own;
  uint16_t ownNet, ownNode;
};

const std::vector<Subscriber> kSubscribers = {
    {"Anna Point",
     "2:5020/1234.5",
     5020,
     1234,
     {"\x01TOPT 5", "\x01INTL 2:5020/1234 2:5020/9999"},
     "2:5020/9999",
     5020,
     9999},
    {"Node Zone1", "1:234/56", 234, 56, {"\x01INTL 1:234/56 1:234/1"}, "1:234/1", 234, 1},
    {cp("Борис Медведев"),
     "2:463/68",
     463,
     68,
     {"\x01INTL 2:463/68 2:5020/9999"},
     "2:5020/9999",
     5020,
     9999},
};

void writeList(Station& st, const std::vector<Subscriber>& subscribers) {
  std::string bytes;
  for (const Subscriber& s : subscribers) {
    bytes += app::encodeSubscriberLine(s.name, s.address, kKey) + "\r\n";
  }
  testutil::writeFile(st / "users.lst", bytes);
}

std::string recipientLine(const Subscriber& s) {
  std::string l = s.name;
  if (l.size() < 30) l.resize(30, ' ');
  return l + s.address;
}

// Two news files, three subscribers: six postings, file by file, each to
// the subscribers in the order of the list; then the files are deleted
// (one of them read-only).
TEST(News, PostsEveryFileToEverySubscriber) {
  Station st;
  writeList(st, kSubscribers);
  st.writeText("news/a-first.txt", {"SUBJ: Weekly news", "Line one", cp("Свежие ") + "\x8D"});
  st.writeText("news/b-second.txt", {"No subject here", "FROM: Editor"});
  fs::permissions(st / "news/b-second.txt", fs::perms::owner_read | fs::perms::group_read);
  fs::create_directories(st / "news" / "subdir");

  testutil::RunResult r = st.run("/NEWS");
  EXPECT_EQ(r.exitCode, 0) << r.out;
  std::string console = kBanner + kProgress + "\n";
  std::string log = "D " + cp("Открыт лог-файл в ") + "T\r\nT " + kProgress + "\r\n";
  for (int file = 0; file < 2; ++file) {
    for (const Subscriber& s : kSubscribers) {
      console += recipientLine(s) + "\n";
      log += "T " + recipientLine(s) + "\r\n";
    }
  }
  EXPECT_EQ(r.out, console + kDone + "\n\n");
  EXPECT_EQ(st.logWithoutStamps(), log + "T " + kDone + "\r\n\r\n");

  const auto m = st.messages();
  ASSERT_EQ(m.size(), 6u);
  int n = 2;  // into an empty directory, the first number is 2
  std::vector<std::string> serials;
  for (int file = 0; file < 2; ++file) {
    for (const Subscriber& s : kSubscribers) {
      SCOPED_TRACE(n);
      ASSERT_TRUE(m.count(n));
      const MsgFile& msg = m.at(n++);
      if (file == 0) {
        serials.push_back(robottest::expectRobotMessage(
            msg, "News Robot", s.name, "Weekly news", s.net, s.node, s.ownNet, s.ownNode, s.kludges,
            s.own, {"Line one", cp("Свежие ") + "H"}, "Test station"));
      } else {
        serials.push_back(robottest::expectRobotMessage(msg, "Editor", s.name, "", s.net, s.node,
                                                        s.ownNet, s.ownNode, s.kludges, s.own,
                                                        {"No subject here"}, "Test station"));
      }
    }
  }
  for (std::size_t i = 1; i < serials.size(); ++i) EXPECT_LT(serials[i - 1], serials[i]);
  EXPECT_FALSE(fs::exists(st / "news/a-first.txt"));
  EXPECT_FALSE(fs::exists(st / "news/b-second.txt"));
  EXPECT_TRUE(fs::is_directory(st / "news/subdir"));
}

// DeleteNews No moves each file to OldNews as an exact copy (long lines,
// bytes of every value), replacing a file of that name there; absent leaves
// it in place to be posted again.
TEST(News, MoveOrKeep) {
  std::string bytes = "SUBJ: Archive\r\n" + std::string(700, 'x') + "\r\n";
  for (int b = 1; b < 256; ++b) {
    if (b != '\r' && b != '\n' && b != 0x1A) bytes += static_cast<char>(b);
  }
  bytes += "\r\nno line end at the end";
  {
    Station st;
    writeList(st, {kSubscribers[0]});
    st.set("DeleteNews", "No");
    testutil::writeFile(st / "news/item.txt", bytes);
    testutil::writeFile(st / "oldnews/item.txt", "an older copy");
    ASSERT_EQ(st.run("/NEWS").exitCode, 0);
    EXPECT_FALSE(fs::exists(st / "news/item.txt"));
    EXPECT_EQ(testutil::readFile(st / "oldnews/item.txt"), bytes);
    EXPECT_EQ(std::distance(fs::directory_iterator(st / "oldnews"), fs::directory_iterator()), 1);
    // The long line went into the message whole.
    const MsgFile m = st.messages().begin()->second;
    EXPECT_NE(m.text.find(std::string(700, 'x') + "\r"), std::string::npos);
  }
  {
    Station st;
    writeList(st, {kSubscribers[0]});
    st.set("DeleteNews", "");
    testutil::writeFile(st / "news/item.txt", bytes);
    ASSERT_EQ(st.run("/NEWS").exitCode, 0);
    ASSERT_EQ(st.run("/NEWS").exitCode, 0);
    EXPECT_EQ(testutil::readFile(st / "news/item.txt"), bytes);
    EXPECT_EQ(st.messages().size(), 2u);
  }
}

// A directory value of one or two characters that ends in a separator
// loses only the separator: "o/" is the directory o.
TEST(News, ShortDirectoryValuesKeepTheirName) {
  for (const char* value : {"o/", "o\\"}) {
    SCOPED_TRACE(value);
    Station st;
    writeList(st, {kSubscribers[0]});
    fs::create_directories(st / "o");
    st.set("DeleteNews", "No");
    st.set("OldNews", value);
    st.writeText("news/item.txt", {"News"});
    testutil::RunResult r = st.run("/NEWS");
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(fs::exists(st / "o/item.txt"));
    EXPECT_FALSE(fs::exists(st / "news/item.txt"));
  }
}

// The origin line never passes 79 columns, whichever own address a
// posting carries: the cut measures the longest one, not Address10.
TEST(News, OriginLineFitsTheLongestOwnAddress) {
  Station st;
  st.set("Address02", "3:5020/1957.27");
  st.set("Origin", std::string(59, 'o'));
  testutil::writeFile(st / "users.lst", app::encodeSubscriberLine("Far", "3:1/1", kKey) + "\r\n" +
                                            app::encodeSubscriberLine("Near", "2:1/1", kKey) +
                                            "\r\n");
  st.writeText("news/item.txt", {"News"});
  ASSERT_EQ(st.run("/NEWS").exitCode, 0);
  const auto m = st.messages();
  ASSERT_EQ(m.size(), 2u);
  const std::string cut(51, 'o');  // 79 - 14 fixed - 14 of 3:5020/1957.27
  EXPECT_EQ(m.at(2).lines.back(), " * Origin: " + cut + " (3:5020/1957.27)");
  EXPECT_EQ(m.at(3).lines.back(), " * Origin: " + cut + " (2:5020/9999)");
}

std::vector<std::string> serialsOf(const Station& st) {
  std::vector<std::string> out;
  for (const auto& [n, m] : st.messages()) {
    for (const std::string& l : m.lines) {
      if (l.rfind("\x01MSGID: ", 0) == 0) out.push_back(l.substr(l.size() - 8));
    }
  }
  return out;
}

// MSGID serials go on from the last one of earlier runs (remembered beside
// the subscriber file), unless the time-based value is higher.
TEST(News, SerialsGoOnAcrossRuns) {
  struct Case {
    const char* what;
    const char* stored;  // the file before the run, nullptr: none
    const char* first;   // the first serial, nullptr: time-based
  } const kCases[] = {
      {"last serial ahead of the clock", "7fffff00", "7fffff01"},
      {"time ahead of the last serial", "00000010", nullptr},
      {"no file yet", nullptr, nullptr},
      {"a damaged file counts as none", "xyz", nullptr},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    Station st;
    writeList(st, kSubscribers);
    if (c.stored) testutil::writeFile(st / "users.lst.msgid", std::string(c.stored) + "\r\n");
    st.writeText("news/item.txt", {"News"});
    ASSERT_EQ(st.run("/NEWS").exitCode, 0);
    const std::vector<std::string> serials = serialsOf(st);
    ASSERT_EQ(serials.size(), 3u);
    if (c.first) {
      EXPECT_EQ(serials[0], c.first);
    } else {
      EXPECT_LT(serials[0], "7ca00000");  // the formula's largest value is 7c9f2d02
      EXPECT_NE(serials[0], "00000011");
    }
    EXPECT_EQ(testutil::readFile(st / "users.lst.msgid"), serials.back() + "\r\n");
  }

  // Runs a moment apart: every serial once, each above the last.
  Station st;
  writeList(st, kSubscribers);
  for (int run = 0; run < 3; ++run) {
    st.writeText("news/item" + std::to_string(run) + ".txt", {"News"});
    ASSERT_EQ(st.run("/NEWS").exitCode, 0);
  }
  std::vector<std::string> serials = serialsOf(st);
  ASSERT_EQ(serials.size(), 9u);
  for (std::size_t i = 1; i < serials.size(); ++i) EXPECT_LT(serials[i - 1], serials[i]);
}

// The ends of a run before anything is posted.
TEST(News, Stops) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> settings;
    bool list, newsFile;
    int exitCode;
    std::vector<std::string> messages;  // after the progress line
  } const kCases[] = {
      {"no list", {}, false, true, 0, {"Файл со списком подписчиков не сущействует!"}},
      {"no news", {}, true, false, 1, {"Новостей нет!"}},
      {"News absent",
       {{"News", ""}},
       true,
       true,
       1,
       {"Не могу войти в директорию, указанную в параметре News!",
        "Проверьте файл конфигурации NEWS.Ctl!"}},
      {"DeleteNews No, OldNews absent",
       {{"DeleteNews", "No"}, {"OldNews", ""}},
       true,
       true,
       1,
       {"Не могу войти в директорию, указанную в параметре OldNews!",
        "Проверьте файл конфигурации NEWS.Ctl!"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    Station st;
    for (const auto& [k, v] : c.settings) st.set(k, v);
    if (c.list) writeList(st, kSubscribers);
    if (c.newsFile) st.writeText("news/item.txt", {"News"});
    testutil::RunResult r = st.run("/NEWS");
    EXPECT_EQ(r.exitCode, c.exitCode);
    std::string expected = kBanner + kProgress + "\n";
    for (const std::string& l : c.messages) expected += cp(l) + "\n";
    EXPECT_EQ(r.out, expected + "\n");
    EXPECT_TRUE(st.messages().empty());
    if (c.newsFile) {
      EXPECT_TRUE(fs::exists(st / "news/item.txt"));
    }
  }
}

// An empty list: nothing is posted, the files still go.
TEST(News, EmptyListStillDeletes) {
  Station st;
  testutil::writeFile(st / "users.lst", "");
  st.writeText("news/item.txt", {"News"});
  testutil::RunResult r = st.run("/NEWS");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, kBanner + kProgress + "\n" + kDone + "\n\n");
  EXPECT_TRUE(st.messages().empty());
  EXPECT_FALSE(fs::exists(st / "news/item.txt"));
}

// A subscriber file that is there but cannot be read is not "no list": the
// run stops in colour 12 and fails, and the news stay.
TEST(News, UnreadableListStops) {
  Station st;
  fs::create_directories(st / "users.lst");
  st.writeText("news/item.txt", {"News"});
  testutil::RunResult r = st.run("/NEWS");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, kBanner + kProgress + "\n" +
                       cp("Не могу прочитать файл со списком подписчиков [users.lst]!") + "\n\n");
  EXPECT_TRUE(st.messages().empty());
  EXPECT_TRUE(fs::exists(st / "news/item.txt"));
}

// A news file that the archive cannot take is found out before its first
// posting: it is not posted at all (posted and left, every later run would
// post it to everyone again), the run says which file stays where, in
// colour 12, goes on with the other files and fails.
TEST(News, UnmovableFileIsNotPosted) {
  Station st;
  st.set("DeleteNews", "No");
  writeList(st, kSubscribers);
  st.writeText("news/item.txt", {"SUBJ: stuck", "News"});
  st.writeText("news/later.txt", {"SUBJ: later", "News"});
  fs::create_directories(st / "oldnews/item.txt/taken");
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    testutil::RunResult r = st.run("/NEWS");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(
        r.out.find(cp("Не могу перенести файл новостей [news\\item.txt] в [oldnews\\item.txt]!\n" +
                      std::string("Файл оставлен на месте и не разослан.\n"))),
        std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find(kDone), std::string::npos);
    EXPECT_TRUE(fs::exists(st / "news/item.txt"));
    std::size_t stuck = 0, later = 0;
    for (const auto& [n, m] : st.messages()) {
      stuck += m.subject == "stuck";
      later += m.subject == "later";
    }
    EXPECT_EQ(stuck, 0u);
    EXPECT_EQ(later, kSubscribers.size());
  }
  EXPECT_FALSE(fs::exists(st / "news/later.txt"));
  EXPECT_TRUE(fs::exists(st / "oldnews/later.txt"));
}

// An archive that is the news directory under another spelling would keep
// every file there, posted again by every run: the OldNews message, exit 1,
// nothing posted.
TEST(News, OldNewsThatIsNewsStopsBeforePosting) {
  for (const char* oldNews : {"news", "news/.", "NEWS", "./news/"}) {
    SCOPED_TRACE(oldNews);
    Station st;
    writeList(st, kSubscribers);
    st.set("DeleteNews", "No");
    st.set("OldNews", oldNews);
    st.writeText("news/item.txt", {"News"});
    testutil::RunResult r = st.run("/NEWS");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, kBanner + kProgress + "\n" +
                         cp("Не могу войти в директорию, указанную в параметре OldNews!\n"
                            "Проверьте файл конфигурации NEWS.Ctl!\n") +
                         "\n");
    EXPECT_TRUE(st.messages().empty());
    EXPECT_TRUE(fs::exists(st / "news/item.txt"));
  }
}

// Who may read a file stays as the operator set it: the subscriber file
// through its rewrites, a news file in the archive (also over an older copy
// of other bits).
TEST(News, FileModesAreKept) {
  Station st;
  st.set("DeleteNews", "No");
  writeList(st, kSubscribers);
  const auto rw_r = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
  fs::permissions(st / "users.lst", rw_r);
  st.writeText("news/a.txt", {"News"});
  st.writeText("news/b.txt", {"News"});
  fs::permissions(st / "news/a.txt", rw_r);
  fs::permissions(st / "news/b.txt", fs::perms::owner_read | fs::perms::owner_write);
  st.writeText("oldnews/b.txt", {"older"});
  fs::permissions(st / "oldnews/b.txt", fs::perms::all);
  ASSERT_EQ(st.run("/NEWS").exitCode, 0);
  EXPECT_EQ(fs::status(st / "oldnews/a.txt").permissions(), rw_r);
  EXPECT_EQ(fs::status(st / "oldnews/b.txt").permissions(),
            fs::perms::owner_read | fs::perms::owner_write);

  robottest::Request q;
  q.kludges = {"INTL 2:5020/9999 2:5020/1234"};
  st.putRequest(100, q);
  ASSERT_EQ(st.run("/TRACK").exitCode, 0);
  EXPECT_EQ(fs::status(st / "users.lst").permissions(), rw_r);
}

// Temporary files of the robot's own kind that a killed run left behind are
// removed once no run can own them any more; fresh ones, and other files,
// stay; none is ever taken for news.
TEST(News, StaleTemporaryFilesAreRemoved) {
  Station st;
  st.set("DeleteNews", "No");
  writeList(st, kSubscribers);
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(25);
  for (const char* dir : {".", "news", "oldnews"}) {
    testutil::writeFile(st / dir / "abcdefgh.news-tmp", "left by a kill");
    fs::last_write_time(st / dir / "abcdefgh.news-tmp", old);
    testutil::writeFile(st / dir / "zyxwvuts.news-tmp", "fresh");
    testutil::writeFile(st / dir / "abcdefgh", "another program's");
    fs::last_write_time(st / dir / "abcdefgh", old);
  }
  st.writeText("news/item.txt", {"News"});
  testutil::RunResult r = st.run("/NEWS");
  EXPECT_EQ(r.exitCode, 0) << r.out;
  for (const char* dir : {".", "news", "oldnews"}) {
    SCOPED_TRACE(dir);
    EXPECT_FALSE(fs::exists(st / dir / "abcdefgh.news-tmp"));
    EXPECT_TRUE(fs::exists(st / dir / "zyxwvuts.news-tmp"));
  }
  // The other program's file in news/ is news (it is posted and moved).
  EXPECT_EQ(st.messages().size(), 2 * kSubscribers.size());
  EXPECT_TRUE(fs::exists(st / "oldnews/item.txt"));
}

}  // namespace
