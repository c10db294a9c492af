/*
 * Checks the date helpers against worked-out values, and the two Julian day conversions also
 * against each other over every day of two centuries. Inputs come from one record maker whose time
 * of day defaults to midnight, and whole records are compared by the defaulted equality of
 * DateTimeFields. The DOS stamp cases go through packing first, so their expected seconds are
 * even.
 */
#include "support/dates.h"

#include <gtest/gtest.h>

namespace support {
namespace {

// Narrows each int to the 16-bit field without a range check, so a value outside 0..65535 would
// wrap before the tested function sees it.
DateTimeFields at(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  DateTimeFields f;
  f.year = static_cast<uint16_t>(y);
  f.month = static_cast<uint16_t>(mo);
  f.day = static_cast<uint16_t>(d);
  f.hour = static_cast<uint16_t>(h);
  f.minute = static_cast<uint16_t>(mi);
  f.second = static_cast<uint16_t>(s);
  return f;
}

TEST(Dates, PackAndUnpack) {
  const DateTimeFields f = at(1999, 3, 5, 9, 7, 6);
  const DosDateTime d = packDosDateTime(f);
  // The year counts from 1980, hence 19 for 1999, and second 6 is stored as 3. Spelling out the
  // shifts pins the bit layout, which a round trip alone would not do.
  EXPECT_EQ(d, (19u << 25) | (3u << 21) | (5u << 16) | (9u << 11) | (7u << 5) | 3u);
  EXPECT_EQ(unpackDosDateTime(d), f);
  // An odd second is stored halved and comes back as the even second below.
  EXPECT_EQ(unpackDosDateTime(packDosDateTime(at(1999, 3, 5, 9, 7, 59))), at(1999, 3, 5, 9, 7, 58));
  EXPECT_EQ(unpackDosDateTime(packDosDateTime(at(1980, 1, 1))), at(1980, 1, 1));
  // The top of the range: 2107 - 1980 = 127 fills the seven year bits, and 58 is the last even
  // second.
  EXPECT_EQ(unpackDosDateTime(packDosDateTime(at(2107, 12, 31, 23, 59, 58))),
            at(2107, 12, 31, 23, 59, 58));
}

// Only the year is held to the range. Month 6 must survive, so the clamp may not replace the whole
// date by the first or last one of the range.
TEST(Dates, PackHoldsYearsOutsideTheFieldAtItsEnds) {
  EXPECT_EQ(unpackDosDateTime(packDosDateTime(at(1970, 6, 1))).year, 1980);
  EXPECT_EQ(unpackDosDateTime(packDosDateTime(at(2200, 6, 1))).year, 2107);
  EXPECT_EQ(unpackDosDateTime(packDosDateTime(at(2200, 6, 1))).month, 6);
}

TEST(Dates, FixedTexts) {
  struct Offset {
    int minutes;
    const char* text;
  } const kOffsets[] = {{180, "0300"}, {-300, "-0500"}, {0, "0000"},
                        {330, "0530"}, {-570, "-0930"}, {840, "1400"}};
  // The sign stands apart from the digits: -570 is 9 hours 30 minutes behind, so "-0930". The
  // streamed minutes name the failing row.
  for (const Offset& o : kOffsets) EXPECT_EQ(formatUtcOffset(o.minutes), o.text) << o.minutes;
  EXPECT_EQ(formatDosDate(packDosDateTime(at(1999, 3, 5))), "03-05-99");
  EXPECT_EQ(formatDosDate(packDosDateTime(at(2005, 12, 31))), "12-31-05");
  EXPECT_EQ(formatDosTime(packDosDateTime(at(1999, 3, 5, 9, 7, 6))), "09:07:06");
  // Second 59 is packed as 29 and comes back as 58.
  EXPECT_EQ(formatDosTime(packDosDateTime(at(1999, 3, 5, 23, 59, 59))), "23:59:58");
}

// The hour is padded with a blank, while day, month, minute and second get a zero. The year is one
// token in either width, so after "YYYY" a later "YY" stays as text, and "YYY" gives two digits
// and a literal Y. "NN" is too short for the month name and is left alone.
TEST(Dates, Template) {
  const DateTimeFields f = at(1999, 3, 5, 9, 7, 6);
  struct Case {
    const char* templ;
    const char* expected;
  } cases[] = {
      {"MM-DD-YY", "03-05-99"},
      {"HH:II:SS", " 9:07:06"},
      {"dd nnn yyyy", "05 Mar 1999"},
      {"DD NNN YY  ", "05 Mar 99  "},
      {"Date: DD", "Date: 05"},
      {"YYYY", "1999"},
      {"YY", "99"},
      {"YYY", "99Y"},
      {"DD DD", "05 DD"},
      {"NN", "NN"},
      {"NNN", "Mar"},
      {"xNN", "xNN"},
      {"", ""},
      {"YYYY"
       "-YY",
       "1999-YY"},
      {"hh", " 9"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(formatDateTemplate(c.templ, f), c.expected) << "'" << c.templ << "'";
  }
  // Text that would fall past the end of the template is dropped.
  EXPECT_EQ(formatDateTemplate("xxY", f).size(), 3u);
  EXPECT_EQ(formatDateTemplate("yyy", at(2007, 11, 30, 14, 0, 0)), "07y");
  EXPECT_EQ(formatDateTemplate("HH", at(2007, 11, 30, 14, 0, 0)), "14");
}

TEST(Dates, MonthAbbrev) {
  EXPECT_EQ(monthAbbrev(1), "Jan");
  EXPECT_EQ(monthAbbrev(12), "Dec");
  EXPECT_EQ(monthAbbrev(0), "???");
  EXPECT_EQ(monthAbbrev(13), "???");
  EXPECT_EQ(monthAbbrev(-1), "???");
}

// The table brackets the leap rules: 1900-02-28 and 1900-03-01 are consecutive numbers because
// 1900 had no leap day, whereas 2000-02-29 has a number of its own.
TEST(Dates, JulianDays) {
  struct Case {
    int y, m, d;
    int32_t jd;
  } cases[] = {
      {2000, 1, 1, 2451545},   {1970, 1, 1, 2440588},  {1900, 2, 28, 2415079},
      {1900, 3, 1, 2415080},   {2000, 2, 29, 2451604}, {2000, 3, 1, 2451605},
      {1999, 12, 31, 2451544}, {2038, 1, 19, 2465443},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dateToJulianDay(c.y, c.m, c.d), c.jd) << c.y << "-" << c.m << "-" << c.d;
    int y = 0, m = 0, d = 0;
    julianDayToDate(c.jd, &y, &m, &d);
    EXPECT_EQ(y, c.y);
    EXPECT_EQ(m, c.m);
    EXPECT_EQ(d, c.d);
  }
  // Every day from 1900 to 2100 maps back to itself, one number apart.
  for (int32_t jd = dateToJulianDay(1900, 1, 1); jd <= dateToJulianDay(2100, 12, 31); ++jd) {
    int y, m, d;
    julianDayToDate(jd, &y, &m, &d);
    // ASSERT ends the test at the first bad day instead of reporting thousands. The checks on d
    // matter because two conversions could agree with each other on a day such as 0 or 32.
    ASSERT_EQ(dateToJulianDay(y, m, d), jd);
    ASSERT_GE(d, 1);
    ASSERT_LE(d, 31);
  }
}

TEST(Dates, UnixSeconds) {
  EXPECT_EQ(dateTimeToUnix(at(1970, 1, 1)), 0);
  // 2000-01-01 is Julian day 2451545 and 1970-01-01 is 2440588: 10957 days of 86400 seconds.
  EXPECT_EQ(dateTimeToUnix(at(2000, 1, 1)), 946684800);
  EXPECT_EQ(dateTimeToUnix(at(2038, 1, 19, 3, 14, 7)), 2147483647);
  EXPECT_EQ(unixToDateTime(0), at(1970, 1, 1));
  EXPECT_EQ(unixToDateTime(946684800), at(2000, 1, 1));
  EXPECT_EQ(unixToDateTime(2147483647), at(2038, 1, 19, 3, 14, 7));
  EXPECT_EQ(unixToDateTime(920624826), at(1999, 3, 5, 9, 7, 6));
  // One second before the epoch must borrow from the day, so the division into days has to round
  // down, not toward zero.
  EXPECT_EQ(unixToDateTime(-1), at(1969, 12, 31, 23, 59, 59));
  // The odd second 7 is lost in the stamp, so the result is the number given above for second 6.
  EXPECT_EQ(dosDateTimeToUnix(packDosDateTime(at(1999, 3, 5, 9, 7, 7))), 920624826);
}

}  // namespace
}  // namespace support
