/*
 * Checks the header text conversions against literal samples: each read layout, blank and empty
 * fields, an unknown month, and the written forms.
 */
#include "formats/msg/msg_header.h"

#include <gtest/gtest.h>

#include <string>

namespace msgfmt {
namespace {

TEST(MsgHeaderTest, DateFieldsAreRecognisedByTheirLayout) {
  struct Case {
    std::string field, date, time;
    bool recognised;
  } cases[] = {
      {"01 Jan 99  12:34:56", "01-01-99", "12:34", true},
      {"01 Jan 99 12:34:56", "01-01-99", "12:34", true},
      {"Mon  1 Jan 99 12:34", "01-01-99", "12:34", true},
      {"15-03-1999 10:20", "03-15-99", "10:20", true},
      {"", "00-00-00", "00000", true},
      {"                    ", "00-00-00", "00000", true},
      {"01 Xyz 99  12:34:56", "00-01-99", "12:34", true},
      {"22 Dec 26  14:46:16", "12-22-26", "14:46", true},
      {"1999-03-15", "keep", "kept", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    // Neither start value holds a blank, so an unrecognised field such as 1999-03-15 must leave
    // both as they were.
    std::string date = "keep", time = "kept";
    EXPECT_EQ(parseHeaderDate(c.field, &date, &time), c.recognised);
    EXPECT_EQ(date, c.date);
    EXPECT_EQ(time, c.time);
  }
}

TEST(MsgHeaderTest, WrittenDateAndTimeTexts) {
  EXPECT_EQ(formatHeaderDate("03-15-99"), "15 Mar 99  ");
  // Month 13 has no name, yet day and year are still taken from their places.
  EXPECT_EQ(formatHeaderDate("13-01-05"), "01 ??? 05  ");
  // The appended ":00" falls beyond eight bytes here and is cut off; with 12:34 it supplies the
  // seconds.
  EXPECT_EQ(formatHeaderTime("12:34:56"), "12:34:56");
  EXPECT_EQ(formatHeaderTime("12:34"), "12:34:00");
}

TEST(MsgHeaderTest, MonthNamesInAnyCase) {
  EXPECT_EQ(monthFromName("jan"), 1);
  EXPECT_EQ(monthFromName("DEC"), 12);
  EXPECT_EQ(monthFromName("Xyz"), 0);
}

}  // namespace
}  // namespace msgfmt
