/*
 * Exercises MsgNumberSet in memory, with no directory behind it: file names parsed to numbers,
 * walks and the highest number across additions and removals, and the spelling kept for each
 * number.
 */
#include "formats/msg/msg_number_set.h"

#include <gtest/gtest.h>

namespace msgfmt {
namespace {

// Zero means rejected: 32000 is one past kMaxMsgNumber, and "12.msg.bak" fails because all that
// follows the first dot must be "msg". "$C" is hex for 12.
TEST(MsgNumberSetTest, NamesOfMessageFiles) {
  struct Case {
    const char* name;
    int32_t number;
  } cases[] = {
      {"12.msg", 12}, {"12.MSG", 12},       {"12.Msg", 12},    {"0012.MSG", 12}, {"$C.msg", 12},
      {"1.msg", 1},   {"31999.msg", 31999}, {"32000.MSG", 0},  {"0.MSG", 0},     {"READ.ME", 0},
      {"abc.msg", 0}, {"12.msg.bak", 0},    {"12.bak.msg", 0}, {"12", 0},        {"-3.msg", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(MsgNumberSet::numberOfName(c.name), c.number) << c.name;
}

TEST(MsgNumberSetTest, WalkCountAndHighest) {
  MsgNumberSet s;
  EXPECT_EQ(s.highest(), 0);
  EXPECT_EQ(s.count(), 0);
  // Numbers start at 1, so 0 can both start a walk and report that nothing is left.
  EXPECT_EQ(s.next(0), 0);
  for (int32_t n : {1, 2, 7, 31999}) s.add(n);
  s.add(32000);  // out of range: ignored
  EXPECT_EQ(s.count(), 4);
  EXPECT_EQ(s.highest(), 31999);
  EXPECT_EQ(s.next(2), 7);
  EXPECT_EQ(s.next(7), 31999);
  EXPECT_EQ(s.next(31999), 0);
  EXPECT_EQ(s.previous(7), 2);
  EXPECT_EQ(s.previous(1), 0);
  EXPECT_EQ(s.previous(0), 0);
  // Dropping the highest forces a new search down to 7.
  s.remove(31999);
  EXPECT_EQ(s.highest(), 7);
  s.remove(2);  // not the highest
  EXPECT_EQ(s.highest(), 7);
  s.add(9);
  EXPECT_EQ(s.highest(), 9);
  MsgNumberSet copy = s;
  copy.remove(9);
  EXPECT_EQ(copy.highest(), 7);
  EXPECT_EQ(s.highest(), 9);
  s.clear();
  EXPECT_EQ(s.highest(), 0);
}

TEST(MsgNumberSetTest, OnDiskNamesAreRemembered) {
  MsgNumberSet s;
  s.add(12, "0012.MSG");
  s.add(12, "12.msg");  // a second spelling of a known number changes nothing
  s.add(13, "13.msg");
  EXPECT_EQ(s.diskName(12), "0012.MSG");
  EXPECT_EQ(s.diskName(13), "13.msg");
  // Static, so 40 need not be in the set.
  EXPECT_EQ(MsgNumberSet::canonicalName(40), "40.msg");
}

}  // namespace
}  // namespace msgfmt
