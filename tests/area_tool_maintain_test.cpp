// news-area create, undelete, link, purge, renumber and pack end to end,
// on every format: what the sysop sees, what the base holds afterwards,
// and check clean after every command.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "formats/area_factory.h"
#include "msgarea/area_contract.h"
#include "msgarea/area_maintain.h"
#include "testing/crashmail_peer.h"
#include "testing/json_reader.h"
#include "testing/news_area_run.h"
#include "testing/test_util.h"

namespace {

namespace fs = std::filesystem;
using msgarea::contract::Format;
using testutil::Json;
using testutil::RunResult;
using testutil::TempDir;
using namespace testutil::newsarea;

std::map<std::string, std::string> snapshot(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (e.is_regular_file()) files[e.path().string()] = testutil::readFile(e.path());
  }
  return files;
}

// Posts to `to` in `id` with the options `more`; what post answers.
std::string postTo(const std::string& id, const char* to, const std::string& text,
                   std::vector<std::string> more = {}) {
  std::vector<std::string> args = {"post", id, "--from", "S", "--to", to, "--subject", "s"};
  args.insert(args.end(), more.begin(), more.end());
  const RunResult r = tool(args, "C", text);
  EXPECT_EQ(r.exitCode, 0) << r.out;
  return r.out;
}

// What `list` shows of an area: number and recipient, in its order.
std::vector<std::pair<int64_t, std::string>> listed(const std::string& id) {
  std::vector<std::pair<int64_t, std::string>> out;
  const Json list = parseJson(tool({"list", id, "--json"}).out);
  for (std::size_t i = 0; i < list["messages"].size(); ++i) {
    out.emplace_back(list["messages"][i]["number"].integer(), list["messages"][i]["to"].text);
  }
  return out;
}

// A dry run of pack that must change nothing in `base`, then the pack,
// which must give back what the dry run said; the pack's report.
Json packAfterDryRun(const std::string& id, const fs::path& base) {
  const auto before = snapshot(base);
  const Json dry = parseJson(tool({"pack", id, "--dry-run", "--json"}).out);
  EXPECT_EQ(snapshot(base), before) << "a dry run changed the base";
  Json done = parseJson(tool({"pack", id, "--json"}).out);
  EXPECT_EQ(done["bytesFreed"].integer(), dry["bytesFreed"].integer());
  return done;
}

class Maintain : public ::testing::TestWithParam<Format> {
 protected:
  std::string id() const { return GetParam().areaIdIn(dir_.path().string()); }

  // Posts a message to `to` with the control lines given; its number.
  int32_t post(const std::string& to, const std::string& kludges = "") {
    const RunResult r =
        tool({"post", id(), "--from", "Sysop", "--to", to, "--subject", "About " + to, "--cp866"},
             "C", kludges + "Text of " + to + "\n");
    EXPECT_EQ(r.exitCode, 0) << r.out;
    return static_cast<int32_t>(std::stol(r.out));
  }
  void expectClean() {
    const RunResult r = tool({"check", id()});
    EXPECT_EQ(r.exitCode, 0) << r.out;
  }
  Json json(const std::vector<std::string>& args, int exitCode = 0) {
    std::vector<std::string> a = args;
    a.push_back("--json");
    const RunResult r = tool(a);
    EXPECT_EQ(r.exitCode, exitCode) << r.out;
    return parseJson(r.out.substr(0, r.out.find('\n') + 1));
  }
  // The live messages by number, and their recipients.
  std::map<int32_t, std::string> listing() {
    std::map<int32_t, std::string> out;
    const Json j = json({"list", id()});
    for (std::size_t i = 0; i < j["messages"].size(); ++i) {
      const Json& m = j["messages"][i];
      bool deleted = false;  // a format whose walk shows deleted messages lists them
      for (std::size_t k = 0; k < m["attributes"].size(); ++k)
        deleted |= m["attributes"][k].text == "Del";
      if (!deleted) out[static_cast<int32_t>(m["number"].integer())] = m["to"].text;
    }
    return out;
  }
  Json shown(int32_t n) { return json({"show", id(), std::to_string(n)}); }

  TempDir dir_;
};

TEST_P(Maintain, CreateMakesAnEmptyBaseAndLeavesAnExistingOneAlone) {
  const RunResult made = tool({"create", id()});
  ASSERT_EQ(made.exitCode, 0) << made.out;
  EXPECT_NE(made.out.find("created"), std::string::npos) << made.out;
  expectClean();
  EXPECT_EQ(json({"count", id()})["messages"].integer(), 0);
  post("Someone");
  const auto before = snapshot(dir_.path());
  const RunResult again = tool({"create", id()});
  EXPECT_EQ(again.exitCode, 0) << again.out;
  EXPECT_NE(again.out.find("left as it is"), std::string::npos) << again.out;
  EXPECT_FALSE(json({"create", id()})["created"].boolean);
  EXPECT_EQ(snapshot(dir_.path()), before);
}

// A pack or renumber that changes something tells its progress with the
// total from the first message on, when the caller asks for it.
TEST_P(Maintain, PackAndRenumberTellTheirProgress) {
  post("Alpha");
  const int32_t b = post("Beta");
  post("Gamma");
  ASSERT_EQ(tool({"delete", id(), std::to_string(b)}).exitCode, 0);
  for (const bool pack : {true, false}) {
    msgarea::AreaPtr area;
    ASSERT_TRUE(msgarea::createArea(area, id()));
    msgarea::MaintenanceReport report;
    std::vector<std::pair<int64_t, int64_t>> heard;
    report.progress = [&heard](int64_t done, int64_t total) { heard.emplace_back(done, total); };
    const int16_t status = pack ? msgarea::packArea(*area, false, &report)
                                : msgarea::renumberArea(*area, false, &report);
    msgarea::disposeArea(area);
    if (status == msgarea::kStatusNotOffered) continue;
    ASSERT_EQ(status, 0) << (pack ? "pack" : "renumber");
    if (report.moved.empty() && report.removed.empty() && report.bytesFreed == 0) continue;
    ASSERT_FALSE(heard.empty()) << (pack ? "pack" : "renumber");
    EXPECT_EQ(heard.front().first, 0);
    EXPECT_GE(heard.front().second, 1);
  }
  expectClean();
}

TEST_P(Maintain, UndeleteBringsBackWhereTheFormatKeepsTheMessage) {
  const int32_t a = post("Alpha"), b = post("Beta"), c = post("Gamma");
  ASSERT_EQ(tool({"delete", id(), std::to_string(b)}).exitCode, 0);
  const bool keeps =
      GetParam().letter == 'H' || GetParam().letter == 'J' || GetParam().letter == 'E';
  const Json j = json({"undelete", id(), std::to_string(b)}, keeps ? 0 : 1);
  if (keeps) {
    EXPECT_EQ(j["undeleted"].size(), 1u);
    EXPECT_EQ(listing(), (std::map<int32_t, std::string>{{a, "Alpha"}, {b, "Beta"}, {c, "Gamma"}}));
    EXPECT_EQ(json({"count", id()})["messages"].integer(), 3);
    // A live message, or one that never was, is no deleted one.
    EXPECT_EQ(tool({"undelete", id(), std::to_string(a)}).exitCode, 1);
  } else {
    EXPECT_EQ(j["error"]["code"].text, "not-offered");
    EXPECT_EQ(listing(), (std::map<int32_t, std::string>{{a, "Alpha"}, {c, "Gamma"}}));
  }
  expectClean();
}

TEST_P(Maintain, LinkSetsReplyChainsFromMsgidAndReply) {
  const int32_t orig = post("Original", "\x01MSGID: 2:5020/1 0badcafe\n");
  const int32_t other = post("Other", "\x01MSGID: 2:5020/1 00000001\n");
  const int32_t r1 =
      post("Answer1", "\x01MSGID: 2:5020/2 00000002\n\x01REPLY: 2:5020/1 0badcafe\n");
  const int32_t r2 = post("Answer2", "\x01REPLY: 2:5020/1 0badcafe\n");
  const int32_t stray = post("Stray", "\x01REPLY: 2:5020/9 deadbeef\n");
  const Json dry = json({"link", id(), "--dry-run"});
  EXPECT_GE(dry["links"].integer(), 3);
  EXPECT_EQ(shown(r1)["replyTo"].integer(), 0) << "a dry run changed the base";
  const Json done = json({"link", id()});
  EXPECT_EQ(done["replies"].integer(), 2);
  EXPECT_GE(done["links"].integer(), 3);
  EXPECT_EQ(shown(r1)["replyTo"].integer(), orig);
  EXPECT_EQ(shown(r2)["replyTo"].integer(), orig);
  EXPECT_EQ(shown(orig)["firstReply"].integer(), r1);
  EXPECT_EQ(shown(other)["firstReply"].integer(), 0);
  EXPECT_EQ(shown(stray)["replyTo"].integer(), 0);
  EXPECT_EQ(json({"link", id()})["links"].integer(), 0) << "a second run found more to do";
  expectClean();
}

TEST_P(Maintain, PurgeKeepsTheNewestAndDryRunChangesNothing) {
  std::vector<int32_t> n;
  for (const char* to : {"One", "Two", "Three", "Four"}) n.push_back(post(to));
  const auto before = snapshot(dir_.path());
  const Json dry = json({"purge", id(), "--keep", "1", "--dry-run"});
  EXPECT_EQ(dry["purged"].size(), 3u);
  EXPECT_EQ(snapshot(dir_.path()), before);
  const RunResult r = tool({"purge", id(), "--keep", "1"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  // Ezycom numbers are positions: its pack moves the one left to the front.
  EXPECT_EQ(listing(),
            (std::map<int32_t, std::string>{{GetParam().letter == 'E' ? 1 : n[3], "Four"}}));
  // Posted today: nothing is older than a day.
  EXPECT_EQ(json({"purge", id(), "--older-than", "1"})["purged"].size(), 0u);
  expectClean();
  EXPECT_EQ(tool({"purge", id()}).exitCode, 2);
  EXPECT_EQ(tool({"purge", id(), "--keep", "1", "--older-than", "3"}).exitCode, 2);
}

INSTANTIATE_TEST_SUITE_P(Formats, Maintain, ::testing::ValuesIn(msgarea::contract::formats()),
                         [](const ::testing::TestParamInfo<Format>& info) {
                           return std::string(info.param.name);
                         });

// *.MSG: numbers from 2 without gaps (1.msg, the tossers' high-water mark,
// keeps its number, and its mark follows); the last-read file and the links
// follow; a link to a message that went is cleared, by renumber and by pack
// alike.
TEST(MsgMaintain, RenumberAndPackCarryLastReadAndLinks) {
  TempDir dir;
  const std::string id = "F" + (dir / "net").string();
  ASSERT_EQ(tool({"create", id}).exitCode, 0);
  auto post = [&](const std::string& to, const std::vector<std::string>& more = {}) {
    std::vector<std::string> a = {"post", id, "--from", "S", "--to", to, "--subject", "s"};
    a.insert(a.end(), more.begin(), more.end());
    const RunResult r = tool(a, "C", "text\n");
    EXPECT_EQ(r.exitCode, 0) << r.out;
    return std::stoi(r.out);
  };
  const int a = post("A"), b = post("B"), c = post("C", {"--reply-to", "2"}), d = post("D"),
            e = post("E");
  ASSERT_EQ((std::vector<int>{a, b, c, d, e}), (std::vector<int>{2, 3, 4, 5, 6}));
  post("F", {"--reply-to", "3"});  // 7, answers B, which goes
  ASSERT_EQ(tool({"delete", id, "3", "5"}).exitCode, 0);
  ASSERT_EQ(tool({"lastread", id, "0", "5"}).exitCode, 0);  // the user read up to D, which goes too
  ASSERT_EQ(tool({"lastread", id, "1", "7"}).exitCode, 0);

  // The tossers' high-water mark: 1.msg, its mark (6, E) in the reply-to
  // field.
  std::string mark = testutil::readFile(dir / "net" / "2.msg");
  mark[184] = 6;
  mark[185] = 0;
  testutil::writeFile(dir / "net" / "1.msg", mark);

  const auto before = snapshot(dir.path());
  const Json dry = parseJson(tool({"renumber", id, "--dry-run", "--json"}).out);
  EXPECT_EQ(dry["moved"].size(), 3u);
  EXPECT_EQ(snapshot(dir.path()), before);

  const Json done = parseJson(tool({"renumber", id, "--json"}).out);
  EXPECT_EQ(done["moved"].size(), 3u);
  // 2 A, 4 C -> 3, 6 E -> 4, 7 F -> 5.
  const Json list = parseJson(tool({"list", id, "--json"}).out);
  ASSERT_EQ(list["messages"].size(), 5u);
  EXPECT_EQ(list["messages"][0]["number"].integer(), 1);
  const char* want[] = {"A", "C", "E", "F"};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(list["messages"][i + 1]["number"].integer(), static_cast<int64_t>(i + 2));
    EXPECT_EQ(list["messages"][i + 1]["to"].text, want[i]);
  }
  EXPECT_EQ(parseJson(tool({"show", id, "3", "--json"}).out)["replyTo"].integer(), 2);
  EXPECT_EQ(parseJson(tool({"show", id, "2", "--json"}).out)["firstReply"].integer(), 3);
  EXPECT_EQ(parseJson(tool({"show", id, "5", "--json"}).out)["replyTo"].integer(), 0)
      << "a link to B stayed";
  EXPECT_EQ(tool({"lastread", id, "0"}).out, "3\n");  // C, the last before D
  EXPECT_EQ(tool({"lastread", id, "1"}).out, "5\n");
  EXPECT_EQ(testutil::readFile(dir / "net" / "1.msg")[184], 4)
      << "the high-water mark did not follow E";
  EXPECT_EQ(tool({"check", id}).exitCode, 0);
  EXPECT_EQ(tool({"renumber", id}).out, "nothing to do\n");

  // pack: A's first reply is deleted away, the link goes with it.
  ASSERT_EQ(tool({"delete", id, "3"}).exitCode, 0);
  const Json packed = parseJson(tool({"pack", id, "--json"}).out);
  EXPECT_EQ(packed["links"].integer(), 1);
  EXPECT_EQ(parseJson(tool({"show", id, "2", "--json"}).out)["firstReply"].integer(), 0);
  EXPECT_EQ(tool({"check", id}).exitCode, 0);
}

// JAM: the headers and texts of deleted messages go, numbers stay (so the
// last-read records need not move), the records before the first live
// message go with the base number, and a link to a message that went is
// cleared. The next message still gets a number past every one given.
TEST(JamMaintain, PackGivesBackRoomAndKeepsNumbers) {
  TempDir dir;
  const std::string id = "J" + (dir / "base").string();
  for (const char* to : {"One", "Two", "Three", "Four"}) {
    ASSERT_EQ(tool({"post", id, "--from", "S", "--to", to, "--subject", "s"}, "C",
                   std::string(500, 'x') + "\n")
                  .exitCode,
              0);
  }
  ASSERT_EQ(tool({"post", id, "--from", "S", "--to", "Five", "--subject", "s", "--reply-to", "3"},
                 "C", "t\n")
                .exitCode,
            0);
  ASSERT_EQ(tool({"delete", id, "1", "3"}).exitCode, 0);
  ASSERT_EQ(tool({"lastread", id, "0", "4"}).exitCode, 0);
  const auto size = [&] {
    return fs::file_size(dir / "base.jhr") + fs::file_size(dir / "base.jdt") +
           fs::file_size(dir / "base.jdx");
  };
  const auto before = size();
  const Json dry = parseJson(tool({"pack", id, "--dry-run", "--json"}).out);
  EXPECT_EQ(size(), before);
  const Json done = parseJson(tool({"pack", id, "--json"}).out);
  EXPECT_EQ(done["removed"].size(), 2u);
  EXPECT_EQ(done["links"].integer(), 1);
  EXPECT_EQ(done["bytesFreed"].integer(), dry["bytesFreed"].integer());
  EXPECT_EQ(static_cast<int64_t>(before - size()), done["bytesFreed"].integer());
  EXPECT_GT(done["bytesFreed"].integer(), 1000);
  const Json list = parseJson(tool({"list", id, "--json"}).out);
  ASSERT_EQ(list["messages"].size(), 3u);
  const int64_t want[] = {2, 4, 5};
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(list["messages"][i]["number"].integer(), want[i]);
  EXPECT_EQ(parseJson(tool({"show", id, "5", "--json"}).out)["replyTo"].integer(), 0);
  EXPECT_EQ(parseJson(tool({"show", id, "4", "--json"}).out)["lines"][0].text,
            std::string(500, 'x'));
  EXPECT_EQ(tool({"lastread", id, "0"}).out, "4\n");
  EXPECT_EQ(tool({"check", id}).exitCode, 0);
  EXPECT_EQ(tool({"pack", id}).out, "nothing to do\n");
  EXPECT_EQ(tool({"post", id, "--from", "S", "--to", "Six", "--subject", "s"}, "C", "t\n").out,
            "6\n");
  // Everything deleted: the last record stays, and with it the highest number.
  ASSERT_EQ(tool({"delete", id, "2", "4", "5", "6"}).exitCode, 0);
  ASSERT_EQ(tool({"pack", id}).exitCode, 0);
  EXPECT_EQ(parseJson(tool({"count", id, "--json"}).out)["highest"].integer(), 6);
  EXPECT_EQ(tool({"post", id, "--from", "S", "--to", "Seven", "--subject", "s"}, "C", "t\n").out,
            "7\n");
  EXPECT_EQ(tool({"check", id}).exitCode, 0);
}

// Squish: the frames of deleted messages (the free chain) and the slack of
// reused frames go; numbers are the index's unique numbers and stay, so
// the last-read records need not move; a link to a message that went is
// cleared. The next message still gets a number past every one given, and
// a purge packs too.
TEST(SquishMaintain, PackGivesBackRoomAndKeepsNumbers) {
  TempDir dir;
  const std::string id = "S" + (dir / "base").string();
  const auto post = [&](const char* to, const std::string& text,
                        std::vector<std::string> more = {}) {
    std::vector<std::string> args{"post", id, "--from", "S", "--to", to, "--subject", "s"};
    args.insert(args.end(), more.begin(), more.end());
    return tool(args, "C", text + "\n").out;
  };
  for (const char* to : {"One", "Two", "Three", "Four"})
    ASSERT_EQ(post(to, std::string(500, 'x')).empty(), false);
  ASSERT_EQ(post("Five", "t", {"--reply-to", "3"}), "5\n");
  ASSERT_EQ(tool({"delete", id, "1", "3"}).exitCode, 0);
  // A short message in a freed frame leaves slack inside it.
  ASSERT_EQ(post("Six", "short"), "6\n");
  ASSERT_EQ(tool({"lastread", id, "0", "4"}).exitCode, 0);
  const auto size = [&] {
    return fs::file_size(dir / "base.sqd") + fs::file_size(dir / "base.sqi");
  };
  const auto before = snapshot(dir.path());
  const Json dry = parseJson(tool({"pack", id, "--dry-run", "--json"}).out);
  EXPECT_EQ(snapshot(dir.path()), before);
  const auto sizeBefore = size();
  const Json done = parseJson(tool({"pack", id, "--json"}).out);
  EXPECT_EQ(done["links"].integer(), 1);
  EXPECT_EQ(done["bytesFreed"].integer(), dry["bytesFreed"].integer());
  EXPECT_EQ(static_cast<int64_t>(sizeBefore - size()), done["bytesFreed"].integer());
  EXPECT_GT(done["bytesFreed"].integer(), 1000);
  const Json list = parseJson(tool({"list", id, "--json"}).out);
  ASSERT_EQ(list["messages"].size(), 4u);
  const int64_t want[] = {2, 4, 5, 6};
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(list["messages"][i]["number"].integer(), want[i]);
  EXPECT_EQ(parseJson(tool({"show", id, "5", "--json"}).out)["replyTo"].integer(), 0);
  EXPECT_EQ(parseJson(tool({"show", id, "4", "--json"}).out)["lines"][0].text,
            std::string(500, 'x'));
  EXPECT_EQ(parseJson(tool({"show", id, "6", "--json"}).out)["lines"][0].text, "short");
  EXPECT_EQ(tool({"lastread", id, "0"}).out, "4\n");
  EXPECT_EQ(tool({"check", id}).exitCode, 0);
  EXPECT_EQ(tool({"pack", id}).out, "nothing to do\n");
  EXPECT_EQ(post("Seven", "t"), "7\n");
  // purge packs: what it deleted gives its room back at once.
  const auto sizeBeforePurge = size();
  const RunResult purged = tool({"purge", id, "--keep", "1"});
  EXPECT_EQ(purged.exitCode, 0) << purged.out;
  EXPECT_EQ(purged.out.find("cannot be packed"), std::string::npos) << purged.out;
  EXPECT_LT(size(), sizeBeforePurge - 1000);
  EXPECT_EQ(parseJson(tool({"count", id, "--json"}).out)["highest"].integer(), 7);
  EXPECT_EQ(tool({"check", id}).exitCode, 0);
  EXPECT_EQ(post("Eight", "t"), "8\n");
  // A base in capitals (as DOS programs made it) keeps its spelling, and
  // the pack leaves nothing beside it.
  for (const char* ext : {"sqd", "sqi", "sql"}) {
    std::string upper = std::string("BASE.") + ext;
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](char c) { return static_cast<char>(std::toupper(c)); });
    fs::rename(dir / (std::string("base.") + ext), dir / upper);
  }
  ASSERT_EQ(tool({"delete", id, "7"}).exitCode, 0);
  const Json upperPack = parseJson(tool({"pack", id, "--json"}).out);
  EXPECT_GT(upperPack["bytesFreed"].integer(), 0);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir.path())) {
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"BASE.SQD", "BASE.SQI", "BASE.SQL"}));
  EXPECT_EQ(tool({"check", id}).exitCode, 0);
}

// JAM renumber: from 1 without gaps; the last-read records and the links
// follow their messages, a link to one that went is cleared.
TEST(JamMaintain, RenumberCarriesLastReadAndLinks) {
  TempDir dir;
  const std::string id = "J" + (dir / "base").string();
  for (const char* to : {"A", "B", "C", "D"}) {
    ASSERT_EQ(tool({"post", id, "--from", "S", "--to", to, "--subject", "s"}, "C", "t\n").exitCode,
              0);
  }
  ASSERT_EQ(tool({"post", id, "--from", "S", "--to", "E", "--subject", "s", "--reply-to", "4"}, "C",
                 "t\n")
                .exitCode,
            0);  // 5 answers D, so D's first reply is 5
  ASSERT_EQ(tool({"post", id, "--from", "S", "--to", "F", "--subject", "s", "--reply-to", "2"}, "C",
                 "t\n")
                .exitCode,
            0);  // 6 answers B, which goes
  ASSERT_EQ(tool({"delete", id, "1", "2", "3"}).exitCode, 0);
  ASSERT_EQ(tool({"lastread", id, "0", "5"}).exitCode, 0);
  ASSERT_EQ(tool({"lastread", id, "1", "3"}).exitCode, 0);  // read up to C, which goes
  const Json done = parseJson(tool({"renumber", id, "--json"}).out);
  EXPECT_EQ(done["moved"].size(), 3u);
  EXPECT_EQ(done["lastRead"].integer(), 2);
  EXPECT_EQ(listed(id),
            (std::vector<std::pair<int64_t, std::string>>{{1, "D"}, {2, "E"}, {3, "F"}}));
  EXPECT_EQ(parseJson(tool({"show", id, "1", "--json"}).out)["firstReply"].integer(), 2);
  EXPECT_EQ(parseJson(tool({"show", id, "2", "--json"}).out)["replyTo"].integer(), 1);
  EXPECT_EQ(parseJson(tool({"show", id, "3", "--json"}).out)["replyTo"].integer(), 0);
  EXPECT_EQ(tool({"lastread", id, "0"}).out, "2\n");
  EXPECT_EQ(tool({"lastread", id, "1"}).out, "0\n");
  EXPECT_EQ(tool({"check", id}).exitCode, 0);
  EXPECT_EQ(tool({"renumber", id}).out, "nothing to do\n");
  EXPECT_EQ(tool({"post", id, "--from", "S", "--to", "G", "--subject", "s"}, "C", "t\n").out,
            "4\n");
}

// Hudson: the deleted messages of every board go with their text blocks
// and records; numbers stay, so the last-read records need not move; the
// export list follows the headers' new places; a link to a message that
// went is cleared, and the next message still gets a number past all.
TEST(HudsonMaintain, PackGivesBackEveryBoardsRoomAndKeepsNumbers) {
  TempDir dir;
  const fs::path base = dir / "hudson";
  const std::string one = "H001" + base.string() + "/", two = "H002" + base.string() + "/";
  auto post = [&](const std::string& id, const char* to, const std::string& text,
                  std::vector<std::string> more = {}) {
    return postTo(id, to, text, std::move(more));
  };
  const std::string big(700, 'x');                          // three blocks
  post(one, "One", big + "\n");                             // 1
  post(two, "Two", "t\n");                                  // 2
  post(one, "Three", big + "\n");                           // 3
  post(two, "Four", "t\n", {"--kind", "echo", "--local"});  // 4, waits to go out
  post(one, "Five", big + "\n", {"--reply-to", "3"});       // 5
  post(two, "Six", "t\n", {"--reply-to", "4"});             // 6
  ASSERT_EQ(tool({"delete", one, "1", "3"}).exitCode, 0);
  ASSERT_EQ(tool({"delete", two, "2"}).exitCode, 0);
  ASSERT_EQ(tool({"lastread", one, "0", "5"}).exitCode, 0);
  const auto before = snapshot(base);
  const Json done = packAfterDryRun(one, base);
  EXPECT_EQ(done["removed"].size(), 3u);
  EXPECT_EQ(done["links"].integer(), 1);
  std::uintmax_t was = 0, now = 0;
  for (const auto& [path, bytes] : before) was += bytes.size();
  for (const auto& [path, bytes] : snapshot(base)) now += bytes.size();
  EXPECT_EQ(static_cast<int64_t>(was - now), done["bytesFreed"].integer());
  EXPECT_EQ(done["bytesFreed"].integer(), 3 * (187 + 3 + 36) + (3 + 3 + 1) * 256);
  EXPECT_EQ(listed(one), (std::vector<std::pair<int64_t, std::string>>{{5, "Five"}}));
  EXPECT_EQ(listed(two), (std::vector<std::pair<int64_t, std::string>>{{4, "Four"}, {6, "Six"}}));
  const Json five = parseJson(tool({"show", one, "5", "--json"}).out);
  EXPECT_EQ(five["replyTo"].integer(), 0);
  EXPECT_EQ(five["lines"][0].text, big);
  EXPECT_EQ(parseJson(tool({"show", two, "6", "--json"}).out)["replyTo"].integer(), 4);
  EXPECT_EQ(tool({"lastread", one, "0"}).out, "5\n");
  // The one export entry names the header record that holds message 4.
  const std::string hdr = testutil::readFile(base / "msghdr.bbs");
  const std::string echo = testutil::readFile(base / "echomail.bbs");
  ASSERT_EQ(echo.size(), 2u);
  const auto u16 = [](const std::string& s, std::size_t at) {
    return static_cast<int>(static_cast<uint8_t>(s[at])) |
           static_cast<int>(static_cast<uint8_t>(s[at + 1])) << 8;
  };
  const auto record = static_cast<std::size_t>(u16(echo, 0));
  ASSERT_LT(record * 187, hdr.size());
  EXPECT_EQ(u16(hdr, record * 187), 4);
  for (const std::string& id : {one, two})
    EXPECT_EQ(tool({"check", id}).exitCode, 0) << tool({"check", id}).out;
  EXPECT_EQ(tool({"pack", two}).out, "nothing to do\n");
  EXPECT_EQ(post(one, "Seven", "t\n"), "7\n");
  EXPECT_EQ(tool({"check", one}).exitCode, 0);
}

// Hudson renumber: the numbers of the whole base from 1 without gaps, in
// their order; every user's last-read entry of every board and the links
// follow, and the next message gets the number after the last.
TEST(HudsonMaintain, RenumberCarriesLastReadAndLinksAcrossBoards) {
  TempDir dir;
  const fs::path base = dir / "hudson";
  const std::string one = "H001" + base.string() + "/", two = "H002" + base.string() + "/";
  auto post = [&](const std::string& id, const char* to, std::vector<std::string> more = {}) {
    return postTo(id, to, "t\n", std::move(more));
  };
  post(one, "A");                       // 1, goes
  post(two, "B");                       // 2 -> 1
  post(one, "C");                       // 3 -> 2
  post(one, "D", {"--reply-to", "3"});  // 4, goes
  post(two, "E", {"--reply-to", "2"});  // 5 -> 3
  post(one, "F", {"--reply-to", "4"});  // 6 -> 4
  ASSERT_EQ(tool({"delete", one, "1", "4"}).exitCode, 0);
  ASSERT_EQ(tool({"lastread", one, "0", "4"}).exitCode, 0);  // read up to D, which goes
  ASSERT_EQ(tool({"lastread", two, "0", "5"}).exitCode, 0);
  ASSERT_EQ(tool({"lastread", two, "1", "2"}).exitCode, 0);
  const Json done = parseJson(tool({"renumber", one, "--json"}).out);
  EXPECT_EQ(done["moved"].size(), 4u);
  EXPECT_EQ(done["lastRead"].integer(), 3);
  EXPECT_EQ(listed(one), (std::vector<std::pair<int64_t, std::string>>{{2, "C"}, {4, "F"}}));
  EXPECT_EQ(listed(two), (std::vector<std::pair<int64_t, std::string>>{{1, "B"}, {3, "E"}}));
  EXPECT_EQ(parseJson(tool({"show", two, "3", "--json"}).out)["replyTo"].integer(), 1);
  EXPECT_EQ(parseJson(tool({"show", one, "4", "--json"}).out)["replyTo"].integer(), 0);
  const std::pair<std::string, std::string> marks[] = {{one, "2\n"}, {two, "3\n"}};
  for (const auto& [id, want] : marks) EXPECT_EQ(tool({"lastread", id, "0"}).out, want) << id;
  EXPECT_EQ(tool({"lastread", two, "1"}).out, "1\n");
  for (const std::string& id : {one, two})
    EXPECT_EQ(tool({"check", id}).exitCode, 0) << tool({"check", id}).out;
  EXPECT_EQ(tool({"renumber", one}).out, "nothing to do\n");
  EXPECT_EQ(post(two, "G"), "5\n");
}

// Ezycom: numbers are positions, so the later messages move up, and their
// links, the board's records in the shared recipient index and every
// user's last-read word follow; another board of the base stays as it was.
TEST(EzycomMaintain, PackMovesNumbersAndEverythingThatNamesThem) {
  TempDir dir;
  const fs::path base = dir / "ezycom";
  const std::string one = "E0001" + base.string() + "/", two = "E0002" + base.string() + "/";
  auto post = [&](const std::string& id, const char* to, std::vector<std::string> more = {}) {
    postTo(id, to, std::string("Text of ") + to + "\n", std::move(more));
  };
  for (const char* to : {"One", "Two"}) post(one, to);
  post(one, "Three", {"--reply-to", "2"});  // 3 answers 2, which goes
  post(one, "Four");
  post(one, "Five", {"--reply-to", "4"});
  post(two, "Other");
  ASSERT_EQ(tool({"link", one}).exitCode, 0);  // 4's first reply is 5
  ASSERT_EQ(tool({"delete", one, "1", "2"}).exitCode, 0);
  const struct {
    const char* user;
    const char* was;
    const char* now;
  } marks[] = {{"0", "4", "2"}, {"1", "2", "0"}, {"2", "5", "3"}};
  for (const auto& m : marks) ASSERT_EQ(tool({"lastread", one, m.user, m.was}).exitCode, 0);
  ASSERT_EQ(tool({"lastread", two, "0", "1"}).exitCode, 0);
  const Json done = packAfterDryRun(one, base);
  EXPECT_EQ(done["removed"].size(), 2u);
  EXPECT_EQ(done["moved"].size(), 3u);
  EXPECT_EQ(done["lastRead"].integer(), 3);
  EXPECT_GT(done["bytesFreed"].integer(), 2 * 186);
  EXPECT_EQ(listed(one),
            (std::vector<std::pair<int64_t, std::string>>{{1, "Three"}, {2, "Four"}, {3, "Five"}}));
  EXPECT_EQ(parseJson(tool({"show", one, "1", "--json"}).out)["replyTo"].integer(), 0);
  EXPECT_EQ(parseJson(tool({"show", one, "2", "--json"}).out)["firstReply"].integer(), 3);
  const Json five = parseJson(tool({"show", one, "3", "--json"}).out);
  EXPECT_EQ(five["replyTo"].integer(), 2);
  EXPECT_EQ(five["lines"][0].text, "Text of Five");
  for (const auto& m : marks)
    EXPECT_EQ(tool({"lastread", one, m.user}).out, std::string(m.now) + "\n") << m.user;
  EXPECT_EQ(tool({"lastread", two, "0"}).out, "1\n");
  EXPECT_EQ(listed(two), (std::vector<std::pair<int64_t, std::string>>{{1, "Other"}}));
  // The recipient index names each message of board 1 under its new number.
  const std::string fast = testutil::readFile(base / "MSGFAST.BBS");
  std::vector<std::pair<int, int>> named;
  for (std::size_t at = 0; at + 8 <= fast.size(); at += 8) {
    const auto u16 = [&](std::size_t k) {
      return static_cast<int>(static_cast<uint8_t>(fast[k])) |
             static_cast<int>(static_cast<uint8_t>(fast[k + 1])) << 8;
    };
    named.emplace_back(u16(at + 4), u16(at + 6));
  }
  std::sort(named.begin(), named.end());
  EXPECT_EQ(named, (std::vector<std::pair<int, int>>{{1, 1}, {1, 2}, {1, 3}, {2, 1}}));
  for (const std::string& id : {one, two})
    EXPECT_EQ(tool({"check", id}).exitCode, 0) << tool({"check", id}).out;
  EXPECT_EQ(tool({"pack", one}).out, "nothing to do\n");
  post(one, "Six");
  EXPECT_EQ(parseJson(tool({"count", one, "--json"}).out)["messages"].integer(), 4);
}

// A netmail directory renumbered by us is scanned by the peer as before:
// every message that waits goes out, whole, and nothing else.
TEST(MsgMaintain, ThePeerScansARenumberedDirectory) {
  if (!crashpeer::installed()) GTEST_SKIP() << crashpeer::kMissing;
  TempDir dir;
  crashpeer::Station peer(dir.path());
  const std::string id = "F" + (dir / "netmail").string();
  for (const char* subject : {"One", "Two", "Three", "Four"}) {
    const RunResult r = tool({"post", id, "--from", "Sysop", "--to", "Someone", "--subject",
                              subject, "--orig", "2:5020/9999", "--dest", "2:5020/1", "--local"},
                             "C", std::string("Text of ") + subject + "\n");
    ASSERT_EQ(r.exitCode, 0) << r.out;
  }
  ASSERT_EQ(tool({"delete", id, "2", "4"}).exitCode, 0);  // One and Three go
  ASSERT_EQ(parseJson(tool({"renumber", id, "--json"}).out)["moved"].size(), 2u);
  const RunResult r = peer.scan();
  ASSERT_EQ(r.exitCode, 0) << r.out;
  std::vector<std::string> subjects, texts;
  for (const crashpeer::Packet& p : peer.outbound()) {
    for (const crashpeer::PacketMessage& m : p.messages) {
      subjects.push_back(m.subject);
      texts.push_back(m.lines.empty() ? "" : m.lines.front());
    }
  }
  std::sort(subjects.begin(), subjects.end());
  std::sort(texts.begin(), texts.end());
  EXPECT_EQ(subjects, (std::vector<std::string>{"Four", "Two"})) << r.out;
  EXPECT_EQ(texts, (std::vector<std::string>{"Text of Four", "Text of Two"})) << r.out;
}

// Ezycom numbers are positions: there is nothing to renumber.
TEST(MaintainUsage, FormatsThatCannotRenumberSaySo) {
  TempDir dir;
  std::string id;
  for (const Format& f : msgarea::contract::formats()) {
    if (f.letter == 'E') id = f.areaIdIn(dir.path().string());
  }
  ASSERT_EQ(tool({"create", id}).exitCode, 0);
  const RunResult r = tool({"renumber", id, "--json"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(parseJson(r.out.substr(0, r.out.find('\n') + 1))["error"]["code"].text, "not-offered");
  EXPECT_EQ(tool({"renumber", "F" + (dir / "missing").string()}).exitCode, 1);
  EXPECT_EQ(tool({"count", id, "--keep", "3"}).exitCode, 2);
}

}  // namespace
