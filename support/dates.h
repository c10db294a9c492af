// Dates and times: packed DOS stamps, six-field records, fixed texts, the
// date template language, Julian days and seconds since 1970. Everything is
// local wall-clock time; nothing here knows a time zone.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace support {

// Date in the high 16 bits, time in the low 16 bits.
using DosDateTime = uint32_t;

struct DateTimeFields {
  uint16_t year = 0;  // full year, e.g. 1999
  uint16_t month = 0;
  uint16_t day = 0;
  uint16_t hour = 0;
  uint16_t minute = 0;
  uint16_t second = 0;
  friend bool operator==(const DateTimeFields&, const DateTimeFields&) = default;
};

// The second is halved (an odd second is lost); a year outside 1980..2107,
// which the stamp cannot hold, is stored as the nearer of the two.
DosDateTime packDosDateTime(const DateTimeFields& f);
DateTimeFields unpackDosDateTime(DosDateTime d);
std::string formatDosDate(DosDateTime d);  // MM-DD-YY
std::string formatDosTime(DosDateTime d);  // HH:MM:SS
// Tokens DD YY(YY) MM HH SS II NNN, any case, first occurrence of each,
// written over a copy of the template (see the tests for the exact rules).
std::string formatDateTemplate(std::string_view templ, const DateTimeFields& f);
std::string monthAbbrev(int month);  // "Jan".."Dec", "???" otherwise
// 0..99 with a leading zero ("07"); larger values keep all their digits.
std::string twoDigits(int v);
// A UTC offset in minutes as the TZUTC control line writes it: hours and
// minutes, four digits, "-" before a western one and no "+" ("0300",
// "-0500", "0000").
std::string formatUtcOffset(int minutes);

int32_t dateToJulianDay(int year, int month, int day);
void julianDayToDate(int32_t jd, int* year, int* month, int* day);
// Seconds before 1970 count back from 1970-01-01.
DateTimeFields unixToDateTime(int32_t seconds);
// An instant past 2038-01-19 03:14:07 wraps like the signed 32-bit field
// that stores it.
int32_t dateTimeToUnix(const DateTimeFields& f);
int32_t dosDateTimeToUnix(DosDateTime d);

}  // namespace support
