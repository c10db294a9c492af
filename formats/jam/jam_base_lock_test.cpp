// What a writer killed half-way leaves at the tail of a base, and the next
// writer's take of the lock mending it; and what the take must leave alone.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "formats/jam/jam_area.h"
#include "msgarea/area_check.h"
#include "tests/testing/test_util.h"

namespace jam {
namespace {

using testutil::readFile;
using testutil::writeFile;

struct Files {
  std::string jhr, jdt, jdx;
};

class JamBaseLockTest : public ::testing::Test {
 protected:
  std::string at(const std::string& name) const { return dir_.str() + "/" + name; }

  static Files load(const std::string& base) {
    return {readFile(base + ".jhr"), readFile(base + ".jdt"), readFile(base + ".jdx")};
  }
  static void save(const std::string& base, const Files& f) {
    writeFile(base + ".jhr", f.jhr);
    writeFile(base + ".jdt", f.jdt);
    writeFile(base + ".jdx", f.jdx);
    writeFile(base + ".jlr", "");
  }
  static int16_t post(JamArea& area, const std::string& to) {
    area.startMessage();
    area.setFromName("Writer");
    area.setToName(to);
    area.setSubject("About " + to);
    area.writeText("Text for " + to + "\r");
    return area.writeMessage();
  }
  static std::vector<std::string> names(JamArea& area) {
    std::vector<std::string> out;
    for (area.seekFrom(1); area.msgFound(); area.seekNext()) {
      area.readHeader();
      if (!area.isDeleted()) out.push_back(area.getToName());
    }
    return out;
  }

  // `before`: three messages (the third deleted when asked); `after`: the
  // same base with a fourth message "Lost" stored whole.
  void makeBases(bool deleteThird) {
    for (const char* ext : {".jhr", ".jdt", ".jdx", ".jlr"})
      std::filesystem::remove(at("before") + ext);
    JamArea area;
    area.setLocation(at("before"));
    ASSERT_EQ(area.createBase(0, 0), 0);
    ASSERT_EQ(area.openBase(), 0);
    for (const char* to : {"Old1", "Old2", "Old3"}) ASSERT_EQ(post(area, to), 0);
    if (deleteThird) {
      area.seekFrom(3);
      area.readHeader();
      area.deleteMessage();
      ASSERT_EQ(area.lastChangeStatus(), 0);
    }
    before_ = load(at("before"));
    ASSERT_EQ(post(area, "Lost"), 0);
    after_ = load(at("before"));
    ASSERT_EQ(area.closeBase(), 0);
  }

  testutil::TempDir dir_;
  Files before_, after_;
};

TEST_F(JamBaseLockTest, NextWriterMendsWhatAKilledWriterLeftAtTheTail) {
  const std::size_t fixed = kFixedHeaderSize;
  struct Case {
    const char* name;
    bool deleteThird;
    std::function<Files(const Files& before, const Files& after)> killed;
    std::vector<std::string> listed;
    bool cut;  // the killed writer's header is gone, not only unlisted
  };
  const std::vector<std::string> all = {"Old1", "Old2", "Old3", "Next"};
  const Case cases[] = {
      {"header whole, not yet counted", false,
       [&](const Files& b, const Files& a) {
         return Files{b.jhr.substr(0, fixed) + a.jhr.substr(fixed), a.jdt, b.jdx};
       },
       all, false},
      {"header whole and counted, no index record", false,
       [](const Files& b, const Files& a) {
         return Files{a.jhr, a.jdt, b.jdx};
       },
       all, false},
      {"header torn", false,
       [](const Files& b, const Files& a) {
         return Files{b.jhr + a.jhr.substr(b.jhr.size(), 40), a.jdt, b.jdx};
       },
       all, true},
      {"index record torn", false,
       [](const Files& b, const Files& a) {
         return Files{a.jhr, a.jdt, a.jdx.substr(0, b.jdx.size() + 4)};
       },
       all, false},
      {"header whole and counted after a deleted last message",
       true,
       [](const Files& b, const Files& a) {
         return Files{a.jhr, a.jdt, b.jdx};
       },
       {"Old1", "Old2", "Next"},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    makeBases(c.deleteThird);
    const std::string killed = at(std::string("killed") + std::to_string(&c - cases));
    save(killed, c.killed(before_, after_));
    JamArea area;
    area.setLocation(killed);
    ASSERT_EQ(area.openBase(), 0);
    ASSERT_EQ(post(area, "Next"), 0);
    EXPECT_EQ(area.getMsgNumber(), 4);
    EXPECT_EQ(area.getMsgCount(), static_cast<int32_t>(c.listed.size()));
    EXPECT_EQ(names(area), c.listed);
    EXPECT_EQ(msgarea::checkArea(area), std::vector<std::string>{});
    const std::string jhr = readFile(killed + ".jhr");
    EXPECT_TRUE(jhr.substr(fixed, before_.jhr.size() - fixed) == before_.jhr.substr(fixed));
    // The next message follows the old ones at once, or the whole header.
    const std::size_t next = c.cut ? before_.jhr.size() : after_.jhr.size();
    EXPECT_EQ(jhr.substr(next, 4), std::string("JAM\0", 4));
    EXPECT_EQ(jhr.size() - next, after_.jhr.size() - before_.jhr.size());
    EXPECT_EQ(readFile(killed + ".jdx").size(), 4 * kIndexRecordSize);
  }
}

// Another program that changes a header by appending it anew and pointing
// the record there leaves a header past the last indexed one too: it is
// not the next number's, so the take keeps it.
TEST_F(JamBaseLockTest, AHeaderAnotherProgramAppendedStays) {
  makeBases(false);
  Files f = before_;
  const std::size_t second = kFixedHeaderSize + (f.jhr.size() - kFixedHeaderSize) / 3;
  const std::string moved = f.jhr.substr(second, (f.jhr.size() - kFixedHeaderSize) / 3);
  ASSERT_EQ(moved.substr(0, 3), "JAM");
  f.jhr += moved;
  save(at("peer"), f);
  JamArea area;
  area.setLocation(at("peer"));
  ASSERT_EQ(area.openBase(), 0);
  ASSERT_EQ(post(area, "Next"), 0);
  EXPECT_EQ(area.getMsgNumber(), 4);
  EXPECT_EQ(readFile(at("peer") + ".jhr").substr(before_.jhr.size(), moved.size()), moved);
  EXPECT_EQ(area.getMsgCount(), 4);
}

// Between two holds of ours: another writer that stored whole messages
// (its texts stay), and one that got no further than its text (bytes no
// header names, which the next text may go over); every message reads back
// whole and the base checks sound.
TEST_F(JamBaseLockTest, TheNextHoldSeesWhatOthersAppendedSinceOurLast) {
  JamArea ours, theirs;
  for (JamArea* a : {&ours, &theirs}) a->setLocation(at("shared"));
  ASSERT_EQ(ours.createBase(0, 0), 0);
  ASSERT_EQ(ours.openBase(), 0);
  ASSERT_EQ(theirs.openBase(), 0);
  const std::vector<std::pair<JamArea*, std::string>> posts = {
      {&ours, "One"},  {&theirs, "Two"}, {&theirs, "Three"}, {&ours, "Four"},    {nullptr, ""},
      {&ours, "Five"}, {&theirs, "Six"}, {nullptr, ""},      {&theirs, "Seven"}, {&ours, "Eight"}};
  std::vector<std::string> stored;
  for (const auto& [area, to] : posts) {
    if (area == nullptr) {
      writeFile(at("shared") + ".jdt", readFile(at("shared") + ".jdt") + std::string(300, 'j'));
      continue;
    }
    ASSERT_EQ(post(*area, to), 0) << to;
    stored.push_back(to);
  }
  EXPECT_EQ(names(ours), stored);
  for (ours.seekFrom(1); ours.msgFound(); ours.seekNext()) {
    ours.readHeader();
    ours.rewindText();
    EXPECT_EQ(ours.readLine(255), "Text for " + ours.getToName());
  }
  EXPECT_EQ(msgarea::checkArea(ours), std::vector<std::string>{});
}

}  // namespace
}  // namespace jam
