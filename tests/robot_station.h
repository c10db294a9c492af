// A scratch station for end-to-end runs of `news /TRACK` and `news /NEWS`:
// a control file, a netmail directory, reply texts, news directories and a
// subscriber file, plus an independent reader and writer of FTS-0001 *.MSG
// files, so that what the robot stores is checked byte by byte and not
// through the code under test.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "app/version.h"
#include "tests/testing/test_util.h"

namespace robottest {

namespace fs = std::filesystem;

inline std::string cp(const std::string& utf8) { return testutil::cp866Of(utf8); }

inline constexpr uint16_t kAttrPrivate = 0x0001;
inline constexpr uint16_t kAttrReceived = 0x0004;
inline constexpr uint16_t kAttrSent = 0x0008;
inline constexpr uint16_t kAttrLocal = 0x0100;

// One *.MSG file, as the bytes say.
struct MsgFile {
  std::string from, to, subject, date;
  uint16_t origNet = 0, origNode = 0, destNet = 0, destNode = 0, attr = 0;
  std::string text;                // up to the first NUL
  std::vector<std::string> lines;  // the text split at CR (no empty tail)
  bool endsWithNul = false;
};

inline uint16_t word(const std::string& b, std::size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) |
                               (static_cast<uint8_t>(b[at + 1]) << 8));
}

inline std::string field(const std::string& b, std::size_t at, std::size_t size) {
  std::string f = b.substr(at, size);
  return f.substr(0, f.find('\0'));
}

inline MsgFile parseMsg(const std::string& bytes) {
  MsgFile m;
  EXPECT_GE(bytes.size(), 190u);
  if (bytes.size() < 190) return m;
  m.from = field(bytes, 0, 36);
  m.to = field(bytes, 36, 36);
  m.subject = field(bytes, 72, 72);
  m.date = field(bytes, 144, 20);
  m.destNode = word(bytes, 166);
  m.origNode = word(bytes, 168);
  m.origNet = word(bytes, 172);
  m.destNet = word(bytes, 174);
  m.attr = word(bytes, 186);
  std::string text = bytes.substr(190);
  std::size_t nul = text.find('\0');
  m.endsWithNul = nul != std::string::npos && nul + 1 == text.size();
  m.text = text.substr(0, nul);
  std::size_t start = 0;
  for (std::size_t at; (at = m.text.find('\r', start)) != std::string::npos; start = at + 1) {
    m.lines.push_back(m.text.substr(start, at - start));
  }
  if (start < m.text.size()) m.lines.push_back(m.text.substr(start));
  return m;
}

inline void putWord(std::string& b, std::size_t at, uint16_t v) {
  b[at] = static_cast<char>(v & 0xFF);
  b[at + 1] = static_cast<char>(v >> 8);
}

// A message as another program (a tosser) would have stored it.
struct Request {
  std::string from = "Ivan Petrov";
  std::string to = "News Robot";
  std::string subject = "SUBSCRIBE";
  uint16_t origNet = 5020, origNode = 1234, destNet = 5020, destNode = 9999;
  uint16_t attr = kAttrPrivate | kAttrSent;
  std::vector<std::string> kludges;  // without the leading byte 1
  std::vector<std::string> body = {"Please.", "--- editor"};
};

inline std::string msgBytes(const Request& r) {
  std::string b(190, '\0');
  auto put = [&](std::size_t at, const std::string& s) { b.replace(at, s.size(), s); };
  put(0, r.from);
  put(36, r.to);
  put(72, r.subject);
  put(144, "05 Mar 24  14:07:30");
  putWord(b, 166, r.destNode);
  putWord(b, 168, r.origNode);
  putWord(b, 172, r.origNet);
  putWord(b, 174, r.destNet);
  putWord(b, 186, r.attr);
  for (const std::string& k : r.kludges) b += "\x01" + k + "\r";
  for (const std::string& l : r.body) b += l + "\r";
  b += '\0';
  return b;
}

// Numbers and files of the messages in a directory.
inline std::map<int, fs::path> messageFiles(const fs::path& dir) {
  std::map<int, fs::path> out;
  for (const auto& e : fs::directory_iterator(dir)) {
    std::string name = e.path().filename().string();
    std::size_t dot = name.find('.');
    if (dot == std::string::npos || dot == 0) continue;
    std::string ext = name.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
    if (ext != "msg" || name.find_first_not_of("0123456789") != dot) continue;
    out[std::stoi(name.substr(0, dot))] = e.path();
  }
  return out;
}

// The text lines a robot's message ends with, after its body.
inline std::vector<std::string> robotTail(const std::string& own, const std::string& origin) {
  return {"", cp("... Все ушли в Corvanet.. ;)"), "--- [lNX] QUILLMERE " NEWS_VERSION_TEXT,
          " * Origin: " + origin + " (" + own + ")"};
}

inline const std::string kPidLine =
    "\x01PID: [lNX] QUILLMERE " NEWS_VERSION_TEXT " by Kellwarden 2:5030/1957.27";

// Checks a message the robot wrote: header fields, attributes, the control
// lines before the MSGID (given whole), the MSGID and PID lines, the body
// and the tail. Returns the MSGID serial.
// The TZUTC line of a message written now, on this machine's clock.
inline std::string tzutcLine() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
#ifdef _WIN32
  // No tm_gmtoff: the offset is local time less UTC, both read as local.
  localtime_s(&local, &now);
  std::tm utc{};
  gmtime_s(&utc, &now);
  utc.tm_isdst = local.tm_isdst;
  std::tm localCopy = local;
  const int minutes =
      static_cast<int>(std::difftime(std::mktime(&localCopy), std::mktime(&utc)) / 60);
#else
  localtime_r(&now, &local);
  const int minutes = static_cast<int>(local.tm_gmtoff / 60);
#endif
  const int magnitude = (minutes < 0 ? -minutes : minutes) % 6000;
  const std::string digits =
      std::to_string(10000 + magnitude / 60 * 100 + magnitude % 60).substr(1);
  return std::string("\x01TZUTC: ") + (minutes < 0 ? "-" : "") + digits;
}

inline std::string expectRobotMessage(const MsgFile& m, const std::string& from,
                                      const std::string& to, const std::string& subject,
                                      uint16_t destNet, uint16_t destNode, uint16_t origNet,
                                      uint16_t origNode,
                                      const std::vector<std::string>& areaKludges,
                                      const std::string& own, const std::vector<std::string>& body,
                                      const std::string& origin, const std::string& replyTo = "") {
  EXPECT_EQ(m.from, from);
  EXPECT_EQ(m.to, to);
  EXPECT_EQ(m.subject, subject);
  EXPECT_EQ(m.destNet, destNet);
  EXPECT_EQ(m.destNode, destNode);
  EXPECT_EQ(m.origNet, origNet);
  EXPECT_EQ(m.origNode, origNode);
  EXPECT_EQ(m.attr, kAttrLocal | kAttrPrivate);
  EXPECT_TRUE(m.endsWithNul);
  // "DD Mon YY  HH:MM:SS" of the moment of writing.
  EXPECT_TRUE(std::regex_match(m.date, std::regex("[0-3][0-9] [A-Z][a-z][a-z] [0-9][0-9]  "
                                                  "[0-2][0-9]:[0-5][0-9]:[0-5][0-9]")))
      << m.date;
  std::vector<std::string> expected = areaKludges;
  const std::size_t msgIdAt = expected.size();
  expected.push_back("MSGID");  // compared below
  expected.push_back(kPidLine);
  if (!replyTo.empty()) expected.push_back("\x01REPLY: " + replyTo);
  expected.push_back(
      "\x01"
      "CHRS: CP866 2");
  expected.push_back(tzutcLine());
  expected.insert(expected.end(), body.begin(), body.end());
  for (const std::string& t : robotTail(own, origin)) expected.push_back(t);
  EXPECT_EQ(m.lines.size(), expected.size());
  std::string serial;
  for (std::size_t i = 0; i < std::min(m.lines.size(), expected.size()); ++i) {
    if (i == msgIdAt) {
      std::smatch sm;
      const std::regex form("\x01MSGID: ([0-9:/.]+) ([0-9a-f]{8})");
      const bool matched = std::regex_match(m.lines[i], sm, form);
      EXPECT_TRUE(matched) << m.lines[i];
      if (matched) {
        EXPECT_EQ(sm[1].str(), own);
        serial = sm[2].str();
      }
      continue;
    }
    EXPECT_EQ(m.lines[i], expected[i]) << "line " << i + 1;
  }
  return serial;
}

// The station: control file NEWS.Ctl, netmail/, news/, oldnews/, reply
// texts, started in its own directory.
class Station {
 public:
  Station() {
    for (const char* d : {"netmail", "news", "oldnews"}) fs::create_directories(dir_ / d);
    writeText("help.txt", {"SUBJ: Help on the news", "Write SUBSCRIBE or UNSUBSCRIBE.",
                           cp("Подписка ") + "\x8D"});
    writeText("news.txt", {"SUBJ: Subscribed", "FROM: News Desk", "You are subscribed."});
    writeText("remove.txt", {"SUBJ: Unsubscribed", "You are unsubscribed."});
    settings = {
        "Robot News Robot",    "NetMail netmail",       "News news",
        "OldNews oldnews",     "DeleteMsg No",          "DeleteNews Yes",
        "UserList users.lst",  "HelpAlias HELP",        "RemoveAlias UNSUBSCRIBE",
        "NewsAlias SUBSCRIBE", "HelpFile help.txt",     "RemoveFile remove.txt",
        "NewsFile news.txt",   "Address01 2:5020/9999", "Address02 1:234/1",
        "Origin Test station", "Log news.log",
    };
  }

  const fs::path& path() const { return dir_.path(); }
  fs::path operator/(const std::string& name) const { return dir_ / name; }

  // Control-file lines; tests change them before a run.
  std::vector<std::string> settings;
  void set(const std::string& keyword, const std::string& value) {
    for (std::string& l : settings) {
      if (l.rfind(keyword + " ", 0) == 0 || l == keyword) {
        l = value.empty() ? "; " + keyword : keyword + " " + value;
        return;
      }
    }
    settings.push_back(keyword + " " + value);
  }

  void writeText(const std::string& name, const std::vector<std::string>& lines) {
    std::string bytes;
    for (const std::string& l : lines) bytes += l + "\r\n";
    testutil::writeFile(dir_ / name, bytes);
  }

  void putRequest(int number, const Request& r) {
    testutil::writeFile(dir_ / "netmail" / (std::to_string(number) + ".msg"), msgBytes(r));
  }

  // Runs `program` in the station with the words of `mode` (blanks between
  // them) as its arguments; killed after `timeout`.
  testutil::RunResult run(const std::string& mode, const std::string& program = "news",
                          std::chrono::microseconds timeout = std::chrono::seconds(120)) {
    writeText("NEWS.Ctl", settings);
    std::vector<std::string> argv = testutil::words(mode);
    argv.insert(argv.begin(), testutil::program(program));
    testutil::RunOptions options;
    // The C locale: the console shows the code page 866 bytes that the
    // expected texts hold, whatever the locale of the test run.
    options.env = {{"LC_ALL", "C"}};
    options.cwd = dir_.str();
    options.timeout = timeout;
    return testutil::runProcess(argv, options);
  }

  std::map<int, MsgFile> messages() const {
    std::map<int, MsgFile> out;
    for (const auto& [n, p] : messageFiles(dir_ / "netmail"))
      out[n] = parseMsg(testutil::readFile(p));
    return out;
  }

  // The log without its time stamps: "HH:MM:SS " becomes "T ", and the
  // opening line's date and time become D and T.
  std::string logWithoutStamps() const {
    std::string log = testutil::readFile(dir_ / "news.log");
    log = std::regex_replace(log,
                             std::regex("[0-9]{2}/[0-9]{2}/[0-9]{2} (\\S+ \\S+ \\S+ )"
                                        "[0-9]{2}:[0-9]{2}:[0-9]{2}"),
                             "D $1T");
    return std::regex_replace(log, std::regex("(^|\n)[0-9]{2}:[0-9]{2}:[0-9]{2} "), "$1T ");
  }

 private:
  testutil::TempDir dir_;
};

}  // namespace robottest
