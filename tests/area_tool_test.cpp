// news-area end to end: posts into scratch areas, then lists and shows them
// as a sysop and as a script would, and checks what the area itself stored.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "formats/area_factory.h"
#include "msgarea/area_contract.h"
#include "support/cp866.h"
#include "testing/json_reader.h"
#include "testing/news_area_run.h"
#include "testing/test_util.h"

namespace {

using testutil::Json;
using testutil::RunResult;
using testutil::TempDir;

using namespace testutil::newsarea;

// Turns the UTF-8 literals of this source into code page 866 bytes, for comparison with what an
// area stores or what the program prints as raw bytes.
std::string cp(const char* utf8) { return support::cp866FromUtf8(utf8); }

// Every text byte as the area delivers it.
std::string storedText(msgarea::MessageArea& area) {
  // Starts from rewindText(), so the result does not depend on how much of the text was read
  // before. The message must already be the current one.
  std::string s;
  area.rewindText();
  // The size bound ends the loop if textEnded() stays false, so such an area gives a failed
  // comparison instead of a hanging test.
  while (!area.textEnded() && s.size() < 100000) {
    uint8_t c = area.readChar();
    // A zero byte after which the text is at its end counts as the terminator and is left out. A
    // zero byte with more text behind it is kept and would show up in the comparison.
    if (c == 0 && area.textEnded()) break;
    s.push_back(static_cast<char>(c));
  }
  return s;
}

// Counts through the area library instead of the program's own output, so it can judge what the
// program did. An area that does not open gives -1, which cannot be mistaken for the 0 of an empty
// one.
int32_t messageCount(const std::string& id) {
  msgarea::AreaPtr area;
  if (!msgarea::openArea(area, id)) return -1;
  int32_t n = area->getMsgCount();
  msgarea::closeArea(area);
  return n;
}

std::vector<std::string> postArgs(const std::string& areaId) {
  return {"post",      areaId,     "--from", "Sysop",    "--to",    "Иван Петров",
          "--subject", "Тест",     "--orig", "2:5020/1", "--dest",  "2:5020/2.7",
          "--date",    "03-15-24", "--time", "12:34:56", "--local", "--private"};
}

// Every byte of every file under `dir`.
std::map<std::string, std::string> snapshot(const std::filesystem::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    if (e.is_regular_file()) files[e.path().string()] = testutil::readFile(e.path());
  }
  return files;
}

// An area of the format in `tmp` that three posts made; its AreaId.
std::string threePosts(const msgarea::contract::Format& format, const TempDir& tmp) {
  const std::string id = format.areaIdIn(tmp.str());
  for (int i = 0; i < 3; ++i) {
    RunResult post =
        tool({"post", id, "--from", "A", "--to", "B", "--subject", "s"}, "C", "text\n");
    EXPECT_EQ(post.exitCode, 0) << post.out;
  }
  return id;
}

// The attribute tokens of message n as show --json gives them.
std::vector<std::string> attributesOf(const std::string& id, int32_t n) {
  std::vector<std::string> attrs;
  const Json shown = parseJson(tool({"show", id, std::to_string(n), "--json"}).out);
  for (const auto& a : shown["attributes"].items) attrs.push_back(a.text);
  return attrs;
}

bool waitsForExport(const std::string& id, int32_t n) {
  const auto attrs = attributesOf(id, n);
  return std::find(attrs.begin(), attrs.end(), "Exp") != attrs.end();
}

// Whether the format's area keeps the export state as its callers set it
// (a format that keeps it nowhere answers "waiting" for every message).
// The formats gain it one by one; a test of news-area's part skips one
// that does not keep it yet.
bool keepsExportState(const msgarea::contract::Format& format) {
  if (!format.keepsExportState) return false;
  TempDir tmp;
  msgarea::AreaPtr area;
  if (!msgarea::openArea(area, format.areaIdIn(tmp.str()))) return false;
  area->setAreaKind(msgarea::kAreaNetmail);
  std::vector<int32_t> numbers;
  for (bool waits : {true, false}) {
    area->startMessage();
    area->setFromName("A");
    area->setToName("B");
    area->setSubject("S");
    area->setLocal(true);
    area->setExportPending(waits);
    area->writeLine("x");
    if (area->writeMessage() != 0) break;
    numbers.push_back(area->getMsgNumber());
  }
  std::vector<bool> pending;
  for (int32_t n : numbers) {
    area->seekFrom(n);
    area->readHeader();
    pending.push_back(area->isExportPending());
  }
  msgarea::closeArea(area);
  return pending == std::vector<bool>{true, false};
}

int32_t posted(const RunResult& post) { return post.exitCode == 0 ? std::stoi(post.out) : 0; }

// Mixes the line ends a user may send: CR LF, a bare LF, an empty line, and a last line with no
// end at all. Each line must be stored with a single CR behind it, the last one included, and the
// empty line must survive.
const char* kBody = "Line one\r\nНОВОСТИ\n\nlast";

TEST(AreaToolTest, PostThenListAndShowInANetmailDirectory) {
  TempDir tmp;
  std::string dir = (tmp / "netmail").string();
  std::string id = "F" + dir;

  RunResult post = tool(postArgs(id), "C.UTF-8", kBody);
  ASSERT_EQ(post.exitCode, 0) << post.out;
  EXPECT_EQ(post.out, "2\n");  // number 1 is never given out

  // What the area stored, read through the area layer itself.
  msgarea::AreaPtr area;
  ASSERT_TRUE(msgarea::openArea(area, id));
  area->setAreaKind(msgarea::kAreaNetmail);
  area->seekFrom(1);
  ASSERT_TRUE(area->msgFound());
  EXPECT_EQ(area->getMsgNumber(), 2);
  area->readHeader();
  EXPECT_EQ(area->getFromName(), "Sysop");
  EXPECT_EQ(area->getToName(), cp("Иван Петров"));
  EXPECT_EQ(area->getSubject(), cp("Тест"));
  EXPECT_EQ(area->getDateText(), "03-15-24");
  EXPECT_EQ(area->getTimeText(), "12:34");
  support::NetAddress orig, dest;
  area->getOrigAddress(orig);
  area->getDestAddress(dest);
  EXPECT_EQ(orig, (support::NetAddress{2, 5020, 1, 0}));
  EXPECT_EQ(dest, (support::NetAddress{2, 5020, 2, 7}));
  EXPECT_TRUE(area->isLocal());
  EXPECT_TRUE(area->isPrivate());
  EXPECT_FALSE(area->isCrash());
  EXPECT_FALSE(area->isReceived());
  EXPECT_EQ(storedText(*area),
            "\x01TOPT 7\r\x01INTL 2:5020/2 2:5020/1\rLine one\r" + cp("НОВОСТИ") + "\r\rlast\r");
  msgarea::closeArea(area);

  // Into a pipe the locale's characters come out, as on the robot's
  // console: UTF-8 here, the stored bytes in the C locale. A *.MSG area
  // keeps no export mark and always answers that one is pending.
  const std::string listLine =
      "    2  Pvt Loc Exp  Sysop                 Иван Петров           Тест"
      "                      03-15-24 12:34\n";
  RunResult list = tool({"list", id});
  EXPECT_EQ(list.exitCode, 0);
  EXPECT_EQ(list.out, listLine);
  EXPECT_EQ(tool({"list", id}, "C").out, cp(listLine.c_str()));
  EXPECT_EQ(tool({"list", id, "--cp866"}).out, cp(listLine.c_str()));
  EXPECT_EQ(tool({"list", id, "--utf8"}, "C").out, listLine);

  RunResult show = tool({"show", id, "2", "--utf8"});
  EXPECT_EQ(show.exitCode, 0);
  EXPECT_EQ(show.out,
            "Number:  2\n"
            "From:    Sysop\n"
            "To:      Иван Петров\n"
            "Subject: Тест\n"
            "Date:    03-15-24 12:34\n"
            "Orig:    2:5020/1.0\n"
            "Dest:    2:5020/2.7\n"
            "Attr:    Pvt Loc Exp\n"
            "\n"
            "@TOPT 7\n"
            "@INTL 2:5020/2 2:5020/1\n"
            "Line one\n"
            "НОВОСТИ\n"
            "\n"
            "last\n");

  // Scripts: pure ASCII, Cyrillic as \u escapes of the code page 866
  // letters, the control lines' byte 1 escaped. The exact bytes once, then
  // what a JSON parser makes of them.
  RunResult listJson = tool({"list", id, "--json"});
  EXPECT_EQ(listJson.exitCode, 0);
  const std::string header =
      "{\"number\":2,\"from\":\"Sysop\","
      "\"to\":\"\\u0418\\u0432\\u0430\\u043d \\u041f\\u0435\\u0442\\u0440\\u043e\\u0432\","
      "\"subject\":\"\\u0422\\u0435\\u0441\\u0442\",\"date\":\"03-15-24\",\"time\":\"12:34\","
      "\"orig\":\"2:5020/1.0\",\"dest\":\"2:5020/2.7\",\"attributes\":[\"Pvt\",\"Loc\",\"Exp\"],"
      "\"replyTo\":0,\"firstReply\":0";
  EXPECT_EQ(listJson.out, "{\"messages\":[" + header + "}]}\n");
  Json listed = parseJson(listJson.out);
  ASSERT_EQ(listed["messages"].items.size(), 1u);
  EXPECT_EQ(listed["messages"][0]["to"].text, "Иван Петров");
  EXPECT_EQ(listed["messages"][0]["number"].number, 2);

  RunResult showJson = tool({"--json", "show", id, "2"}, "C");
  EXPECT_EQ(showJson.exitCode, 0);
  EXPECT_EQ(showJson.out,
            header +
                ",\"lines\":[\"\\u0001TOPT 7\",\"\\u0001INTL 2:5020/2 2:5020/1\",\"Line one\","
                "\"\\u041d\\u041e\\u0412\\u041e\\u0421\\u0422\\u0418\",\"\",\"last\"]}\n");
  Json shown = parseJson(showJson.out);
  EXPECT_EQ(shown["subject"].text, "Тест");
  EXPECT_EQ(shown["dest"].text, "2:5020/2.7");
  ASSERT_EQ(shown["lines"].items.size(), 6u);
  EXPECT_EQ(shown["lines"][0].text, "\x01TOPT 7");
  EXPECT_EQ(shown["lines"][3].text, "НОВОСТИ");
  ASSERT_EQ(shown["attributes"].items.size(), 3u);
  EXPECT_EQ(shown["attributes"][1].text, "Loc");

  RunResult postJson =
      tool({"post", id, "--from", "A", "--to", "B", "--subject", "C", "--json"}, "C.UTF-8", "x\n");
  EXPECT_EQ(postJson.exitCode, 0);
  EXPECT_EQ(postJson.out, "{\"number\":3}\n");
  EXPECT_EQ(parseJson(postJson.out)["number"].number, 3);
}

// Every character of code page 866 above 127, in one line far longer than
// the 255 bytes of a line reader, goes in and comes out unchanged: in the
// stored bytes, in --cp866 and --utf8 output, and through JSON.
TEST(AreaToolTest, EveryCyrillicCharacterRoundTrips) {
  TempDir tmp;
  std::string id = "F" + (tmp / "net").string();
  std::string high;
  for (int b = 0x80; b <= 0xFF; ++b) high.push_back(static_cast<char>(b));
  std::string line;
  for (int i = 0; i < 4; ++i) line += high + " ";
  line.pop_back();
  ASSERT_GT(line.size(), 255u);

  // Once as code page 866 bytes, once as the UTF-8 a user types.
  ASSERT_EQ(tool({"post", id, "--from", "A", "--to", "B", "--subject", "S", "--cp866"}, "C.UTF-8",
                 line + "\n")
                .exitCode,
            0);
  RunResult utf8Post = tool({"post", id, "--from", support::cp866ToUtf8(high.substr(0, 30)), "--to",
                             "B", "--subject", support::cp866ToUtf8(high.substr(64, 60))},
                            "ru_RU.UTF-8", support::cp866ToUtf8(line) + "\n");
  ASSERT_EQ(utf8Post.exitCode, 0) << utf8Post.out;
  EXPECT_EQ(utf8Post.out, "3\n");

  for (int number : {2, 3}) {
    SCOPED_TRACE(number);
    RunResult raw = tool({"show", id, std::to_string(number), "--cp866"});
    EXPECT_NE(raw.out.find("\n\n" + line + "\n"), std::string::npos) << raw.out;
    RunResult utf8 = tool({"show", id, std::to_string(number), "--utf8"}, "C");
    EXPECT_NE(utf8.out.find("\n\n" + support::cp866ToUtf8(line) + "\n"), std::string::npos)
        << utf8.out;
    Json j = parseJson(tool({"show", id, std::to_string(number), "--json"}).out);
    ASSERT_EQ(j["lines"].items.size(), 1u);
    EXPECT_EQ(j["lines"][0].text, support::cp866ToUtf8(line));
  }
  Json j = parseJson(tool({"show", id, "3", "--json"}).out);
  EXPECT_EQ(j["from"].text, support::cp866ToUtf8(high.substr(0, 30)));
  EXPECT_EQ(j["subject"].text, support::cp866ToUtf8(high.substr(64, 60)));
}

TEST(AreaToolTest, CharacterSetsFollowTheConsoleAndTheLocale) {
  TempDir tmp;
  std::string id = "F" + (tmp / "net").string();
  std::string cp866Body = cp("Привет") + "\n\x1b[31mred\n";

  // A UTF-8 locale reads input as UTF-8: code page 866 bytes are refused
  // with a hint, and nothing is stored.
  RunResult refused =
      tool({"post", id, "--from", "A", "--to", "B", "--subject", "S"}, "C.UTF-8", cp866Body);
  EXPECT_EQ(refused.exitCode, 2);
  EXPECT_NE(refused.out.find("is not valid UTF-8; give --cp866"), std::string::npos) << refused.out;
  RunResult badOption =
      tool({"post", id, "--from", cp("Пётр"), "--to", "B", "--subject", "S"}, "C.UTF-8", "x");
  EXPECT_EQ(badOption.exitCode, 2);
  EXPECT_NE(badOption.out.find("--from is not valid UTF-8"), std::string::npos) << badOption.out;
  EXPECT_FALSE(std::filesystem::exists(tmp / "net"));

  // Elsewhere, or with --cp866, the bytes are stored as they are.
  ASSERT_EQ(
      tool({"post", id, "--from", cp("Пётр"), "--to", "B", "--subject", cp("Ё")}, "C", cp866Body)
          .exitCode,
      0);
  ASSERT_EQ(tool({"post", id, "--from", cp("Пётр"), "--to", "B", "--subject", cp("Ё"), "--cp866"},
                 "C.UTF-8", cp866Body)
                .exitCode,
            0);
  // --utf8 reads UTF-8 whatever the locale.
  ASSERT_EQ(tool({"post", id, "--from", "Пётр", "--to", "B", "--subject", "Ё", "--utf8"}, "C",
                 "Привет\n\x1b[31mred\n")
                .exitCode,
            0);

  for (int number : {2, 3, 4}) {
    SCOPED_TRACE(number);
    // Into a pipe: the locale's characters; control bytes as ^X.
    for (const char* locale : {"C", "C.UTF-8"}) {
      const bool utf8 = std::string(locale) == "C.UTF-8";
      auto shown = [&](const char* text) { return utf8 ? std::string(text) : cp(text); };
      RunResult raw = tool({"show", id, std::to_string(number)}, locale);
      EXPECT_EQ(raw.exitCode, 0);
      EXPECT_NE(raw.out.find("From:    " + shown("Пётр") + "\n"), std::string::npos) << raw.out;
      EXPECT_NE(raw.out.find("\n" + shown("Привет") + "\n^[[31mred\n"), std::string::npos)
          << raw.out;
      EXPECT_EQ(raw.out.find('\x1b'), std::string::npos);
    }
    RunResult utf8 = tool({"show", id, std::to_string(number), "--utf8"}, "C");
    EXPECT_NE(utf8.out.find("Subject: Ё\n"), std::string::npos) << utf8.out;
    EXPECT_NE(utf8.out.find("\nПривет\n^[[31mred\n"), std::string::npos) << utf8.out;
  }

  // A character that code page 866 lacks becomes "?" with a warning.
  RunResult lossy =
      tool({"post", id, "--from", "A", "--to", "B", "--subject", "€ 5?"}, "C.UTF-8", "");
  EXPECT_EQ(lossy.exitCode, 0);
  EXPECT_NE(lossy.out.find("1 character(s) have no code page 866 form"), std::string::npos)
      << lossy.out;
  Json j = parseJson(tool({"show", id, "5", "--json"}).out);
  EXPECT_EQ(j["subject"].text, "? 5?");

  RunResult both = tool({"list", id, "--utf8", "--cp866"});
  EXPECT_EQ(both.exitCode, 2);
  EXPECT_NE(both.out.find("exclude each other"), std::string::npos);
}

#ifndef _WIN32  // POSIX only: script(1) gives the program a terminal.
// On a terminal in a UTF-8 locale the text is UTF-8, as the console writes
// it. script(1) gives the program a terminal.
TEST(AreaToolTest, ATerminalGetsUtf8) {
  if (std::system("command -v script >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "script(1) is not installed";
  TempDir tmp;
  std::string id = "F" + (tmp / "net").string();
  ASSERT_EQ(
      tool({"post", id, "--from", "Пётр", "--to", "B", "--subject", "Ё"}, "C.UTF-8", "x").exitCode,
      0);
  auto onTerminal = [&](const std::string& lcAll) {
    std::string inner = commandLine({"show", id, "2"}, lcAll);
    return testutil::runCommand("script -qec " + testutil::shellQuote(inner) +
                                " /dev/null < /dev/null");
  };
  RunResult utf8 = onTerminal("C.UTF-8");
  if (utf8.exitCode != 0 && utf8.out.find("From:") == std::string::npos) {
    GTEST_SKIP() << "no terminal could be opened: " << utf8.out;
  }
  EXPECT_NE(utf8.out.find("From:    Пётр"), std::string::npos) << utf8.out;
  RunResult plain = onTerminal("C");
  EXPECT_NE(plain.out.find("From:    " + cp("Пётр")), std::string::npos) << plain.out;
}
#endif

TEST(AreaToolTest, ErrorsAndExitCodes) {
  TempDir tmp;
  std::string id = "F" + (tmp / "net").string();
  ASSERT_EQ(tool({"post", id, "--from", "A", "--to", "B", "--subject", "C"}, "C", "x").exitCode, 0);
  testutil::writeFile(tmp / "plain-file", "not a directory");
  std::string missing = (tmp / "no" / "such").string();
  const std::vector<std::string> post = {"post", id, "--from", "A", "--to", "B", "--subject", "C"};
  auto with = [&](std::vector<std::string> extra) {
    std::vector<std::string> args = post;
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  };

  struct Case {
    std::vector<std::string> args;
    int exitCode;
    const char* says;
  };
  const Case cases[] = {
      // Usage: refused before any area is touched.
      {{}, 2, "no command"},
      {{"frob", id}, 2, "unknown command frob"},
      {{"list"}, 2, "list takes one AREAID"},
      {{"list", id, "extra"}, 2, "list takes one AREAID"},
      {{"list", id, "--bogus"}, 2, "unknown option --bogus"},
      {{"list", id, "-x"}, 2, "unknown option -x"},
      {{"list", id, "--json=yes"}, 2, "takes no value"},
      {{"show", id, "2", "--from", "A"}, 2, "option --from belongs to post"},
      {{"show", id, "2", "--local"}, 2, "option --local belongs to post"},
      {{"list", id, "--kind", "both"}, 2, "--kind is netmail, echo or local"},
      {{"show", id}, 2, "show takes an AREAID and a message number"},
      {{"show", id, "abc"}, 2, "is not a positive number"},
      {{"show", id, "0"}, 2, "is not a positive number"},
      {{"show", id, "-5"}, 2, "unknown option -5"},
      {{"show", id, "2147483648"}, 2, "is not a positive number"},
      {{"show", id, "99999999999999999999"}, 2, "is not a positive number"},
      {{"post", id, "--from", "A", "--to", "B"}, 2, "post needs --from, --to and --subject"},
      {{"post", id, "extra", "--from", "A", "--to", "B", "--subject", "C"},
       2,
       "post takes one AREAID"},
      {with({"--dest", "2:5020"}), 2, "--dest 2:5020"},
      {with({"--dest", "2:5020/70000"}), 2, "--dest 2:5020/70000"},
      {with({"--orig", "2:5020/1.x"}), 2, "--orig"},
      {with({"--date", "13-01-24"}), 2, "--date"},
      {with({"--time", "24:00"}), 2, "--time"},
      {with({"--reply-to", "x"}), 2, "--reply-to"},
      {with({"--reply-to", "65536"}), 2, "--reply-to 65536 is not a message number of this area"},
      {{"post", id, "--from", "", "--to", "B", "--subject", "C"}, 2, "must not be empty"},
      {{"post", id, "--from", "A", "--to", "B", "--subject", "a\rb"},
       2,
       "--subject holds a control character"},
      {{"post", id, "--from"}, 2, "--from needs a value"},
      // The area or the message.
      {{"show", id, "99"}, 1, "no message 99"},
      {{"list", "X" + tmp.str()}, 1, "unknown format letter"},
      {{"list", ""}, 1, "unknown format letter"},
      {{"list", "F" + std::string(300, 'a')}, 1, "location too long"},
      {{"list", "F" + missing}, 1, "does not exist"},
      {{"show", "F" + missing, "2"}, 1, "does not exist"},
      {{"post", "F" + (tmp / "plain-file").string(), "--from", "A", "--to", "B", "--subject", "C"},
       1,
       "cannot open or create area"},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const auto& a : c.args) shown += " [" + a + "]";
    RunResult r = tool(c.args, "C");
    EXPECT_EQ(r.exitCode, c.exitCode) << shown << "\n" << r.out;
    EXPECT_NE(r.out.find(c.says), std::string::npos) << shown << "\n" << r.out;
  }
  // Looking must not create: a mistyped location stays missing.
  EXPECT_FALSE(std::filesystem::exists(missing));

  // Standard input that no message should carry.
  struct InputCase {
    std::string input;
    const char* says;
  };
  const InputCase inputs[] = {
      {std::string("one\0two", 7), "holds NUL bytes"},
      {std::string((16u << 20) + 1, 'x'), "longer than 16 MiB"},
  };
  for (const auto& c : inputs) {
    RunResult r = tool(post, "C", c.input);
    EXPECT_EQ(r.exitCode, 2) << r.out;
    EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
  }
  // No refused post stored a message; a text of exactly the limit is taken.
  EXPECT_EQ(messageCount(id), 1);
  RunResult big = tool(post, "C", std::string(16u << 20, 'y'));
  EXPECT_EQ(big.exitCode, 0) << big.out.substr(0, 200);
  EXPECT_EQ(messageCount(id), 2);

  RunResult help = tool({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("news-area list AREAID"), std::string::npos);
  EXPECT_NE(help.out.find("Exit status"), std::string::npos);
  RunResult version = tool({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out.rfind("news-area ", 0), 0u);
}

TEST(AreaToolTest, AttributesAndAnEmptyArea) {
  TempDir tmp;
  std::string id = "f" + (tmp / "net").string();  // the letter in any case
  RunResult empty = tool({"post",
                          id,
                          "--from",
                          "A",
                          "--to",
                          "B",
                          "--subject",
                          "S",
                          "--crash",
                          "--kill-sent",
                          "--received",
                          "--sent",
                          "--file-attached",
                          "--file-request",
                          "--receipt-request",
                          "--audit-request",
                          "--is-receipt",
                          "--reply-to",
                          "7",
                          "--kind",
                          "local"},
                         "C", "");
  ASSERT_EQ(empty.exitCode, 0) << empty.out;
  Json j = parseJson(tool({"show", id, "2", "--json"}).out);
  std::vector<std::string> attrs;
  for (const auto& a : j["attributes"].items) attrs.push_back(a.text);
  EXPECT_EQ(attrs, (std::vector<std::string>{"Cra", "Rcv", "Snt", "Att", "K/S", "FRq", "RRq", "Rct",
                                             "ARq", "Exp"}));
  EXPECT_EQ(j["replyTo"].number, 7);
  EXPECT_EQ(j["lines"].kind, Json::kArray);
  EXPECT_TRUE(j["lines"].items.empty());
  EXPECT_NE(tool({"show", id, "2"}).out.find("Reply to: 7\n"), std::string::npos);

  TempDir other;
  std::filesystem::create_directories(other / "empty");
  std::string emptyId = "F" + (other / "empty").string();
  RunResult list = tool({"list", emptyId});
  EXPECT_EQ(list.exitCode, 0);
  EXPECT_EQ(list.out, "");
  EXPECT_EQ(parseJson(tool({"list", emptyId, "--json"}).out)["messages"].kind, Json::kArray);
  EXPECT_EQ(tool({"list", emptyId, "--json"}).out, "{\"messages\":[]}\n");
}

// Messages written by another program: the tool shows what is there, lists
// every message in number order, and show finds each by its number.
// Enough messages that the listing streams out in several pieces (64 KiB
// each), which must join into one listing.
TEST(AreaToolTest, ManyMessagesListInOrder) {
  // The listing has to be longer than one piece of 64 KiB. 65536 / 700 is under 94, and one JSON
  // entry with its member names, date and addresses is longer than that, so at least one join
  // falls inside the listing.
  constexpr int kMessages = 700;
  TempDir tmp;
  std::string id = "F" + (tmp / "net").string();
  {
    // Written through the library, which saves 700 runs of the program. The area is closed at the
    // end of the block, before the program, a separate process, opens the same directory.
    msgarea::AreaPtr area;
    ASSERT_TRUE(msgarea::openArea(area, id));
    area->setAreaKind(msgarea::kAreaNetmail);
    for (int i = 0; i < kMessages; ++i) {
      area->startMessage();
      area->setFromName("From " + std::to_string(i));
      area->setToName("To");
      area->setSubject("Subject " + std::to_string(i));
      area->setDateText("01-02-25");
      area->setTimeText("10:11:12");
      area->writeLine("body " + std::to_string(i));
      // 0 means written. The assertion ends the test at the first failure, as the comparisons
      // below count on a full set.
      ASSERT_EQ(area->writeMessage(), 0);
    }
    msgarea::closeArea(area);
  }
  Json j = parseJson(tool({"list", id, "--json"}).out);
  ASSERT_EQ(j["messages"].items.size(), static_cast<std::size_t>(kMessages));
  for (std::size_t i = 0; i < kMessages; ++i) {
    // The name carries the position at which the message was written, so a lost, doubled or
    // swapped entry shows at its place.
    EXPECT_EQ(j["messages"][i]["from"].text, "From " + std::to_string(i));
    if (i > 0) {
      // The numbers have to rise, but the test does not ask for a certain first number or for
      // numbers without gaps.
      EXPECT_GT(j["messages"][i]["number"].number, j["messages"][i - 1]["number"].number);
    }
  }
  // The number is taken from the listing and not worked out from the index: the two differ, as
  // number 1 is not given out in a *.MSG directory.
  int last = static_cast<int>(j["messages"][kMessages - 1]["number"].number);
  Json shown = parseJson(tool({"show", id, std::to_string(last), "--json"}).out);
  EXPECT_EQ(shown["subject"].text, "Subject " + std::to_string(kMessages - 1));
  ASSERT_EQ(shown["lines"].items.size(), 1u);
  EXPECT_EQ(shown["lines"][0].text, "body " + std::to_string(kMessages - 1));
  RunResult text = tool({"list", id});
  // One line end for each message also means that list prints no heading and no total.
  EXPECT_EQ(std::count(text.out.begin(), text.out.end(), '\n'), kMessages);
}

// A netmail directory as a tosser leaves it, looked at as a sysop would.
TEST(AreaToolTest, ReadsANetmailDirectoryOfAnotherTosser) {
  TempDir tmp;
  testutil::copyData("area_tool/netmail", tmp / "netmail");
  std::string id = "F" + (tmp / "netmail").string();

  struct Expected {
    int number;
    const char* from;
    const char* to;
    const char* subject;
    const char* orig;
    const char* firstLine;
  };
  const Expected expected[] = {
      {2, "Ivan Petrov", "News Robot", "SUBSCRIBE", "2:5020/1234.0",
       "Please subscribe me to the news."},
      {3, "Petr Sidorov", "News Robot", "subscribe", "2:5020/1234.5", "subscribe"},
      {4, "John Smith", "News Robot", "UNSUBSCRIBE", "1:234/56.0",
       "Please remove me from the list."},
      {5, "Jane Doe", "News Robot", "HELP", "1:234/56.7", "How does this work?"},
      {6, "Сергей Иванов", "News Robot", "Weather?", "2:463/68.0",
       "Hello robot, what is the weather like?"},
      {7, "Mary Major", "News Robot", "Subscribe", "1:234/56.8",
       "Subscribe, please (no MSGID line in this one)."},
      {8, "Ivan Petrov", "Harness Sysop", "SUBSCRIBE", "2:5020/1234.0",
       "Dear sysop, please add me."},
  };
  Json listed = parseJson(tool({"list", id, "--json"}).out);
  ASSERT_EQ(listed["messages"].items.size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    const Expected& e = expected[i];
    SCOPED_TRACE(e.number);
    const Json& m = listed["messages"][i];
    EXPECT_EQ(m["number"].number, e.number);
    EXPECT_EQ(m["from"].text, e.from);
    EXPECT_EQ(m["to"].text, e.to);
    EXPECT_EQ(m["subject"].text, e.subject);
    EXPECT_EQ(m["orig"].text, e.orig);
    EXPECT_EQ(m["dest"].text, "2:5020/9999.0");
    std::vector<std::string> attrs;
    for (const auto& a : m["attributes"].items) attrs.push_back(a.text);
    EXPECT_EQ(attrs, (std::vector<std::string>{"Pvt", "Snt", "Exp"}));

    Json shown = parseJson(tool({"show", id, std::to_string(e.number), "--json"}).out);
    std::vector<std::string> body;
    for (const auto& l : shown["lines"].items) {
      if (!l.text.empty() && l.text[0] != '\x01') body.push_back(l.text);
    }
    ASSERT_FALSE(body.empty());
    EXPECT_EQ(body[0], e.firstLine);
  }

  // The text form: one line per message, the CP866 name readable with --utf8.
  RunResult list = tool({"list", id, "--utf8"});
  EXPECT_EQ(list.exitCode, 0);
  EXPECT_EQ(std::count(list.out.begin(), list.out.end(), '\n'), 7);
  EXPECT_NE(
      list.out.find("    6  Pvt Snt Exp  Сергей Иванов         News Robot            Weather?"),
      std::string::npos)
      << list.out;
  RunResult show = tool({"show", id, "3", "--utf8"});
  EXPECT_NE(show.out.find("Orig:    2:5020/1234.5\n"), std::string::npos) << show.out;
  EXPECT_NE(
      show.out.find(
          "\n@FMPT 5\n@INTL 2:5020/9999 2:5020/1234\n@MSGID: 2:5020/1234.5 2a8d3900\nsubscribe\n"),
      std::string::npos)
      << show.out;
  // Looking changes nothing.
  for (const char* name : {"2.msg", "6.msg", "8.msg"}) {
    EXPECT_EQ(testutil::readFile(tmp / "netmail" / name),
              testutil::readFile(testutil::testData(std::string("area_tool/netmail/") + name)));
  }
}

// A JAM base as a tosser leaves it; the code page 866 message keeps its
// letter EN (byte 0x8D) in show.
TEST(AreaToolTest, ReadsAJamBaseOfAnotherTosser) {
  TempDir tmp;
  testutil::copyData("area_tool/jam", tmp / "jam");
  // A JAM area is named by the path its files share, without an extension; the files themselves
  // end in .jhr, .jdt and .jdx.
  std::string id = "J" + (tmp / "jam" / "testnews").string();
  {
    // Asks whether the factory can make an area for this letter at all, and skips the test if it
    // cannot. The probe is gone at the end of the block, before the program uses the base.
    msgarea::AreaPtr probe;
    if (!msgarea::createArea(probe, id)) GTEST_SKIP() << "the factory does not build JAM areas yet";
  }
  Json listed = parseJson(tool({"list", id, "--json", "--kind", "echo"}).out);
  ASSERT_EQ(listed["messages"].items.size(), 5u);
  EXPECT_EQ(listed["messages"][2]["from"].text, "Сергей Иванов");
  EXPECT_EQ(listed["messages"][2]["subject"].text, "Новости");
  EXPECT_EQ(listed["messages"][3]["subject"].text, "Re: Welcome");
  EXPECT_EQ(listed["messages"][4]["to"].text, "News Robot");
  EXPECT_EQ(listed["messages"][4]["orig"].text, "2:5020/1234.5");

  Json shown = parseJson(tool({"show", id, "3", "--json", "--kind", "echo"}).out);
  std::vector<std::string> body;
  for (const auto& l : shown["lines"].items) {
    // Empty lines are kept here, because the checks below depend on the position of the lines in
    // the text.
    if (l.text.empty() || l.text[0] != '\x01') body.push_back(l.text);
  }
  ASSERT_GE(body.size(), 3u);
  EXPECT_EQ(body[0], "Привет всем! Это сообщение в кодировке CP866.");
  // FidoNet software often takes byte 0x8D for a soft carriage return and drops it. In code page
  // 866 it is a letter, and without it НОВОСТИ would lose its first one.
  EXPECT_EQ(body[1], "Новости: НН НОВОСТИ (буква Н = байт 0x8D).");
  EXPECT_EQ(body[2], "Ёлка, ёж, № 5, псевдографика: ░▒▓│┤╣║╗╝.");
  Json longOne = parseJson(tool({"show", id, "2", "--json", "--kind", "echo"}).out);
  // A lower bound, since control lines may stand in front of the text and add to the count.
  EXPECT_GE(longOne["lines"].items.size(), 92u);
}

TEST(AreaToolTest, JamAreaThroughTheSameCommands) {
  TempDir tmp;
  std::string id = "J" + (tmp / "echo" / "local").string();
  {
    msgarea::AreaPtr probe;
    if (!msgarea::createArea(probe, id)) GTEST_SKIP() << "the factory does not build JAM areas yet";
  }
  std::filesystem::create_directories(tmp / "echo");
  RunResult post =
      tool({"post", id, "--from", "Sysop", "--to", "All", "--subject", "Новости", "--orig",
            "2:5020/1.3", "--date", "03-15-24", "--time", "12:34:56", "--kind", "echo", "--local"},
           "C.UTF-8", "Первая строка\nsecond\n");
  ASSERT_EQ(post.exitCode, 0) << post.out;
  EXPECT_EQ(post.out, "1\n");
  ASSERT_EQ(
      tool({"post", id, "--from", "B", "--to", "C", "--subject", "D", "--kind", "echo"}, "C", "x")
          .exitCode,
      0);

  RunResult list = tool({"list", id, "--kind", "echo", "--utf8"});
  EXPECT_EQ(list.exitCode, 0);
  EXPECT_EQ(
      list.out.rfind("    1  Loc Exp      Sysop                 All                   Новости", 0),
      0u)
      << list.out;
  EXPECT_NE(list.out.find("03-15-24 12:34"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("\n    2  "), std::string::npos) << list.out;

  Json j = parseJson(tool({"list", id, "--json", "--kind", "echo"}).out);
  ASSERT_EQ(j["messages"].items.size(), 2u);
  EXPECT_EQ(j["messages"][1]["subject"].text, "D");

  RunResult show = tool({"show", id, "1", "--json", "--kind", "echo"});
  EXPECT_EQ(show.exitCode, 0);
  EXPECT_NE(show.out.find("\"subject\":\"\\u041d\\u043e\\u0432\\u043e\\u0441\\u0442\\u0438\""),
            std::string::npos)
      << show.out;
  Json shown = parseJson(show.out);
  EXPECT_EQ(shown["subject"].text, "Новости");
  EXPECT_EQ(shown["orig"].text, "2:5020/1.3");
  // Kludge lines (if the base keeps any) come first, then the text.
  std::vector<std::string> body;
  for (const auto& l : shown["lines"].items) {
    if (l.text.empty() || l.text[0] != '\x01') body.push_back(l.text);
  }
  EXPECT_EQ(body, (std::vector<std::string>{"Первая строка", "second"}));

  // Control lines on standard input become control lines of the base (a
  // JAM MSGID subfield), not text that only looks like one.
  ASSERT_EQ(tool({"post", id, "--from", "B", "--to", "C", "--subject", "K", "--kind", "echo"}, "C",
                 "\x01MSGID: 2:5020/1 1234abcd\nbody\n")
                .exitCode,
            0);
  EXPECT_EQ(testutil::readFile(tmp / "echo" / "local.jdt").find("MSGID"), std::string::npos);
  EXPECT_NE(testutil::readFile(tmp / "echo" / "local.jhr").find("2:5020/1 1234abcd"),
            std::string::npos);
  Json kludged = parseJson(tool({"show", id, "3", "--json", "--kind", "echo"}).out);
  ASSERT_GE(kludged["lines"].items.size(), 2u);
  EXPECT_EQ(kludged["lines"][0].text, "\x01MSGID: 2:5020/1 1234abcd");

  RunResult text = tool({"show", id, "1", "--utf8"});
  EXPECT_NE(text.out.find("Subject: Новости\n"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("\nПервая строка\nsecond\n"), std::string::npos) << text.out;
  EXPECT_EQ(tool({"show", id, "4"}).exitCode, 1);
}

#ifndef _WIN32  // POSIX only: the writers are shell loops in the background.
// Four programs post into one base at the same time, 250 messages each:
// every message arrives once, numbered without a gap, and the index, the
// headers and the counters of the base agree.
TEST(AreaToolTest, FourConcurrentPostersOnOneJamBase) {
  TempDir tmp;
  std::filesystem::create_directories(tmp / "echo");
  const std::string id = "J" + (tmp / "echo" / "busy").string();
  constexpr int kWriters = 4;
  constexpr int kEach = 250;
  testutil::writeFile(tmp / "stdin.txt", "text\n");
  std::string script =
      concurrentPosts({"post", id, "--to", "All", "--subject", "s", "--kind", "echo", "--from"},
                      kWriters, kEach, (tmp / "stdin.txt").string());
  RunResult r = testutil::runCommand(script);
  EXPECT_EQ(r.out, "");

  Json listed = parseJson(tool({"list", id, "--json", "--kind", "echo"}).out);
  ASSERT_EQ(listed["messages"].items.size(), static_cast<std::size_t>(kWriters * kEach));
  std::map<std::string, int> seen;
  for (std::size_t i = 0; i < listed["messages"].items.size(); ++i) {
    const Json& m = listed["messages"].items[i];
    EXPECT_EQ(m["number"].number, static_cast<double>(i + 1));
    ++seen[m["from"].text];
  }
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kWriters * kEach));
  for (const auto& [from, times] : seen) EXPECT_EQ(times, 1) << from;

  auto le32 = [](const std::string& b, std::size_t at) {
    uint32_t v = 0;
    for (int k = 3; k >= 0; --k)
      v = v << 8 | static_cast<uint8_t>(b[at + static_cast<std::size_t>(k)]);
    return v;
  };
  const std::string jhr = testutil::readFile(tmp / "echo" / "busy.jhr");
  const std::string jdx = testutil::readFile(tmp / "echo" / "busy.jdx");
  ASSERT_GE(jhr.size(), 1024u);
  EXPECT_EQ(le32(jhr, 8), static_cast<uint32_t>(kWriters * kEach));   // modification counter
  EXPECT_EQ(le32(jhr, 12), static_cast<uint32_t>(kWriters * kEach));  // active messages
  ASSERT_EQ(jdx.size(), static_cast<std::size_t>(8 * kWriters * kEach));
  for (std::size_t i = 0; i < jdx.size() / 8; ++i) {
    const uint32_t at = le32(jdx, i * 8 + 4);
    ASSERT_LE(static_cast<std::size_t>(at) + 76, jhr.size());
    EXPECT_EQ(le32(jhr, at + 48), i + 1) << "the header of index record " << i;
  }
}
#endif

// count, mark, delete as a sysop uses them on a netmail directory, and the
// command lines they refuse.
TEST(AreaToolTest, CountMarkAndDelete) {
  TempDir tmp;
  std::string id = "F" + (tmp / "net").string();
  std::vector<int> numbers;
  for (const char* subject : {"one", "two", "three"}) {
    RunResult post =
        tool({"post", id, "--from", "A", "--to", "B", "--subject", subject}, "C", "x\n");
    ASSERT_EQ(post.exitCode, 0) << post.out;
    numbers.push_back(std::stoi(post.out));
  }
  const std::string second = std::to_string(numbers[1]);
  EXPECT_EQ(tool({"count", id}).out,
            "3 messages, highest number " + std::to_string(numbers[2]) + "\n");
  Json counted = parseJson(tool({"count", id, "--json"}).out);
  EXPECT_EQ(counted["messages"].number, 3);

  ASSERT_EQ(tool({"mark", id, second, "--received", "--sent"}).exitCode, 0);
  Json shown = parseJson(tool({"show", id, second, "--json"}).out);
  std::vector<std::string> attrs;
  for (const auto& a : shown["attributes"].items) attrs.push_back(a.text);
  EXPECT_NE(std::find(attrs.begin(), attrs.end(), "Rcv"), attrs.end());
  EXPECT_NE(std::find(attrs.begin(), attrs.end(), "Snt"), attrs.end());
  ASSERT_EQ(tool({"mark", id, second, "--received", "--clear"}).exitCode, 0);
  EXPECT_EQ(tool({"show", id, second}).out.find("Rcv"), std::string::npos);
  EXPECT_NE(tool({"show", id, second}).out.find("Snt"), std::string::npos);

  ASSERT_EQ(tool({"delete", id, std::to_string(numbers[0])}).exitCode, 0);
  EXPECT_EQ(messageCount(id), 2);
  RunResult again = tool({"delete", id, std::to_string(numbers[0]), second});
  EXPECT_EQ(again.exitCode, 1);  // the first is gone; the second is still deleted
  EXPECT_NE(again.out.find("no message " + std::to_string(numbers[0])), std::string::npos)
      << again.out;
  EXPECT_EQ(messageCount(id), 1);

  struct Refused {
    std::vector<std::string> args;
    const char* says;
  } refused[] = {
      {{"mark", id, second}, "needs an attribute"},
      {{"mark", id, "--received"}, "takes an AREAID and message numbers"},
      {{"delete", id, "0"}, "not a positive number"},
      {{"list", id, "--clear"}, "--clear belongs to mark"},
      {{"copy", id, id + "x", "--subject", "s"}, "--subject belongs to post"},
      {{"delete", id, "1", "--received"}, "--received belongs to post and mark"},
      {{"count", id, id}, "count takes one AREAID"},
  };
  for (const Refused& r : refused) {
    RunResult run = tool(r.args);
    EXPECT_EQ(run.exitCode, 2) << r.says;
    EXPECT_NE(run.out.find(r.says), std::string::npos) << run.out;
  }
  EXPECT_EQ(messageCount(id), 1);
}

// A copy from *.MSG to JAM and back keeps every field both hold; what the
// weaker one cannot hold (a long name) is counted, never silently changed.
TEST(AreaToolTest, CopyThereAndBackKeepsWhatBothFormatsHold) {
  TempDir tmp;
  const std::string msgId = "F" + (tmp / "net").string();
  const std::string jamId = "J" + (tmp / "jam" / "net").string();
  const std::string backId = "F" + (tmp / "back").string();
  std::filesystem::create_directories(tmp / "jam");
  RunResult post = tool({"post", msgId, "--from", "Иван Петров", "--to", "News Robot", "--subject",
                         "SUBSCRIBE", "--orig", "2:5020/1957.27", "--dest", "1:261/38", "--date",
                         "12-24-26", "--time", "10:20:30", "--private", "--crash", "--received"},
                        "C.UTF-8", "\x01MSGID: 2:5020/1957.27 1a2b3c4d\nПервая строка\nsecond\n");
  ASSERT_EQ(post.exitCode, 0) << post.out;
  ASSERT_EQ(tool({"post", msgId, "--from", std::string(50, 'L'), "--to", "B", "--subject", "long"},
                 "C", "x\n")
                .exitCode,
            0);

  RunResult there = tool({"copy", msgId, jamId});
  EXPECT_EQ(there.exitCode, 0) << there.out;
  EXPECT_EQ(there.out, "2 messages copied\n");
  // JAM keeps the MSGID as a subfield, not as text.
  EXPECT_EQ(testutil::readFile(tmp / "jam" / "net.jdt").find("MSGID"), std::string::npos);
  RunResult back = tool({"copy", jamId, backId, "--json"});
  EXPECT_EQ(back.exitCode, 0) << back.out;
  Json copied = parseJson(back.out);
  ASSERT_EQ(copied["copied"].items.size(), 2u);

  Json before =
      parseJson(tool({"show", msgId, post.out.substr(0, post.out.size() - 1), "--json"}).out);
  Json after =
      parseJson(tool({"show", backId,
                      std::to_string(static_cast<int>(copied["copied"][0]["to"].number)), "--json"})
                    .out);
  for (const char* field : {"from", "to", "subject", "date", "time", "orig", "dest"}) {
    EXPECT_EQ(after[field].text, before[field].text) << field;
  }
  ASSERT_EQ(after["attributes"].items.size(), before["attributes"].items.size());
  for (std::size_t i = 0; i < before["attributes"].items.size(); ++i) {
    EXPECT_EQ(after["attributes"][i].text, before["attributes"][i].text);
  }
  ASSERT_EQ(after["lines"].items.size(), before["lines"].items.size());
  for (std::size_t i = 0; i < before["lines"].items.size(); ++i) {
    EXPECT_EQ(after["lines"][i].text, before["lines"][i].text) << i;
  }
  // From a JAM base with room for 65 bytes of a name into *.MSG with 35:
  // counted.
  RunResult longName =
      tool({"post", jamId, "--from", std::string(50, 'L'), "--to", "B", "--subject", "long"}, "C",
           "x\n");
  ASSERT_EQ(longName.out, "3\n");
  std::filesystem::remove_all(tmp / "back");
  RunResult cut = tool({"copy", jamId, backId, "--from", "3"});
  EXPECT_EQ(cut.exitCode, 0);
  EXPECT_NE(cut.out.find("1 messages copied\n"), std::string::npos) << cut.out;
  EXPECT_NE(cut.out.find("1 names or subjects were cut"), std::string::npos) << cut.out;
}

#ifndef _WIN32  // POSIX only: script(1) gives the program a terminal.
// A long copy shows how far it is on a terminal, on one line it rewrites;
// in a pipe only the result comes.
TEST(AreaToolTest, ALongCopyShowsProgressOnATerminalOnly) {
  if (std::system("command -v script >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "script(1) is not installed";
  TempDir tmp;
  const std::string src = "F" + (tmp / "net").string();
  {
    msgarea::AreaPtr area;
    ASSERT_TRUE(msgarea::openArea(area, src));
    area->setAreaKind(msgarea::kAreaNetmail);
    for (int i = 0; i < 250; ++i) {
      area->startMessage();
      area->setToName("All");
      area->writeLine("x");
      ASSERT_EQ(area->writeMessage(), 0);
    }
    msgarea::closeArea(area);
  }
  const std::string inner = commandLine({"copy", src, "F" + (tmp / "a").string()}, "C");
  RunResult onTerminal =
      testutil::runCommand("script -qec " + testutil::shellQuote(inner) + " /dev/null < /dev/null");
  if (onTerminal.out.find("messages copied") == std::string::npos) {
    GTEST_SKIP() << "no terminal could be opened: " << onTerminal.out;
  }
  EXPECT_NE(onTerminal.out.find("\r\x1b[K200 messages copied ..."), std::string::npos)
      << onTerminal.out;
  EXPECT_NE(onTerminal.out.find("250 messages copied"), std::string::npos) << onTerminal.out;
  EXPECT_EQ(tool({"copy", src, "F" + (tmp / "b").string()}).out, "250 messages copied\n");
}
#endif

// news-area check in every format: three posts make a sound base; bytes
// edited into its files (a record pointing outside its file, a counter that
// disagrees, a text past the end of the text file) give exit 1 and a line
// for each; checking changes no byte.
TEST(AreaToolTest, CheckFindsPlantedDamage) {
  struct Edit {
    const char* file;  // in the scratch directory of the area
    std::size_t at;
    char byte;
  };
  struct Cut {
    const char* file;  // in the scratch directory of the area
    std::size_t size;  // what is left of it
  };
  struct Case {
    char letter;
    std::vector<Edit> edits;
    std::vector<std::string> lines;  // each found in the output
    std::vector<Cut> cuts;
  };
  const Case cases[] = {
      {'F',
       {},
       {"*.MSG: 3.msg is shorter than a message header (100 bytes)"},
       {{"netmail/3.msg", 100}}},
      {'J',
       {{"base.jdx", 15, '\x10'},             // message 2's header offset: 256 MiB on
        {"base.jhr", 1024 + 64 + 1, '\x40'},  // message 1's text length: 16 KiB more
        {"base.jhr", 12, 9}},                 // active messages
       {"JAM: message 2: its index record points outside the header file",
        "JAM: message 1: its text (16389 bytes at 0) runs past the end of the text file",
        "the area counts 9 messages, the walk finds 3"},
       {}},
      {'S',
       {{"base.sqi", 12 + 3, '\x10'},  // message 2's frame offset: 256 MiB on
        {"base.sqd", 4, 9}},           // messages in the base header
       {"Squish: message 2 (place 2): its frame lies outside the data file",
        "Squish: the base header counts 9 messages, the index holds 3"},
       {}},
      {'H',
       {{"hudson/msghdr.bbs", 2 * 187 + 9, '\x40'},  // message 3's start block: 16384 on
        {"hudson/msginfo.bbs", 4, 9}},               // messages of all boards
       {"Hudson: record 2 (message 3): its text (blocks 16386 to 16386) runs past the end of "
        "msgtxt.bbs (3 blocks)",
        "Hudson: msginfo.bbs counts 9 messages, the headers 3"},
       {}},
      {'E',
       {{"ezycom/AREA1/MSGH005.BBS", 186 + 4 + 3, '\x10'},  // message 2's text: 256 MiB on
        {"ezycom/MSGCOUNT.BBS", 8, 1}},                     // board 5's count
       {"Ezycom: message 2: its text (6 bytes at 268435462) lies outside the text file",
        "Ezycom: the count table counts 1 messages, the header file holds 3"},
       {}},
  };
  for (const auto& format : msgarea::contract::formats()) {
    SCOPED_TRACE(format.name);
    const auto* c = std::find_if(std::begin(cases), std::end(cases),
                                 [&](const Case& k) { return k.letter == format.letter; });
    ASSERT_NE(c, std::end(cases)) << "a format without its planted damage";
    TempDir tmp;
    const std::string id = threePosts(format, tmp);
    const auto posted = snapshot(tmp.path());
    RunResult sound = tool({"check", id});
    EXPECT_EQ(sound.exitCode, 0) << sound.out;
    EXPECT_EQ(sound.out, "no problems found\n");
    EXPECT_EQ(snapshot(tmp.path()), posted);

    for (const Edit& e : c->edits) {
      std::string bytes = testutil::readFile(tmp / e.file);
      ASSERT_LT(e.at, bytes.size()) << e.file;
      bytes[e.at] = e.byte;
      testutil::writeFile(tmp / e.file, bytes);
    }
    for (const Cut& cut : c->cuts) {
      testutil::writeFile(tmp / cut.file, testutil::readFile(tmp / cut.file).substr(0, cut.size));
    }
    const auto damaged = snapshot(tmp.path());
    RunResult found = tool({"check", id});
    EXPECT_EQ(found.exitCode, 1);
    for (const std::string& line : c->lines) {
      EXPECT_NE(found.out.find(line), std::string::npos) << found.out;
    }
    Json j = parseJson(tool({"check", id, "--json"}).out);
    EXPECT_EQ(j["problems"].items.size(),
              static_cast<std::size_t>(std::count(found.out.begin(), found.out.end(), '\n')));
    EXPECT_EQ(snapshot(tmp.path()), damaged);  // checking changes nothing
  }
}

// news-area repair in every format: a counter that disagrees with the
// messages (a stale temporary file for *.MSG) is what a killed writer
// leaves. --dry-run names the mend and changes no byte; repair mends it,
// check is clean afterwards and the messages are listed as before.
TEST(AreaToolTest, RepairMendsWhatAKilledWriterLeaves) {
  struct Case {
    char letter;
    const char* file;  // in the scratch directory of the area
    std::size_t at;    // the byte set to `byte` (npos: the file is made)
    char byte;
  };
  constexpr std::size_t kMade = std::string::npos;
  const Case cases[] = {
      {'F', "netmail/abcdefgh.msg-tmp", kMade, 0},
      {'J', "base.jhr", 12, 9},            // active messages
      {'S', "base.sqd", 4, 9},             // messages in the base header
      {'H', "hudson/msginfo.bbs", 4, 9},   // messages of all boards
      {'E', "ezycom/MSGCOUNT.BBS", 8, 1},  // board 5's count
  };
  for (const auto& format : msgarea::contract::formats()) {
    SCOPED_TRACE(format.name);
    const auto* c = std::find_if(std::begin(cases), std::end(cases),
                                 [&](const Case& k) { return k.letter == format.letter; });
    ASSERT_NE(c, std::end(cases)) << "a format without its damage";
    TempDir tmp;
    const std::string id = threePosts(format, tmp);
    const std::string listed = tool({"list", id}).out;
    RunResult nothing = tool({"repair", id});
    EXPECT_EQ(nothing.exitCode, 0) << nothing.out;
    EXPECT_EQ(nothing.out, "nothing to repair\n");

    if (c->at == kMade) {
      testutil::writeFile(tmp / c->file, "half a message");
      std::filesystem::last_write_time(
          tmp / c->file, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    } else {
      std::string bytes = testutil::readFile(tmp / c->file);
      ASSERT_LT(c->at, bytes.size());
      bytes[c->at] = c->byte;
      testutil::writeFile(tmp / c->file, bytes);
    }
    const auto damaged = snapshot(tmp.path());
    EXPECT_EQ(tool({"check", id}).exitCode, 1);
    RunResult dry = tool({"repair", id, "--dry-run"});
    EXPECT_EQ(dry.exitCode, 1) << dry.out;
    EXPECT_EQ(dry.out.rfind("repair would do this (nothing is changed):\n", 0), 0u) << dry.out;
    EXPECT_EQ(snapshot(tmp.path()), damaged);

    RunResult mended = tool({"repair", id});
    EXPECT_EQ(mended.exitCode, 0) << mended.out;
    EXPECT_FALSE(mended.out.empty());
    RunResult after = tool({"check", id});
    EXPECT_EQ(after.exitCode, 0) << after.out;
    EXPECT_EQ(tool({"list", id}).out, listed);
  }
  RunResult usage = tool({"list", "F/tmp", "--dry-run"});
  EXPECT_EQ(usage.exitCode, 2) << usage.out;
}

// A base that does not open is told about by the file that keeps it shut,
// by check and by every reading command; repair mends what it can derive.
TEST(AreaToolTest, ABaseThatDoesNotOpenIsToldByItsFile) {
  struct Case {
    char letter;
    const char* file;  // cut to `size` bytes, or removed when size < 0
    long size;
    const char* says;
    bool renumbered;  // the numbers lived in the file that went
  };
  const Case cases[] = {
      {'H', "hudson/msgidx.bbs", 3, "Hudson: msgidx.bbs holds 1 records, msghdr.bbs 3 headers",
       false},
      {'J', "base.jdx", -1, "JAM: base.jdx is missing", false},
      // Our Squish frames leave the number to the index: without it the
      // messages come back under new numbers past every number given out.
      {'S', "base.sqi", -1, "Squish: base.sqi is missing", true},
  };
  // The listing without its number column, for a base that was renumbered.
  auto withoutNumbers = [](const std::string& listing) {
    std::string out;
    std::size_t start = 0;
    for (std::size_t at; (at = listing.find('\n', start)) != std::string::npos; start = at + 1) {
      out += listing.substr(start + 5, at - start - 5) + "\n";
    }
    return out;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.letter);
    const auto format =
        std::find_if(msgarea::contract::formats().begin(), msgarea::contract::formats().end(),
                     [&](const auto& f) { return f.letter == c.letter; });
    ASSERT_NE(format, msgarea::contract::formats().end());
    TempDir tmp;
    const std::string id = threePosts(*format, tmp);
    const std::string listed = tool({"list", id}).out;
    if (c.size < 0) {
      std::filesystem::remove(tmp / c.file);
    } else {
      std::filesystem::resize_file(tmp / c.file, static_cast<std::uintmax_t>(c.size));
    }
    RunResult check = tool({"check", id});
    EXPECT_EQ(check.exitCode, 1);
    EXPECT_EQ(check.out, std::string(c.says) + "\n");
    RunResult list = tool({"list", id});
    EXPECT_EQ(list.exitCode, 1);
    EXPECT_NE(list.out.find("cannot open area " + id + ": " + c.says), std::string::npos)
        << list.out;
    RunResult repair = tool({"repair", id});
    EXPECT_EQ(repair.exitCode, 0) << repair.out;
    const std::string relisted = tool({"list", id}).out;
    if (c.renumbered) {
      EXPECT_EQ(withoutNumbers(relisted), withoutNumbers(listed));
    } else {
      EXPECT_EQ(relisted, listed);
    }
  }
}

// A Hudson base at either of its limits refuses the next message and says
// which limit it met, with the figure.
TEST(AreaToolTest, AFullHudsonBaseSaysWhichLimitItMet) {
  TempDir tmp;
  const std::string id = "H001" + (tmp / "hudson").string();
  std::filesystem::create_directories(tmp / "hudson");
  ASSERT_EQ(tool(postArgs(id), "C.UTF-8", kBody).exitCode, 0);
  const std::string info = testutil::readFile(tmp / "hudson" / "msginfo.bbs");
  std::string used = info;
  used[2] = static_cast<char>(0xFE);  // highest number 65534
  used[3] = static_cast<char>(0xFF);
  testutil::writeFile(tmp / "hudson" / "msginfo.bbs", used);
  RunResult post = tool(postArgs(id), "C.UTF-8", kBody);
  EXPECT_EQ(post.exitCode, 1);
  EXPECT_NE(post.out.find("every message number (65534 is the last)"), std::string::npos)
      << post.out;
  testutil::writeFile(tmp / "hudson" / "msginfo.bbs", info);
  std::filesystem::resize_file(tmp / "hudson" / "msgtxt.bbs", 65281 * 256);
  post = tool(postArgs(id), "C.UTF-8", kBody);
  EXPECT_EQ(post.exitCode, 1);
  EXPECT_NE(
      post.out.find("msgtxt.bbs is full: a new text must begin within its first 65280 blocks"),
      std::string::npos)
      << post.out;
}

// A Hudson base of another editor, one board at a time: the board's
// messages only, points from the control lines, nothing changed by looking.
TEST(AreaToolTest, ReadsAHudsonBaseBoardByBoard) {
  TempDir tmp;
  testutil::copyData("hudson-peer/base", tmp / "hudson");
  const std::string base = (tmp / "hudson").string();
  Json twelve = parseJson(tool({"list", "H012" + base, "--json", "--kind", "echo"}).out);
  std::vector<double> numbers;
  for (const auto& m : twelve["messages"].items) numbers.push_back(m["number"].number);
  EXPECT_EQ(numbers, (std::vector<double>{1, 2, 4, 7}));
  EXPECT_EQ(twelve["messages"][1]["to"].text, "Sysop");

  RunResult show = tool({"show", "H007" + base, "3", "--utf8"});
  ASSERT_EQ(show.exitCode, 0) << show.out;
  EXPECT_NE(show.out.find("Orig:    2:5030/2.3\nDest:    2:5020/1.5\n"), std::string::npos)
      << show.out;
  EXPECT_NE(show.out.find("@TOPT 5\n@MSGID: 2:5030/2.3 0badcafe\nHi Dave,\n"), std::string::npos)
      << show.out;
  Json longOne = parseJson(tool({"show", "H012" + base, "4", "--json", "--kind", "echo"}).out);
  EXPECT_EQ(longOne["lines"].items.size(), 20u);              // the stored NUL is no line
  EXPECT_EQ(tool({"show", "H012" + base, "3"}).exitCode, 1);  // message 3 is on board 7
  // The board's highest number: message 7 is on board 12.
  EXPECT_EQ(tool({"count", "H007" + base}).out, "2 messages, highest number 5\n");
  EXPECT_EQ(testutil::readFile(tmp / "hudson" / "msghdr.bbs"),
            testutil::readFile(testutil::testData("hudson-peer/base/msghdr.bbs")));
  // A board outside 1..200 is told as such, in the base that is there.
  for (const char* board : {"H000", "H201"}) {
    RunResult wrong = tool({"list", board + base});
    EXPECT_EQ(wrong.exitCode, 1);
    EXPECT_NE(wrong.out.find(std::string("board ") + (board + 1) + " is outside 1..200"),
              std::string::npos)
        << wrong.out;
  }
}

TEST(AreaToolTest, HudsonBoardThroughTheSameCommands) {
  TempDir tmp;
  const std::string id = "H007" + (tmp / "hudson").string();
  RunResult post =
      tool({"post", id, "--from", "Sysop", "--to", "Carol Cole", "--subject", "Новости", "--orig",
            "2:5020/1", "--dest", "2:5030/2.7", "--date", "03-15-24", "--time", "12:34", "--local"},
           "C.UTF-8", "Первая строка\nsecond\n");
  ASSERT_EQ(post.exitCode, 0) << post.out;
  EXPECT_EQ(post.out, "1\n");
  ASSERT_EQ(tool({"post", "H012" + (tmp / "hudson").string(), "--from", "B", "--to", "C",
                  "--subject", "D", "--kind", "echo"},
                 "C", "x")
                .exitCode,
            0);
  EXPECT_TRUE(std::filesystem::exists(tmp / "hudson" / "msginfo.bbs"));

  RunResult list = tool({"list", id, "--utf8"});
  EXPECT_EQ(list.exitCode, 0);
  // Posted without being asked to, it does not wait for export.
  EXPECT_EQ(
      list.out.rfind("    1  Loc Exp      Sysop                 Carol Cole            Новости", 0),
      0u)
      << list.out;
  EXPECT_EQ(list.out.find("\n    2  "), std::string::npos) << list.out;  // on board 12

  Json shown = parseJson(tool({"show", id, "1", "--json"}).out);
  EXPECT_EQ(shown["subject"].text, "Новости");
  EXPECT_EQ(shown["dest"].text, "2:5030/2.7");
  EXPECT_EQ(shown["date"].text, "03-15-24");
  std::vector<std::string> lines;
  for (const auto& l : shown["lines"].items) lines.push_back(l.text);
  EXPECT_EQ(lines, (std::vector<std::string>{"\x01TOPT 7", "Первая строка", "second"}));
  EXPECT_EQ(tool({"show", id, "2"}).exitCode, 1);
}

// One message copied through every format the factory builds, one after
// the other and back into *.MSG: every field that the weakest of them holds
// arrives as it left.
TEST(AreaToolTest, ACopyThroughEveryFormatKeepsWhatAllHold) {
  TempDir tmp;
  std::vector<std::string> chain;
  int step = 0;
  for (const auto& format : msgarea::contract::formats()) {
    const std::filesystem::path dir = tmp / ("step" + std::to_string(step++));
    std::filesystem::create_directories(dir);
    chain.push_back(format.areaIdIn(dir.string()));
  }
  std::filesystem::create_directories(tmp / "back");
  chain.push_back("F" + (tmp / "back" / "netmail").string());
  ASSERT_EQ(chain.front()[0], 'F');
  // Attributes every format holds.
  uint32_t notHeld = 0;
  for (const auto& format : msgarea::contract::formats()) notHeld |= format.attributesNotHeld;
  const struct {
    uint32_t bit;
    const char* option;
    const char* token;
  } attrs[] = {{msgarea::contract::kPrivate, "--private", "Pvt"},
               {msgarea::contract::kCrash, "--crash", "Cra"},
               {msgarea::contract::kKillSent, "--kill-sent", "K/S"},
               {msgarea::contract::kFileRequest, "--file-request", "FRq"},
               {msgarea::contract::kReceiptRequest, "--receipt-request", "RRq"}};
  std::vector<std::string> postArgs = {"post",   chain.front(),    "--from",    "Ivan Petrov",
                                       "--to",   "News Robot",     "--subject", "Weekly news",
                                       "--orig", "2:5020/1957.27", "--dest",    "1:261/38.1",
                                       "--date", "12-24-26",       "--time",    "10:20:30"};
  std::vector<std::string> expectedAttrs;
  for (const auto& a : attrs) {
    if (notHeld & a.bit) continue;
    postArgs.push_back(a.option);
    expectedAttrs.push_back(a.token);
  }
  RunResult post =
      tool(postArgs, "C.UTF-8", "\x01MSGID: 2:5020/1957.27 1a2b3c4d\nПервая строка\nsecond\n");
  ASSERT_EQ(post.exitCode, 0) << post.out;
  for (std::size_t i = 0; i + 1 < chain.size(); ++i) {
    RunResult copy = tool({"copy", chain[i], chain[i + 1]});
    ASSERT_EQ(copy.exitCode, 0) << chain[i] << " -> " << chain[i + 1] << ": " << copy.out;
    EXPECT_EQ(copy.out, "1 messages copied\n") << chain[i] << " -> " << chain[i + 1];
  }
  Json before = parseJson(
      tool({"show", chain.front(), post.out.substr(0, post.out.size() - 1), "--json"}).out);
  Json listed = parseJson(tool({"list", chain.back(), "--json"}).out);
  ASSERT_EQ(listed["messages"].items.size(), 1u);
  Json after = parseJson(
      tool({"show", chain.back(),
            std::to_string(static_cast<int>(listed["messages"][0]["number"].number)), "--json"})
          .out);
  for (const char* field : {"from", "to", "subject", "date", "orig", "dest"}) {
    EXPECT_EQ(after[field].text, before[field].text) << field;
  }
  EXPECT_EQ(after["time"].text.substr(0, 5), "10:20");
  std::vector<std::string> gotAttrs;
  for (const auto& a : after["attributes"].items) {
    if (a.text != "Exp" && a.text != "Loc") gotAttrs.push_back(a.text);
  }
  EXPECT_EQ(gotAttrs, expectedAttrs);
  std::vector<std::string> beforeLines, afterLines;
  for (const auto& l : before["lines"].items) beforeLines.push_back(l.text);
  for (const auto& l : after["lines"].items) afterLines.push_back(l.text);
  EXPECT_EQ(afterLines, beforeLines);
}

// A deleted message is gone for every command alike, also in a format
// whose walk still visits it.
TEST(AreaToolTest, ADeletedMessageIsNoMessageToShowDeleteOrMark) {
  for (const auto& format : msgarea::contract::formats()) {
    SCOPED_TRACE(format.name);
    TempDir tmp;
    const std::string id = threePosts(format, tmp);
    ASSERT_EQ(tool({"delete", id, "2"}).exitCode, 0);
    for (const std::vector<std::string>& args : {std::vector<std::string>{"show", id, "2"},
                                                 {"delete", id, "2"},
                                                 {"mark", id, "2", "--received"}}) {
      RunResult r = tool(args);
      EXPECT_EQ(r.exitCode, 1) << args[0] << ": " << r.out;
      EXPECT_NE(r.out.find("no message 2 in area"), std::string::npos) << args[0] << ": " << r.out;
    }
    EXPECT_EQ(tool({"show", id, "3"}).exitCode, 0);
  }
}

// What tossers send on waits for export: a post marked --local, in every
// format, and no other; mark sets and clears the state of a stored one.
TEST(AreaToolTest, ALocalPostWaitsForExportAndMarkChangesIt) {
  for (const auto& format : msgarea::contract::formats()) {
    SCOPED_TRACE(format.name);
    if (!keepsExportState(format)) {
      std::cout << "news-area export state: " << format.name << " keeps none (yet); skipped\n";
      continue;
    }
    TempDir tmp;
    const std::string id = format.areaIdIn(tmp.str());
    const std::vector<std::string> post = {"post", id,  "--from",    "A",
                                           "--to", "B", "--subject", "s"};
    std::vector<std::string> local = post;
    local.push_back("--local");
    const int32_t waiting = posted(tool(local, "C", "x\n"));
    const int32_t kept = posted(tool(post, "C", "x\n"));
    ASSERT_NE(waiting, 0);
    ASSERT_NE(kept, 0);
    EXPECT_TRUE(waitsForExport(id, waiting));
    EXPECT_FALSE(waitsForExport(id, kept));

    ASSERT_EQ(tool({"mark", id, std::to_string(waiting), "--export", "--clear"}).exitCode, 0);
    ASSERT_EQ(tool({"mark", id, std::to_string(kept), "--export"}).exitCode, 0);
    EXPECT_FALSE(waitsForExport(id, waiting));
    EXPECT_TRUE(waitsForExport(id, kept));
    EXPECT_EQ(tool({"check", id}).exitCode, 0);
  }
  // The state is no attribute of post's: --local sets it there.
  RunResult r = tool({"post", "F/tmp/x", "--from", "A", "--to", "B", "--subject", "s", "--export"});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.out.find("option --export belongs to mark"), std::string::npos) << r.out;
}

// A reply is linked both ways where the format keeps the first reply on
// the original, as editors link them; a later reply leaves that link.
TEST(AreaToolTest, AReplyIsLinkedFromTheOriginal) {
  for (const auto& format : msgarea::contract::formats()) {
    SCOPED_TRACE(format.name);
    TempDir tmp;
    const std::string id = format.areaIdIn(tmp.str());
    const std::vector<std::string> post = {"post", id,  "--from",    "A",
                                           "--to", "B", "--subject", "s"};
    const int32_t original = posted(tool(post, "C", "x\n"));
    ASSERT_NE(original, 0);
    std::vector<std::string> reply = post;
    reply.insert(reply.end(), {"--reply-to", std::to_string(original)});
    const int32_t first = posted(tool(reply, "C", "x\n"));
    const int32_t second = posted(tool(reply, "C", "x\n"));
    ASSERT_NE(second, 0);
    Json shown = parseJson(tool({"show", id, std::to_string(original), "--json"}).out);
    if (format.letter == 'H' || format.letter == 'J' || format.letter == 'S') {
      EXPECT_EQ(shown["firstReply"].number, first);
    }
    EXPECT_EQ(parseJson(tool({"show", id, std::to_string(second), "--json"}).out)["replyTo"].number,
              original);
    EXPECT_EQ(tool({"check", id}).exitCode, 0);
  }
}

// post says what it cut to the area's fields, as copy counts it.
TEST(AreaToolTest, APostSaysWhatItCut) {
  for (const auto& format : msgarea::contract::formats()) {
    SCOPED_TRACE(format.name);
    TempDir tmp;
    const std::string id = format.areaIdIn(tmp.str());
    RunResult fits = tool({"post", id, "--from", std::string(format.nameCapacity, 'n'), "--to", "B",
                           "--subject", std::string(format.subjectCapacity, 's')},
                          "C", "x\n");
    EXPECT_EQ(fits.exitCode, 0);
    EXPECT_EQ(fits.out.find("cut"), std::string::npos) << fits.out;
    RunResult cut = tool({"post", id, "--from", std::string(format.nameCapacity + 1, 'n'), "--to",
                          "B", "--subject", std::string(format.subjectCapacity + 9, 's')},
                         "C", "x\n");
    EXPECT_EQ(cut.exitCode, 0);
    const std::string name = std::to_string(format.nameCapacity);
    const std::string subject = std::to_string(format.subjectCapacity);
    EXPECT_NE(cut.out.find("news-area: --from was cut to the area's " + name + " bytes\n"),
              std::string::npos)
        << cut.out;
    EXPECT_NE(cut.out.find("news-area: --subject was cut to the area's " + subject + " bytes\n"),
              std::string::npos)
        << cut.out;
    EXPECT_EQ(cut.out.find("--to"), std::string::npos) << cut.out;
  }
}

// copy carries the export state: what the source has sent stays sent in
// a target that keeps the state; a target that keeps none (*.MSG) may
// send it again, and copy counts that.
TEST(AreaToolTest, ACopyKeepsTheExportState) {
  const auto& formats = msgarea::contract::formats();
  const auto squish =
      std::find_if(formats.begin(), formats.end(), [](const auto& f) { return f.letter == 'S'; });
  ASSERT_NE(squish, formats.end());
  if (!keepsExportState(*squish)) GTEST_SKIP() << "the Squish source keeps no export state (yet)";
  TempDir tmp;
  const std::string src = squish->areaIdIn(tmp.str());
  const std::vector<std::string> post = {"post", src,         "--from", "A",      "--to",
                                         "B",    "--subject", "s",      "--local"};
  ASSERT_NE(posted(tool(post, "C", "waits\n")), 0);
  const int32_t sent = posted(tool(post, "C", "sent\n"));
  ASSERT_EQ(tool({"mark", src, std::to_string(sent), "--export", "--clear"}).exitCode, 0);
  for (const auto& format : formats) {
    SCOPED_TRACE(format.name);
    const bool keeps = keepsExportState(format);
    if (format.keepsExportState && !keeps) {
      std::cout << "news-area copy: " << format.name << " keeps no export state (yet); skipped\n";
      continue;
    }
    const std::filesystem::path dir = tmp / (std::string("to-") + format.name);
    std::filesystem::create_directories(dir);
    const std::string dst = format.areaIdIn(dir.string());
    RunResult copy = tool({"copy", src, dst, "--json"});
    ASSERT_EQ(copy.exitCode, 0) << copy.out;
    Json copied = parseJson(copy.out.substr(0, copy.out.find('\n') + 1));
    ASSERT_EQ(copied["copied"].items.size(), 2u);
    const auto to = [&](std::size_t i) {
      return static_cast<int32_t>(copied["copied"][i]["to"].number);
    };
    EXPECT_TRUE(waitsForExport(dst, to(0)));
    EXPECT_EQ(waitsForExport(dst, to(1)), !keeps);
    const bool counted = copy.out.find(
                             "news-area: 1 messages' export state could not be kept by the "
                             "target") != std::string::npos;
    EXPECT_EQ(counted, !keeps) << copy.out;
  }
}

// copy hands the target the date and time the source's text means, in the
// canonical form, whatever the source's padding; the same instant read
// back in another form is no loss.
TEST(AreaToolTest, ACopyGivesTheTargetCanonicalDatesAndTimes) {
  TempDir tmp;
  const std::string src = "J" + (tmp / "jam").string();
  ASSERT_EQ(posted(tool({"post", src, "--from", "A", "--to", "B", "--subject", "s", "--date",
                         "02-02-06", "--time", "01:01:02", "--kind", "echo"},
                        "C", "x\n")),
            1);
  const std::string msgDir = (tmp / "net").string();
  RunResult toMsg = tool({"copy", src, "F" + msgDir, "--kind", "echo"});
  EXPECT_EQ(toMsg.exitCode, 0) << toMsg.out;
  EXPECT_EQ(toMsg.out.find("read back otherwise"), std::string::npos) << toMsg.out;
  const std::string stored = testutil::readFile(tmp / "net" / "2.msg");
  ASSERT_GE(stored.size(), 164u);
  EXPECT_EQ(stored.substr(144, 20), std::string("02 Feb 06  01:01:02\0", 20));

  const std::string hudson = "H012" + (tmp / "hudson").string();
  RunResult toHudson = tool({"copy", src, hudson, "--kind", "echo"});
  EXPECT_EQ(toHudson.exitCode, 0) << toHudson.out;
  EXPECT_EQ(toHudson.out.find("read back otherwise"), std::string::npos) << toHudson.out;
  Json shown = parseJson(tool({"show", hudson, "1", "--json", "--kind", "echo"}).out);
  EXPECT_EQ(shown["date"].text, "02-02-06");
  EXPECT_EQ(shown["time"].text, "01:01");
}

// With --json a script gets one document for every answer: the failure
// with a stable code and its words, and what delete and mark did.
TEST(AreaToolTest, JsonTellsFailuresAndChanges) {
  TempDir tmp;
  const std::string id = threePosts(msgarea::contract::formats().front(), tmp);
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string out;
  };
  const Case cases[] = {
      {{"show", id, "9", "--json"},
       1,
       "{\"error\":{\"code\":\"no-such-message\",\"text\":\"no message 9 in area " + id + "\"}}\n"},
      {{"list", id, "--json", "--kind", "both"},
       2,
       "{\"error\":{\"code\":\"usage\",\"text\":\"--kind is netmail, echo or local, not "
       "both\"}}\n"},
      {{"count", id + "/none", "--json"},
       1,
       "{\"error\":{\"code\":\"no-such-area\",\"text\":\"area " + id +
           "/none does not exist\"}}\n"},
      {{"mark", id, "3", "--received", "--json"}, 0, "{\"marked\":[3],\"errors\":[]}\n"},
      {{"delete", id, "2", "9", "--json"},
       1,
       "{\"deleted\":[2],\"errors\":[{\"code\":\"no-such-message\",\"text\":\"no message 9 in "
       "area " +
           id + "\"}]}\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    RunResult r = tool(c.args, "C", "");
    EXPECT_EQ(r.exitCode, c.exitCode);
    // Standard error still says it in words, after the document.
    EXPECT_EQ(r.out.substr(0, c.out.size()), c.out) << r.out;
    parseJson(c.out);
  }
}

}  // namespace
