// news-area list's filters and pages, and export and import, end to end
// over every format and over the bases other programs wrote.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "msgarea/area_contract.h"
#include "testing/json_reader.h"
#include "testing/news_area_run.h"
#include "testing/test_util.h"

namespace {

using testutil::Json;
using testutil::RunResult;
using testutil::TempDir;
using namespace testutil::newsarea;

// Drives the news-area tool by its command line and judges it by exit codes and output. The filter
// tests post a fixed set of messages and compare what list shows with the expected ones, in order.
// The copy tests run export, import into a fresh area and export again. Within one format the
// lines must match once withoutNumbers has cut numbers and links; between formats only what
// heldByAll or a field-by-field comparison picks out must match. The last test feeds import faulty
// lines and looks for the base on disk.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t at = 0, lf; at < text.size(); at = lf + 1) {
    lf = text.find('\n', at);
    // A last line without a line end still counts, and a final line end adds no empty line after
    // it: "a\n\nb" gives "a", "" and "b", and an empty text gives no lines.
    if (lf == std::string::npos) lf = text.size();
    lines.push_back(text.substr(at, lf - at));
  }
  return lines;
}

// An export's lines without what names places in one area: the numbers and
// the links, which a copy gets anew.
std::vector<std::string> withoutNumbers(const std::string& exported) {
  // Each pattern takes one comma with it, so {"number":3,"from":"A","replyTo":1,"firstReply":0}
  // becomes {"from":"A"}. The links go only where the two keys stand side by side in this order.
  // Message text that quotes such keys is left alone, since JSON escapes the quotes inside a
  // string.
  static const std::regex numbers(R"re("number":\d+,|,"replyTo":\d+,"firstReply":\d+)re");
  std::vector<std::string> lines;
  for (const std::string& l : linesOf(exported))
    lines.push_back(std::regex_replace(l, numbers, ""));
  return lines;
}

struct Post {
  const char* from;
  const char* to;
  const char* subject;
  // Month-day-year, unlike the year-month-day that --since takes.
  const char* date;
  const char* text;
};

// The position here is the index that the filter cases use. The values are picked to split the
// set: message 2 is dated exactly on the first --since day, the two MSGIDs differ in their last
// digit, and names and subjects vary in case and alphabet. A change to one row can change the
// expected result of several cases.
const Post kPosts[] = {
    {"Ivan Petrov", "All", "Weekly news", "12-24-24", "first\n"},
    {"Sysop", "Иван Петров", "Re: Weekly NEWS", "01-05-25",
     "\x01MSGID: 2:5020/1 abcd0001\nsecond\n"},
    {"ivan sidorov", "Sysop", "Question", "03-01-25", "third\n"},
    {"Мария", "All", "Новости", "06-30-25", "fourth\n"},
    {"Sysop", "ivan petrov", "Answer", "07-01-25", "\x01MSGID: 2:5020/1 abcd0002\nfifth\n"},
};

class ListFilterTest : public ::testing::TestWithParam<msgarea::contract::Format> {};

TEST_P(ListFilterTest, FiltersCombineAndPagesFollowOneAnother) {
  TempDir tmp;
  const std::string id = GetParam().areaIdIn(tmp.str());
  std::vector<std::string> numbers;
  for (const Post& p : kPosts) {
    RunResult post = tool({"post", id, "--from", p.from, "--to", p.to, "--subject", p.subject,
                           "--date", p.date, "--time", "10:00"},
                          "C.UTF-8", p.text);
    ASSERT_EQ(post.exitCode, 0) << post.out;
    // post answers with the number and a line end; the line end is cut off. Numbers are kept as
    // text because they go back in as arguments.
    numbers.push_back(post.out.substr(0, post.out.size() - 1));
  }
  // User 3 has read up to the third message, so --unread 3 must show only indexes 3 and 4.
  ASSERT_EQ(tool({"lastread", id, "3", numbers[2]}).exitCode, 0);
  // "#k" stands for the number message k got.
  const struct {
    std::vector<std::string> args;
    // Indexes into kPosts, in the order list must show them.
    std::vector<int> shown;
  } cases[] = {
      {{}, {0, 1, 2, 3, 4}},
      {{"--from", "IVAN"}, {0, 2}},
      {{"--to", "ivan"}, {4}},  // Latin letters in either case ...
      {{"--to", "Иван"}, {1}},
      {{"--to", "иван"}, {}},  // ... the others as they are
      {{"--subject", "news"}, {0, 1}},
      {{"--subject", "Новости"}, {3}},
      {{"--since", "2025-03-01"}, {2, 3, 4}},
      {{"--msgid", "2:5020/1 ABCD0001"}, {1}},
      {{"--unread", "3"}, {3, 4}},
      {{"--from", "sysop", "--since", "2025-02-01"}, {4}},
      {{"--from", "nobody"}, {}},
      {{"--last", "2"}, {3, 4}},
      {{"--last", "2", "--from", "ivan"}, {0, 2}},
      {{"--after", "#1", "--limit", "2"}, {2, 3}},
      {{"--after", "#4"}, {}},
      {{"--last", "3", "--limit", "1"}, {2}},
  };
  // The cases also fix how options combine. --last counts matches, not messages: with --from ivan
  // the last 2 are 0 and 2, though the newest messages are 3 and 4. --limit then takes from the
  // front of what is left: --last 3 gives 2, 3, 4 and --limit 1 keeps 2.
  for (const auto& c : cases) {
    std::vector<std::string> args = {"list", id, "--json"};
    std::string said;
    for (std::string a : c.args) {
      // "#1" becomes numbers[1], the second message. Only one digit is read, so this notation
      // reaches no further than index 9.
      if (a[0] == '#') a = numbers[a[1] - '0'];
      args.push_back(a);
      said += " " + a;
    }
    SCOPED_TRACE(said);
    RunResult listed = tool(args);
    ASSERT_EQ(listed.exitCode, 0) << listed.out;
    std::vector<std::string> got, want;
    // The document needs a name: a temporary parsed inside the loop header would be gone before
    // the loop walks its items.
    const Json document = parseJson(listed.out);
    for (const Json& m : document["messages"].items)
      got.push_back(std::to_string(m["number"].integer()));
    for (int k : c.shown) want.push_back(numbers[k]);
    EXPECT_EQ(got, want);
    args.erase(args.begin() + 2);  // the text form shows the same messages
    RunResult text = tool(args);
    // One line end for each message also means no heading or total in the text form, and no output
    // at all when nothing matches.
    EXPECT_EQ(static_cast<std::size_t>(std::count(text.out.begin(), text.out.end(), '\n')),
              want.size())
        << text.out;
  }
  // A month 13, a negative --last and a --limit of 0 are usage errors, as are list's options given
  // to show or export. The first entry spells out its type because the type of the whole braced
  // list is deduced from it.
  for (const std::vector<std::string>& wrong :
       {std::vector<std::string>{"list", id, "--since", "2025-13-01"},
        {"list", id, "--last", "-1"},
        {"list", id, "--limit", "0"},
        {"show", id, "1", "--limit", "2"},
        {"export", id, "--msgid", "x"}}) {
    EXPECT_EQ(tool(wrong).exitCode, 2) << wrong[2];
  }
}

INSTANTIATE_TEST_SUITE_P(EveryFormat, ListFilterTest,
                         ::testing::ValuesIn(msgarea::contract::formats()),
                         [](const auto& info) { return std::string(info.param.name); });

// Searching backwards from position 0 can match only at the very start, so this is a prefix test.
// The space belongs to the prefix: a longer word that merely begins with INTL does not count.
bool isAddressLine(const std::string& kludge) {
  return kludge.rfind("INTL ", 0) == 0 || kludge.rfind("FMPT ", 0) == 0 ||
         kludge.rfind("TOPT ", 0) == 0;
}

// What every format holds of a message: compared after a copy between
// formats, where names, seconds and attributes meet the target's limits,
// and each netmail area writes the address lines its own way.
std::map<std::string, std::string> heldByAll(const Json& m) {
  std::map<std::string, std::string> held;
  for (const char* k : {"from", "to", "subject", "date", "orig", "dest", "text"})
    held[k] = m[k].text;
  // Hours and minutes only: "10:20:30" becomes "10:20".
  held["time"] = m["time"].text.substr(0, 5);
  for (const Json& k : m["kludges"].items) {
    // Joined in the order they come, so a changed order fails the comparison too. A message with
    // no such line gets no "kludges" entry, on either side.
    if (!isAddressLine(k.text)) held["kludges"] += k.text + "|";
  }
  for (const Json& a : m["attributes"].items) {
    if (a.text == "Pvt" || a.text == "Cra" || a.text == "K/S") held["attributes"] += a.text + " ";
  }
  return held;
}

// Gives the TEST_P below its format. The plain tests further down share only the name; they do not
// use this class, and the prefix EveryFormat/ keeps the suites apart in gtest.
class ExportImportTest : public ::testing::TestWithParam<msgarea::contract::Format> {};

// Out of one format into each (itself too), and out again: the same format
// gives the same lines; another keeps what every format holds.
TEST_P(ExportImportTest, AnExportImportedAnywhereExportsAlike) {
  TempDir tmp;
  const std::string source = GetParam().areaIdIn((tmp / "source").string());
  std::filesystem::create_directories(tmp / "source");
  // Three shapes of body: control lines at the head with a tab and a high byte, a text with
  // neither control lines nor a final line end, and a control line after the text. The lone 0x8D
  // is not valid UTF-8, which is why the posts go in with --cp866.
  const std::string bodies[] = {
      "\x01MSGID: 2:5020/1957.27 1a2b3c4d\n\x01PID: news-area\nПервая строка\n\tотступ, 0x8D: "
      "\x8d\n",
      "no control lines, no final line end",
      "\x01MSGID: 2:5020/1 00000002\nbody\n\x01Via 2:5020/1 later in the text\n",
  };
  for (const std::string& body : bodies) {
    RunResult post =
        tool({"post",           source,     "--cp866",    "--from",      "Ivan Petrov",
              "--to",           "All",      "--subject",  "Weekly news", "--orig",
              "2:5020/1957.27", "--dest",   "1:261/38.1", "--date",      "12-24-26",
              "--time",         "10:20:30", "--private",  "--crash",     "--kill-sent"},
             "C", body);
    ASSERT_EQ(post.exitCode, 0) << post.out;
  }
  const RunResult exported = toolApart({"export", source});
  ASSERT_EQ(exported.exitCode, 0);
  const std::vector<std::string> lines = linesOf(exported.out);
  // One message is one line, whatever line ends its text holds.
  ASSERT_EQ(lines.size(), std::size(bodies));
  for (const std::string& l : lines) parseJson(l);
  int step = 0;
  // The targets include the source format itself. Each import goes into a directory of its own, so
  // no target sees messages from an earlier round.
  for (const auto& target : msgarea::contract::formats()) {
    SCOPED_TRACE(std::string(GetParam().name) + " -> " + target.name);
    const std::filesystem::path dir = tmp / ("target" + std::to_string(step++));
    std::filesystem::create_directories(dir);
    const std::string id = target.areaIdIn(dir.string());
    RunResult imported = toolApart({"import", id}, exported.out);
    ASSERT_EQ(imported.exitCode, 0);
    // The 3 is the count of bodies above and has to change with it.
    EXPECT_EQ(imported.out, "3 messages imported\n");
    const RunResult again = toolApart({"export", id});
    // Within one format nothing may be lost, so the whole lines are compared, not just the common
    // fields.
    if (target.letter == GetParam().letter) {
      EXPECT_EQ(withoutNumbers(again.out), withoutNumbers(exported.out));
      continue;
    }
    const std::vector<std::string> back = linesOf(again.out);
    ASSERT_EQ(back.size(), lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
      std::map<std::string, std::string> want = heldByAll(parseJson(lines[i])),
                                         got = heldByAll(parseJson(back[i]));
      // A format that keeps control lines apart (JAM) files a later one among
      // those of the head.
      if (target.letter == 'J' || GetParam().letter == 'J') {
        // Either end may be the JAM one, so both sides are brought to the same form; a side with
        // no Via in its text stays as it is.
        for (auto* m : {&want, &got}) {
          const std::size_t via = (*m)["text"].find("\x01Via");
          // The cut drops the \x01 before the line and the line end after it. For "body\n\x01Via
          // x\n", 12 characters with via at 5, it takes 5 characters from 6, "Via x", and leaves
          // "body\n". This relies on the Via line being the last of its text, and the line must be
          // copied before the text is shortened.
          if (via != std::string::npos) {
            (*m)["kludges"] += (*m)["text"].substr(via + 1, (*m)["text"].size() - via - 2) + "|";
            (*m)["text"].resize(via);
          }
        }
      }
      EXPECT_EQ(got, want) << lines[i] << "\n" << back[i];
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EveryFormat, ExportImportTest,
                         ::testing::ValuesIn(msgarea::contract::formats()),
                         [](const auto& info) { return std::string(info.param.name); });

// The bases other programs wrote, out and back into the same format: every
// line comes back but for the numbers.
TEST(ExportImportTest, PeersBasesComeBackAsTheyWere) {
  const struct {
    const char* data;
    const char* areaId;  // in the copy, "@" for its directory
    // Where the id carries a board number, the fresh area uses the same one; the J and S bases get
    // a new base name instead.
    const char* freshId;
  } peers[] = {
      {"area_tool/netmail", "F@", "F@"},        {"msg_peer/netmail", "F@", "F@"},
      {"msg_crashmail/netmail", "F@", "F@"},    {"area_tool/jam", "J@/testnews", "J@/base"},
      {"jam-peer", "J@/TESTJAM", "J@/base"},    {"jam-crashmail", "J@/testnews", "J@/base"},
      {"squish-peer", "S@/TESTSQ", "S@/base"},  {"hudson-peer/base", "H012@", "H012@"},
      {"hudson-peer/base", "H007@", "H007@"},   {"ezycom-peer/base", "E0005@", "E0005@"},
      {"ezycom-peer/base", "E0105@", "E0105@"},
  };
  for (const auto& p : peers) {
    SCOPED_TRACE(std::string(p.data) + " " + p.areaId);
    TempDir tmp;
    // Works on a copy, so the stored test data stays untouched.
    testutil::copyData(p.data, tmp / "peer");
    std::filesystem::create_directories(tmp / "fresh");
    // Puts the directory in place of the first "@": "J@/base" with /tmp/fresh gives
    // "J/tmp/fresh/base". An id without "@" would make replace throw.
    auto at = [](std::string id, const std::filesystem::path& dir) {
      return id.replace(id.find('@'), 1, dir.string());
    };
    const std::string peer = at(p.areaId, tmp / "peer"), fresh = at(p.freshId, tmp / "fresh");
    // The same --kind goes to every export, list and import here, so both areas are read and
    // written under one rule and whole lines can be compared.
    const RunResult exported = toolApart({"export", peer, "--kind", "echo"});
    ASSERT_EQ(exported.exitCode, 0);
    const Json listed = parseJson(tool({"list", peer, "--json", "--kind", "echo"}).out);
    std::size_t live = 0;
    for (const Json& m : listed["messages"].items) {
      // Adds 1 for a message without the Del attribute and 0 for one with it. list may show
      // deleted messages but export must leave them out, so five listed with one deleted means
      // four exported lines.
      live += std::none_of(m["attributes"].items.begin(), m["attributes"].items.end(),
                           [](const Json& a) { return a.text == "Del"; });
    }
    EXPECT_EQ(linesOf(exported.out).size(), live);
    ASSERT_EQ(toolApart({"import", fresh, "--kind", "echo"}, exported.out).exitCode, 0);
    EXPECT_EQ(withoutNumbers(toolApart({"export", fresh, "--kind", "echo"}).out),
              withoutNumbers(exported.out));
  }
}

// In a netmail area the area writes the address lines from the addresses;
// the other control lines and the text go in as they came.
TEST(ExportImportTest, ANetmailImportKeepsAddressesAndControlLines) {
  TempDir tmp;
  testutil::copyData("msg_peer/netmail", tmp / "peer");
  const RunResult exported = toolApart({"export", "F" + (tmp / "peer").string()});
  ASSERT_EQ(exported.exitCode, 0);
  // One export feeds every format; each target has a fresh directory named after its format.
  for (const auto& target : msgarea::contract::formats()) {
    SCOPED_TRACE(target.name);
    const std::filesystem::path dir = tmp / target.name;
    std::filesystem::create_directories(dir);
    const std::string id = target.areaIdIn(dir.string());
    ASSERT_EQ(toolApart({"import", id}, exported.out).exitCode, 0);
    const std::vector<std::string> before = linesOf(exported.out),
                                   after = linesOf(toolApart({"export", id}).out);
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < before.size(); ++i) {
      const Json b = parseJson(before[i]), a = parseJson(after[i]);
      EXPECT_EQ(a["orig"].text, b["orig"].text);
      EXPECT_EQ(a["dest"].text, b["dest"].text);
      EXPECT_EQ(a["text"].text, b["text"].text);
      // Keeps the order, so control lines must come back in sequence. The address lines are left
      // out because each target writes its own; the addresses themselves are compared through orig
      // and dest.
      auto others = [](const Json& m) {
        std::vector<std::string> k;
        for (const Json& line : m["kludges"].items) {
          if (!isAddressLine(line.text)) k.push_back(line.text);
        }
        return k;
      };
      EXPECT_EQ(others(a), others(b));
    }
  }
}

// Every line is checked before the first is stored: one bad line anywhere
// and the area is not even made.
TEST(ExportImportTest, ABadLineRefusesTheWholeInput) {
  TempDir tmp;
  // In a raw string \r stays two characters, so the tool receives a JSON escape and not a bare
  // carriage return.
  const std::string good = R"({"from":"A","to":"B","subject":"s","text":"x\r"})";
  const struct {
    std::string line;
    const char* said;
  } bad[] = {
      {"{\"from\":\"A\",", "line 2 is not JSON"},
      {"[1,2]", "line 2 is not a JSON object"},
      {R"({"to":"B","subject":"s"})", "line 2 has no \"from\""},
      {R"({"from":"A","to":"B","subject":"\u20ac"})",
       "\"subject\" is not a string of code page 866"},
      {R"({"from":"A","to":"B","subject":"s","orig":"2:5020"})", "\"orig\" is not an address"},
      {R"({"from":"A","to":"B","subject":"s","attributes":["Del"]})", "which is no attribute"},
      {R"({"from":"A","to":"B","subject":"s","kludges":["MSGID: x\rtext"]})",
       "which is no control line"},
      {R"({"from":"A","to":"B","subject":"s","exportPending":1})",
       "\"exportPending\" is not true or false"},
      {R"({"from":"A\u0000B","to":"B","subject":"s"})", "NUL byte"},
  };
  const std::string id = "J" + (tmp / "base").string();
  for (const auto& b : bad) {
    SCOPED_TRACE(b.line);
    RunResult imported = tool({"import", id}, "C.UTF-8", good + "\n" + b.line + "\n" + good + "\n");
    EXPECT_EQ(imported.exitCode, 2);
    EXPECT_NE(imported.out.find(b.said), std::string::npos) << imported.out;
    // The good first line must not have created the header file. As every case is refused, all of
    // them can share one area id and still start from nothing.
    EXPECT_FALSE(std::filesystem::exists(tmp / "base.jhr"));
  }
  // An empty line between messages is skipped, neither counted nor refused: three lines in, two
  // messages imported. It also shows that the good line used above is accepted by itself.
  RunResult imported = tool({"import", id, "--json"}, "C.UTF-8", good + "\n\n" + good + "\n");
  EXPECT_EQ(imported.out, "{\"imported\":2}\n");
}

}  // namespace
