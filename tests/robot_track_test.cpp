// `news /TRACK` end to end: a station with requests as a tosser stores them,
// the built program run in it, and every file it leaves checked.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/subscriber_list.h"
#include "app/version.h"
#include "tests/robot_station.h"

namespace {

namespace fs = std::filesystem;
using robottest::cp;
using robottest::kAttrLocal;
using robottest::kAttrPrivate;
using robottest::kAttrReceived;
using robottest::kAttrSent;
using robottest::MsgFile;
using robottest::Request;
using robottest::Station;

constexpr uint16_t kKey = 0x5A3C;

std::string listFile(const std::vector<std::pair<std::string, std::string>>& subscribers) {
  std::string out;
  for (const auto& [name, address] : subscribers) {
    out += app::encodeSubscriberLine(name, address, kKey) + "\r\n";
  }
  return out;
}

struct ListContents {
  std::size_t lines = 0;
  std::vector<std::pair<std::string, std::string>> entries;  // in file order
  std::vector<std::string> beyond;                           // lines after the 200th
  bool emptyTail = true;  // every line after the entries is empty
};

ListContents readList(const fs::path& p, uint16_t key = kKey) {
  std::string bytes = testutil::readFile(p);
  ListContents c;
  std::size_t start = 0;
  bool inTail = false;
  for (std::size_t at; (at = bytes.find("\r\n", start)) != std::string::npos; start = at + 2) {
    std::string line = bytes.substr(start, at - start);
    ++c.lines;
    if (c.lines > 200) {
      c.beyond.push_back(line);
      continue;
    }
    if (line.empty()) {
      inTail = true;
      continue;
    }
    if (inTail) c.emptyTail = false;
    std::string name, address;
    EXPECT_TRUE(app::decodeSubscriberEntry(line, key, &name, &address));
    c.entries.push_back({name, address});
  }
  EXPECT_EQ(start, bytes.size());
  return c;
}

std::string requestLine(const std::string& name, const std::string& address4d) {
  std::string l = name;
  if (l.size() < 30) l.resize(30, ' ');
  l += address4d;
  if (l.size() < 53) l.resize(53, ' ');
  return l;
}

// Console form of a tagged request line (the tag at column 62).
std::string shown(const std::string& line, const std::string& tagUtf8 = "") {
  if (tagUtf8.empty()) return line + "\n";
  return line + std::string(61 - line.size(), ' ') + cp(tagUtf8) + "\n";
}
// Log form of the same line.
std::string logged(const std::string& line, const std::string& tagUtf8 = "") {
  return "T " + line + cp(tagUtf8) + "\r\n";
}

const std::string kBanner = "[lNX] QUILLMERE " NEWS_VERSION_TEXT "\n" +
                            cp("Постит новости подписчикам, принимает подписки на новости\n");
const std::string kProgress = cp("Происходит операция поиска сообщений к News Robot'ю/у..");

std::string prompt(int count) {
  return cp("Сканирую сообщение: ") + (count ? std::to_string(100000 + count).substr(1) : "") +
         "\n";
}

std::string logOf(const std::string& entries) {
  return "D " + cp("Открыт лог-файл в ") + "T\r\nT " + kProgress + "\r\n" + entries + "\r\n";
}

Request request(const std::string& from, const std::string& subject, uint16_t net, uint16_t node,
                std::vector<std::string> kludges) {
  Request r;
  r.from = from;
  r.subject = subject;
  r.origNet = net;
  r.origNode = node;
  r.kludges = std::move(kludges);
  return r;
}

const std::vector<std::string> kHelpBody = {"Write SUBSCRIBE or UNSUBSCRIBE.", cp("Подписка H")};

// Every kind of request in one scan, and everything else left alone.
TEST(Track, AnswersEveryKindOfRequest) {
  Station st;
  testutil::writeFile(st / "users.lst",
                      listFile({{"Old Timer", "2:5020/77"}, {"Leaver", "2:5020/88"}}));
  const std::string intl = "INTL 2:5020/9999 ";
  st.putRequest(2, request("Ivan Petrov", "help", 5020, 1234,
                           {intl + "2:5020/1234", "MSGID: 2:5020/1234 1a2b3c4d"}));
  st.putRequest(3, request("Anna Point", "SUBSCRIBE", 5020, 1234,
                           {intl + "2:5020/1234", "FMPT 5", "MSGID: 2:5020/1234.5 00000001"}));
  st.putRequest(4, request("Old Timer", "Subscribe", 5020, 77, {intl + "2:5020/77"}));
  st.putRequest(5, request("Leaver", "unsubscribe", 5020, 88, {intl + "2:5020/88"}));
  st.putRequest(6, request("Stranger", "UNSUBSCRIBE", 5020, 99, {intl + "2:5020/99"}));
  st.putRequest(7, request("Curious", "What is this?", 5020, 100, {intl + "2:5020/100"}));
  Request toSysop = request("Ivan Petrov", "SUBSCRIBE", 5020, 1234, {intl + "2:5020/1234"});
  toSysop.to = "Sysop";
  st.putRequest(8, toSysop);
  Request local = request("Ivan Petrov", "SUBSCRIBE", 5020, 1234, {});
  local.attr = kAttrLocal | kAttrPrivate;
  st.putRequest(9, local);
  Request received = request("Ivan Petrov", "SUBSCRIBE", 5020, 1234, {});
  received.attr |= kAttrReceived;
  st.putRequest(10, received);
  Request upper = request("Node Zone1", "SUBSCRIBE", 234, 56,
                          {"INTL 2:5020/9999 1:234/56", "MSGID: 1:234/56 0badcafe"});
  upper.to = "NEWS ROBOT";
  st.putRequest(11, upper);
  st.putRequest(12, request("Blank Tail", "SUBSCRIBE ", 5020, 101, {intl + "2:5020/101"}));
  const auto before = st.messages();

  testutil::RunResult r = st.run("/TRACK");
  EXPECT_EQ(r.exitCode, 0) << r.out;

  const std::string ivan = requestLine("Ivan Petrov", "2:5020/1234.0");
  const std::string anna = requestLine("Anna Point", "2:5020/1234.5");
  const std::string old = requestLine("Old Timer", "2:5020/77.0");
  const std::string leaver = requestLine("Leaver", "2:5020/88.0");
  const std::string stranger = requestLine("Stranger", "2:5020/99.0");
  const std::string curious = requestLine("Curious", "2:5020/100.0");
  const std::string zone1 = requestLine("Node Zone1", "1:234/56.0");
  const std::string blank = requestLine("Blank Tail", "2:5020/101.0");
  EXPECT_EQ(r.out, kBanner + kProgress + "\n" + prompt(11) + shown(ivan, " [H] помощь") +
                       shown(anna, " [N] подписан") + shown(old, " [N] дублирование") +
                       shown(leaver, " [R] отписан") + shown(stranger, " [R] не подписан") +
                       shown(curious) + shown(zone1, " [N] подписан") + shown(blank) + "\n");
  EXPECT_EQ(st.logWithoutStamps(),
            logOf(logged(ivan, " [H] помощь") + logged(anna, " [N] подписан") +
                  logged(old, " [N] дублирование") + logged(leaver, " [R] отписан") +
                  logged(stranger, " [R] не подписан") + logged(curious) +
                  logged(zone1, " [N] подписан") + logged(blank)));

  // The list: the old subscriber, the two new ones; the leaver is gone.
  ListContents list = readList(st / "users.lst");
  EXPECT_EQ(list.lines, 200u);
  EXPECT_TRUE(list.emptyTail);
  std::vector<std::pair<std::string, std::string>> entries = list.entries;
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries,
            (std::vector<std::pair<std::string, std::string>>{{"Anna Point", "2:5020/1234.5"},
                                                              {"Node Zone1", "1:234/56"},
                                                              {"Old Timer", "2:5020/77"}}));

  // Requests are marked Received and otherwise unchanged; the rest untouched.
  const auto after = st.messages();
  for (int n : {2, 3, 4, 5, 6, 7, 11, 12}) {
    ASSERT_TRUE(after.count(n));
    EXPECT_EQ(after.at(n).attr, before.at(n).attr | kAttrReceived) << n;
    EXPECT_EQ(after.at(n).text, before.at(n).text) << n;
  }
  for (int n : {8, 9, 10}) {
    EXPECT_EQ(testutil::readFile(st / "netmail" / (std::to_string(n) + ".msg")),
              robottest::msgBytes(n == 8   ? toSysop
                                  : n == 9 ? local
                                           : received))
        << n;
  }

  // Seven replies after the highest request, in the order of the requests.
  ASSERT_EQ(after.size(), 11u + 7u);
  const std::string help = "Help on the news";
  const std::string origin = "Test station";
  std::vector<std::string> serials;
  serials.push_back(
      robottest::expectRobotMessage(after.at(13), "News Robot", "Ivan Petrov", help, 5020, 1234,
                                    5020, 9999, {"\x01INTL 2:5020/1234 2:5020/9999"}, "2:5020/9999",
                                    kHelpBody, origin, "2:5020/1234 1a2b3c4d"));
  serials.push_back(robottest::expectRobotMessage(
      after.at(14), "News Desk", "Anna Point", "Subscribed", 5020, 1234, 5020, 9999,
      {"\x01TOPT 5", "\x01INTL 2:5020/1234 2:5020/9999"}, "2:5020/9999", {"You are subscribed."},
      origin, "2:5020/1234.5 00000001"));
  serials.push_back(robottest::expectRobotMessage(
      after.at(15), "News Robot", "Leaver", "Unsubscribed", 5020, 88, 5020, 9999,
      {"\x01INTL 2:5020/88 2:5020/9999"}, "2:5020/9999", {"You are unsubscribed."}, origin));
  serials.push_back(robottest::expectRobotMessage(
      after.at(16), "News Robot", "Stranger", help, 5020, 99, 5020, 9999,
      {"\x01INTL 2:5020/99 2:5020/9999"}, "2:5020/9999", kHelpBody, origin));
  serials.push_back(robottest::expectRobotMessage(
      after.at(17), "News Robot", "Curious", help, 5020, 100, 5020, 9999,
      {"\x01INTL 2:5020/100 2:5020/9999"}, "2:5020/9999", kHelpBody, origin));
  // Zone 1: the own address of that zone, in the INTL line, MSGID and origin.
  serials.push_back(
      robottest::expectRobotMessage(after.at(18), "News Desk", "Node Zone1", "Subscribed", 234, 56,
                                    234, 1, {"\x01INTL 1:234/56 1:234/1"}, "1:234/1",
                                    {"You are subscribed."}, origin, "1:234/56 0badcafe"));
  serials.push_back(robottest::expectRobotMessage(
      after.at(19), "News Robot", "Blank Tail", help, 5020, 101, 5020, 9999,
      {"\x01INTL 2:5020/101 2:5020/9999"}, "2:5020/9999", kHelpBody, origin));
  for (std::size_t i = 1; i < serials.size(); ++i) EXPECT_LT(serials[i - 1], serials[i]);

  // A second run finds nothing new: the replies are Local, the requests
  // Received. The list is rewritten the same.
  const std::string listBefore = testutil::readFile(st / "users.lst");
  r = st.run("/TRACK");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(st.messages().size(), 18u);
  EXPECT_EQ(testutil::readFile(st / "users.lst"), listBefore);
}

// A CR LF in a sender's name writes no line of its own, on the console
// (cron's mail) or in the log.
TEST(Track, LineEndsInANameAreShownAsQuestionMarks) {
  Station st;
  st.putRequest(2, request("Ivan\r\nFORGED", "HELP", 5020, 1234, {"INTL 2:5020/9999 2:5020/1234"}));
  testutil::RunResult r = st.run("/TRACK");
  EXPECT_EQ(r.exitCode, 0) << r.out;
  const std::string line = requestLine("Ivan??FORGED", "2:5020/1234.0");
  EXPECT_NE(r.out.find(shown(line, " [H] помощь")), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("\nFORGED"), std::string::npos) << r.out;
  EXPECT_NE(st.logWithoutStamps().find(logged(line, " [H] помощь")), std::string::npos);
}

// DeleteMsg: Yes deletes each answered request, No marks it, absent leaves
// it for the next run, which answers it again.
TEST(Track, DeleteMsgSetting) {
  struct Case {
    const char* value;
    bool deleted, marked;
    std::size_t messagesAfterTwoRuns;
  } const kCases[] = {{"Yes", true, false, 1}, {"No", false, true, 2}, {"", false, false, 3}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.value);
    Station st;
    st.set("DeleteMsg", c.value);
    st.putRequest(2, request("Ivan Petrov", "HELP", 5020, 1234, {"INTL 2:5020/9999 2:5020/1234"}));
    ASSERT_EQ(st.run("/TRACK").exitCode, 0);
    auto m = st.messages();
    EXPECT_EQ(m.count(2) == 0, c.deleted);
    if (m.count(2)) {
      EXPECT_EQ((m.at(2).attr & kAttrReceived) != 0, c.marked);
    }
    ASSERT_EQ(st.run("/TRACK").exitCode, 0);
    m = st.messages();
    EXPECT_EQ(m.size(), c.messagesAfterTwoRuns);
    std::size_t replies = 0;
    for (const auto& [n, msg] : m) replies += (msg.attr & kAttrLocal) != 0;
    EXPECT_EQ(replies, c.deleted || c.marked ? 1u : 2u);
  }
}

// Where the requester's address comes from: the header, or a MSGID line
// that agrees with it (same net and node; another zone only where the
// header's zone is the default 1).
TEST(Track, RequesterAddress) {
  struct Case {
    const char* what;
    uint16_t net, node;
    std::vector<std::string> kludges;
    const char* stored;                    // address text in the list
    std::vector<std::string> areaKludges;  // of the reply
    bool refused;                          // the log says the MSGID was not taken
  } const kCases[] = {
      {"point in zone 2 from MSGID",
       5020,
       1234,
       {"INTL 2:5020/9999 2:5020/1234", "MSGID: 2:5020/1234.5@fidonet 12345678"},
       "2:5020/1234.5",
       {"\x01TOPT 5", "\x01INTL 2:5020/1234 2:5020/9999"},
       false},
      {"zone only in MSGID (no INTL)",
       5020,
       77,
       {"MSGID: 2:5020/77 abcdef01"},
       "2:5020/77",
       {"\x01INTL 2:5020/77 2:5020/9999"},
       false},
      {"node in zone 1",
       234,
       56,
       {"INTL 2:5020/9999 1:234/56", "MSGID: 1:234/56 0badcafe"},
       "1:234/56",
       {"\x01INTL 1:234/56 1:234/1"},
       false},
      {"point in zone 1 with FMPT",
       234,
       56,
       {"INTL 2:5020/9999 1:234/56", "FMPT 7", "MSGID: 1:234/56.7 0badcafe"},
       "1:234/56.7",
       {"\x01TOPT 7", "\x01INTL 1:234/56 1:234/1"},
       false},
      {"no MSGID, no INTL", 234, 56, {}, "1:234/56", {"\x01INTL 1:234/56 1:234/1"}, false},
      {"MSGID after a text line is not read",
       5020,
       1234,
       {},
       "1:5020/1234",
       {"\x01INTL 1:5020/1234 1:234/1"},
       false},
      {"MSGID naming another node",
       5020,
       1234,
       {"INTL 2:5020/9999 2:5020/1234", "MSGID: 2:9999/1 12345678"},
       "2:5020/1234",
       {"\x01INTL 2:5020/1234 2:5020/9999"},
       true},
      {"MSGID naming another zone",
       5020,
       1234,
       {"INTL 2:5020/9999 2:5020/1234", "MSGID: 3:5020/1234.1 12345678"},
       "2:5020/1234",
       {"\x01INTL 2:5020/1234 2:5020/9999"},
       true},
      // A MSGID address that is no whole address of sound numbers is
      // ignored: it would give a subscriber in zone 0.
      {"MSGID zone out of range",
       5020,
       1234,
       {"MSGID: 99999999:5020/1234 12345678"},
       "1:5020/1234",
       {"\x01INTL 1:5020/1234 1:234/1"},
       false},
      {"MSGID with a negative zone",
       5020,
       1234,
       {"MSGID: -2:5020/1234 12345678"},
       "1:5020/1234",
       {"\x01INTL 1:5020/1234 1:234/1"},
       false},
      {"MSGID without a zone",
       5020,
       1234,
       {"MSGID: 5020/1234.5 12345678"},
       "1:5020/1234",
       {"\x01INTL 1:5020/1234 1:234/1"},
       false},
      {"full 4D header outside zone 1 keeps its point",
       5020,
       1234,
       {"INTL 2:5020/9999 2:5020/1234", "FMPT 5", "MSGID: 2:5020/1234.9 12345678"},
       "2:5020/1234.5",
       {"\x01TOPT 5", "\x01INTL 2:5020/1234 2:5020/9999"},
       false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    Station st;
    Request req = request("Ivan Petrov", "SUBSCRIBE", c.net, c.node, c.kludges);
    if (std::string(c.what).rfind("MSGID after", 0) == 0) {
      req.body = {"Hello", "\x01MSGID: 2:5020/1234.5 12345678"};
    }
    st.putRequest(2, req);
    ASSERT_EQ(st.run("/TRACK").exitCode, 0);
    ListContents list = readList(st / "users.lst");
    ASSERT_EQ(list.entries.size(), 1u);
    EXPECT_EQ(list.entries[0].second, c.stored);
    const auto m = st.messages();
    ASSERT_EQ(m.size(), 2u);
    const MsgFile& reply = m.at(3);
    std::vector<std::string> kludges;
    for (const std::string& l : reply.lines) {
      if (l.rfind("\x01MSGID", 0) == 0) break;
      kludges.push_back(l);
    }
    EXPECT_EQ(kludges, c.areaKludges);
    const std::string log = st.logWithoutStamps();
    EXPECT_EQ(log.find(cp("не совпадает с адресом отправителя")) != std::string::npos, c.refused)
        << log;
  }
}

TEST(Track, MissingListIsCreatedAndEmptyAreaScanned) {
  Station st;
  testutil::RunResult r = st.run("/TRACK");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, kBanner + kProgress + "\n" + prompt(0) + "\n");
  std::string empty200;
  for (int i = 0; i < 200; ++i) empty200 += "\r\n";
  EXPECT_EQ(testutil::readFile(st / "users.lst"), empty200);
}

// A reply text that cannot be read: the request stays unanswered and
// unmarked, its change is not made; once the text is back, the next run
// answers it.
TEST(Track, UnreadableReplyTextLeavesTheRequest) {
  Station st;
  fs::remove(st / "news.txt");
  st.putRequest(2,
                request("Ivan Petrov", "SUBSCRIBE", 5020, 1234, {"INTL 2:5020/9999 2:5020/1234"}));
  st.putRequest(3, request("Petr Ivanov", "HELP", 5020, 4321, {"INTL 2:5020/9999 2:5020/4321"}));
  testutil::RunResult r = st.run("/TRACK");
  EXPECT_EQ(r.exitCode, 1);
  const std::string ivan = requestLine("Ivan Petrov", "2:5020/1234.0");
  const std::string petr = requestLine("Petr Ivanov", "2:5020/4321.0");
  const std::string error = cp("Не могу прочитать файл [news.txt], запрос оставлен без ответа!");
  EXPECT_EQ(r.out, kBanner + kProgress + "\n" + prompt(2) + shown(ivan) + error + "\n" +
                       shown(petr, " [H] помощь") + "\n");
  EXPECT_EQ(st.logWithoutStamps(),
            logOf(logged(ivan) + "T " + error + "\r\n" + logged(petr, " [H] помощь")));
  auto m = st.messages();
  EXPECT_EQ(m.at(2).attr & kAttrReceived, 0);
  EXPECT_NE(m.at(3).attr & kAttrReceived, 0);
  EXPECT_EQ(m.size(), 3u);
  EXPECT_TRUE(readList(st / "users.lst").entries.empty());

  st.writeText("news.txt", {"You are subscribed."});
  ASSERT_EQ(st.run("/TRACK").exitCode, 0);
  m = st.messages();
  EXPECT_NE(m.at(2).attr & kAttrReceived, 0);
  EXPECT_EQ(m.size(), 4u);
  ASSERT_EQ(readList(st / "users.lst").entries.size(), 1u);
}

// A requester's requests take effect in their order: when one is left for
// the next run, so are the same requester's later ones; others are served.
TEST(Track, LaterRequestsOfALeftRequesterWait) {
  Station st;
  fs::remove(st / "news.txt");
  const std::vector<std::string> intl = {"INTL 2:5020/9999 2:5020/1234"};
  st.putRequest(2, request("Ivan Petrov", "SUBSCRIBE", 5020, 1234, intl));
  st.putRequest(3, request("Ivan Petrov", "UNSUBSCRIBE", 5020, 1234, intl));
  st.putRequest(4, request("Petr Ivanov", "HELP", 5020, 4321, {"INTL 2:5020/9999 2:5020/4321"}));
  testutil::RunResult r = st.run("/TRACK");
  EXPECT_EQ(r.exitCode, 1);
  const std::string ivan = requestLine("Ivan Petrov", "2:5020/1234.0");
  const std::string left =
      cp("Прежний запрос с этого адреса оставлен без ответа, этот тоже "
         "оставлен до следующего запуска!");
  EXPECT_NE(r.out.find(shown(ivan) + left + "\n"), std::string::npos) << r.out;
  auto m = st.messages();
  EXPECT_EQ(m.at(2).attr & kAttrReceived, 0);
  EXPECT_EQ(m.at(3).attr & kAttrReceived, 0);
  EXPECT_NE(m.at(4).attr & kAttrReceived, 0);
  EXPECT_EQ(m.size(), 4u);  // the help reply only

  // With the text back, the next run applies both in order: subscribed,
  // then unsubscribed.
  st.writeText("news.txt", {"You are subscribed."});
  r = st.run("/TRACK");
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_NE(r.out.find(shown(ivan, " [N] подписан") + shown(ivan, " [R] отписан")),
            std::string::npos)
      << r.out;
  EXPECT_TRUE(readList(st / "users.lst").entries.empty());
}

// A subscriber file that cannot be read, or cannot be created, stops the run
// before anything is answered or marked.
TEST(Track, ListTroubleStopsBeforeAnyRequest) {
  struct Case {
    const char* what;
    const char* userList;
    const char* directory;  // made where the list would be read
    const char* message;
  } const kCases[] = {
      {"unreadable", "users.lst", "users.lst",
       "Не могу прочитать файл со списком подписчиков [users.lst]!"},
      // The run lock beside the list is the first file a run needs.
      {"uncreatable", "nowhere/users.lst", nullptr,
       "Не могу открыть файл блокировки [nowhere/users.lst.lock], работа не начата!"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    Station st;
    st.set("UserList", c.userList);
    if (c.directory) fs::create_directories(st / c.directory);
    st.putRequest(
        2, request("Ivan Petrov", "SUBSCRIBE", 5020, 1234, {"INTL 2:5020/9999 2:5020/1234"}));
    const std::string before = testutil::readFile(st / "netmail" / "2.msg");
    testutil::RunResult r = st.run("/TRACK");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, kBanner + cp(c.message) + "\n\n");
    EXPECT_EQ(testutil::readFile(st / "netmail" / "2.msg"), before);
    EXPECT_EQ(st.messages().size(), 1u);
  }
}

// A list of more than 200 lines keeps the lines beyond the table, in order,
// and the console and the log say that the list is full.
TEST(Track, LinesBeyondTheTableAreKept) {
  Station st;
  std::vector<std::pair<std::string, std::string>> subscribers;
  for (int i = 0; i < 203; ++i)
    subscribers.push_back({"N" + std::to_string(i), "2:1/" + std::to_string(i)});
  testutil::writeFile(st / "users.lst", listFile(subscribers));
  st.putRequest(2,
                request("Ivan Petrov", "SUBSCRIBE", 5020, 1234, {"INTL 2:5020/9999 2:5020/1234"}));
  testutil::RunResult r = st.run("/TRACK");
  EXPECT_EQ(r.exitCode, 0);
  const std::string full =
      cp("Список подписчиков полон: строки файла после 200-й сохранены, но не обслуживаются!");
  EXPECT_NE(r.out.find(full), std::string::npos) << r.out;
  EXPECT_NE(st.logWithoutStamps().find("T " + full + "\r\n"), std::string::npos);
  ListContents list = readList(st / "users.lst");
  EXPECT_EQ(list.lines, 203u);
  EXPECT_EQ(list.entries.size(), 200u);
  ASSERT_EQ(list.beyond.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(list.beyond[i], app::encodeSubscriberLine("N" + std::to_string(200 + i),
                                                        "2:1/" + std::to_string(200 + i), kKey));
  }
  // The table was full: no tag, no reply, but the request is marked.
  EXPECT_EQ(st.messages().size(), 1u);
  EXPECT_NE(st.messages().at(2).attr & kAttrReceived, 0);
  EXPECT_NE(r.out.find(shown(requestLine("Ivan Petrov", "2:5020/1234.0"))), std::string::npos);
}

// UserListKey changes the scrambling of the file.
TEST(Track, UserListKey) {
  Station st;
  st.set("UserListKey", "$1234");
  st.putRequest(2,
                request("Ivan Petrov", "SUBSCRIBE", 5020, 1234, {"INTL 2:5020/9999 2:5020/1234"}));
  ASSERT_EQ(st.run("/TRACK").exitCode, 0);
  ListContents list = readList(st / "users.lst", 0x1234);
  ASSERT_EQ(list.entries.size(), 1u);
  EXPECT_EQ(list.entries[0], (std::pair<std::string, std::string>{"Ivan Petrov", "2:5020/1234"}));
}

}  // namespace
