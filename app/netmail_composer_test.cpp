#include "app/netmail_composer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/control_file.h"
#include "app/program.h"
#include "tests/robot_recording_area.h"
#include "tests/testing/forwarding_env.h"

namespace app {
namespace {

using support::NetAddress;

NetAddress addr(uint16_t zone, uint16_t net, uint16_t node, uint16_t point = 0) {
  NetAddress a;
  a.zone = zone;
  a.net = net;
  a.node = node;
  a.point = point;
  return a;
}

// A clock that stands still and random numbers chosen by the test.
class FrozenEnv : public testutil::ForwardingEnv {
 public:
  // Calls other than the two overridden below go on to the POSIX environment.
  FrozenEnv() : ForwardingEnv(platform::Env::posix()) {}
  platform::LocalTime now;
  // Taken modulo the caller's limit; makeMsgIdSerial asks for a number below 4, so 0 to 3 arrive
  // unchanged.
  uint32_t random = 0;
  platform::LocalTime localTime() override { return now; }
  uint32_t randomBelow(uint32_t n) override { return random % n; }
};

platform::LocalTime moment(int year, int month, int day, int hour, int minute, int second,
                           int hundredths) {
  platform::LocalTime t;
  t.year = year;
  t.month = month;
  t.day = day;
  t.hour = hour;
  t.minute = minute;
  t.second = second;
  t.hundredths = hundredths;
  return t;
}

TEST(MsgIdSerial, Value) {
  struct Case {
    int month, day, hour, minute, second, hundredths;
    uint32_t random, value;
  } const kCases[] = {
      {12, 21, 10, 32, 5, 43, 1, 1222032544u},
      {1, 1, 0, 0, 0, 0, 0, 259200000u + 8640000u},
      {8, 1, 0, 0, 0, 0, 0, 8640000u},          // months repeat every eight
      {7, 31, 23, 59, 59, 99, 3, 2090880002u},  // the largest value
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(msgIdSerialValue(c.month, c.day, c.hour, c.minute, c.second, c.hundredths, c.random),
              c.value);
  }
}

// The serial's text form, and the rule that within one run a serial never
// repeats nor goes backwards (a stopped clock, a random part that falls).
TEST(MsgIdSerial, TextAndStrictlyIncreasingWithinTheRun) {
  FrozenEnv env;
  testutil::ScopedEnv scoped(&env);
  env.now = moment(1999, 12, 21, 10, 32, 5, 43);
  env.random = 1;
  std::string first = makeMsgIdSerial();
  // An earlier test may have written a later serial in this process.
  if (first == "48d6bca0") {
    // Random 0 gives 0x48d6bc9f, below the serial just issued, so the previous one plus one is
    // used. Below, random 3 first gives a higher value of its own, and the second call meets that
    // same value again and must step past it.
    env.random = 0;
    EXPECT_EQ(makeMsgIdSerial(), "48d6bca1");
    env.random = 3;
    EXPECT_EQ(makeMsgIdSerial(), "48d6bca2");  // its own value, 0x48d6bc9f + 3
    EXPECT_EQ(makeMsgIdSerial(), "48d6bca3");
    env.now = moment(1999, 12, 21, 10, 32, 5, 0);  // the clock went back
    EXPECT_EQ(makeMsgIdSerial(), "48d6bca4");
  }
  // This part holds whatever serial the process had reached. The clock stands still, so the
  // thousand serials come from the plus-one rule.
  std::string previous = first;
  for (int i = 0; i < 1000; ++i) {
    std::string next = makeMsgIdSerial();
    ASSERT_EQ(next.size(), 8u);
    ASSERT_EQ(next.find_first_not_of("0123456789abcdef"), std::string::npos);
    ASSERT_GT(next, previous);  // same width: text order is number order
    previous = next;
  }
}

// The rows cover zero padding and the year 2000, whose two digits must be "00" and not "0" or
// "100".
TEST(HeaderDateTime, Forms) {
  FrozenEnv env;
  testutil::ScopedEnv scoped(&env);
  struct Case {
    platform::LocalTime t;
    const char* date;
    const char* time;
  } const kCases[] = {
      {moment(1999, 12, 21, 10, 32, 5, 43), "12 21 99", "10:32:05"},
      {moment(2000, 1, 2, 0, 0, 9, 0), "01 02 00", "00:00:09"},
      {moment(2024, 3, 5, 23, 59, 59, 99), "03 05 24", "23:59:59"},
  };
  for (const Case& c : kCases) {
    env.now = c.t;
    std::string date, time;
    makeHeaderDateTime(&date, &time);
    EXPECT_EQ(date, c.date);
    EXPECT_EQ(time, c.time);
  }
}

TEST(ChooseOwnAddress, FirstOfTheDestinationsZoneElseAddress01) {
  auto& own = ownAddresses();
  own.fill(NetAddress());
  EXPECT_EQ(chooseOwnAddress(addr(2, 5020, 1)), NetAddress());  // nothing given: 0:0/0
  own[0] = addr(1, 234, 56);
  own[1] = addr(2, 345, 67);
  own[2] = addr(2, 5020, 9999, 1);
  own[4] = addr(3, 1, 1);
  const std::pair<NetAddress, NetAddress> kCases[] = {
      {addr(2, 5020, 1), addr(2, 345, 67)}, {addr(3, 7, 7), addr(3, 1, 1)},
      {addr(1, 1, 1, 1), addr(1, 234, 56)}, {addr(4, 1, 1), addr(1, 234, 56)},
      {addr(0, 0, 0), addr(1, 234, 56)},  // a zero zone matches no entry
  };
  for (const auto& [destination, expected] : kCases) {
    EXPECT_EQ(chooseOwnAddress(destination), expected) << support::formatNetAddress(destination);
  }
  own.fill(NetAddress());
}

// The other 255 byte values, zero included, must come back unchanged and in order.
TEST(ConvertTextLine, OnlyCapitalEnChanges) {
  EXPECT_EQ(convertTextLine("\x8D\xA0\x8D"), "H\xA0H");
  std::string all;
  for (int b = 0; b < 256; ++b) {
    if (b != 0x8D) all.push_back(static_cast<char>(b));
  }
  EXPECT_EQ(convertTextLine(all), all);
}

// The composer's calls on the area, one text each, in order.
class ComposeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ControlSettings& s = settings();
    saved_ = s;
    s.robot = "News Robot";
    s.origin = "Test station";
    s.netMail = "netmail";
    ownAddresses().fill(NetAddress());
    ownAddresses()[0] = addr(2, 5020, 9999);
    ownAddresses()[1] = addr(1, 234, 1);
    setRunMode(RunMode::kTrack);
    env_.now = moment(2024, 3, 5, 14, 7, 30, 0);
    env_.now.utcOffsetMinutes = 180;
  }
  void TearDown() override {
    settings() = saved_;
    ownAddresses().fill(NetAddress());
    setRunMode(RunMode::kNone);
  }

  // Every call up to the first body line, for a message to `to`; the serial
  // is whatever the run's counter gave.
  std::vector<std::string> head(const std::string& to, const std::string& own,
                                const std::string& serial, const std::string& tzutc = "0300") {
    return {"setAreaKind 2",
            "startMessage",
            "setDateText 03 05 24",
            "setTimeText 14:07:30",
            "setLocal true",
            "setPrivate true",
            "setDestAddress " + to,
            "setOrigAddress " + own,
            "writeKludge \x01MSGID: " + own + " " + serial,
            "writeKludge \x01PID: [lNX] QUILLMERE " NEWS_VERSION_TEXT
            " by Kellwarden 2:5030/1957.27",
            "writeKludge \x01"
            "CHRS: CP866 2",
            "writeKludge \x01TZUTC: " + tzutc,
            "setFromName News Robot",
            "setToName Ivan Petrov",
            "setSubject "};
  }
  std::vector<std::string> tail(const std::string& own) {
    return {"writeLine ",
            "writeLine " + std::string("... \x82\xE1\xA5 \xE3\xE8\xAB\xA8 \xA2 Corvanet.. ;)"),
            "writeLine --- [lNX] QUILLMERE " NEWS_VERSION_TEXT,
            "writeLine  * Origin: Test station (" + own + ")", "writeMessage"};
  }
  // The serial the message got, taken from its MSGID call.
  static std::string serialOf(const std::vector<std::string>& calls) {
    for (const std::string& c : calls) {
      if (c.rfind("writeKludge \x01MSGID: ", 0) == 0) return c.substr(c.size() - 8);
    }
    return "";
  }

  std::vector<std::string> compose(const std::vector<std::string>& text, const NetAddress& to,
                                   std::string_view replyTo = {}) {
    testutil::ScopedEnv scoped(&env_);
    robottest::RecordingArea area;
    EXPECT_EQ(writeNetmail(area, text, "Ivan Petrov", to, replyTo), 0);
    return area.calls;
  }

  FrozenEnv env_;
  ControlSettings saved_;
};

// With no body the closing lines must follow the empty subject directly, with nothing between the
// two lists.
TEST_F(ComposeTest, EmptyTextGivesKludgesTaglineTearAndOrigin) {
  std::vector<std::string> calls = compose({}, addr(2, 5020, 1234, 5));
  std::vector<std::string> expected = head("2:5020/1234.5", "2:5020/9999", serialOf(calls));
  for (const std::string& t : tail("2:5020/9999")) expected.push_back(t);
  EXPECT_EQ(calls, expected);
}

TEST_F(ComposeTest, DirectivesBodyAndZoneOfTheOwnAddress) {
  const std::string longLine(300, 'x');
  // "SUBJ:News" has no blank after the colon, so it does not match the six-character directive and
  // is written as body text. The last "SUBJ: " has an empty value and clears the subject. The
  // 300-character line is split into 255 and 45, and only the second piece ends the line. The
  // destination's zone 1 selects the second own address.
  std::vector<std::string> calls =
      compose({"subj: News of the week", "First \x8D line", "SUBJ:News", "FROM: Editor \x8D",
               "SUBJ: Final subject", longLine, "SUBJ: "},
              addr(1, 234, 56, 7));
  std::vector<std::string> expected = head("1:234/56.7", "1:234/1", serialOf(calls));
  // Directives are taken case-insensitively, keep the value's case, are not
  // copied, and a later one wins; a body line longer than 255 is carried whole.
  const std::vector<std::string> body = {
      "setSubject News of the week",
      "writeLine First H line",
      "writeLine SUBJ:News",
      "setFromName Editor H",
      "setSubject Final subject",
      "writeText " + longLine.substr(0, 255),
      "writeLine " + longLine.substr(255),
      "setSubject ",
  };
  expected.insert(expected.end(), body.begin(), body.end());
  for (const std::string& t : tail("1:234/1")) expected.push_back(t);
  EXPECT_EQ(calls, expected);
}

// A reply names the request's MSGID after the lines of old; the offset of
// a zone west of UTC keeps its "-", an eastern one has no "+".
TEST_F(ComposeTest, ReplyAndTheZoneOffset) {
  env_.now.utcOffsetMinutes = -300;
  std::vector<std::string> calls = compose({}, addr(2, 5020, 1234, 5), "2:5020/1234.5 1a2b3c4d");
  std::vector<std::string> expected =
      head("2:5020/1234.5", "2:5020/9999", serialOf(calls), "-0500");
  expected.insert(expected.begin() + 10, "writeKludge \x01REPLY: 2:5020/1234.5 1a2b3c4d");
  for (const std::string& t : tail("2:5020/9999")) expected.push_back(t);
  EXPECT_EQ(calls, expected);
}

// Both messages have the same recipient, text and clock time, so the serials differ only through
// the plus-one rule. Comparing them as text works because both have eight digits.
TEST_F(ComposeTest, TwoMessagesGetDifferentSerials) {
  std::string a = serialOf(compose({}, addr(2, 5020, 1)));
  std::string b = serialOf(compose({}, addr(2, 5020, 1)));
  EXPECT_EQ(a.size(), 8u);
  EXPECT_LT(a, b);
}

TEST_F(ComposeTest, WriteFailureIsReported) {
  testutil::ScopedEnv scoped(&env_);
  robottest::RecordingArea area;
  area.writeStatus = 101;
  EXPECT_EQ(writeNetmail(area, {"text"}, "Ivan Petrov", addr(2, 5020, 1)), 101);
}

}  // namespace
}  // namespace app
