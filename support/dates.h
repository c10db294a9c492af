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

DosDateTime currentDosDateTime();  // from the platform clock
DosDateTime packDosDateTime(const DateTimeFields& f);
DateTimeFields unpackDosDateTime(DosDateTime d);
std::string formatDosDate(DosDateTime d);  // MM-DD-YY
std::string formatDosTime(DosDateTime d);  // HH:MM:SS
// Tokens DD YY(YY) MM HH SS II NNN, any case, first occurrence of each,
// written over a copy of the template (see the tests for the exact rules).
std::string formatDateTemplate(std::string_view templ, const DateTimeFields& f);
std::string monthAbbrev(int month);  // "Jan".."Dec", "???" otherwise

int32_t dateToJulianDay(int year, int month, int day);
void julianDayToDate(int32_t jd, int* year, int* month, int* day);
DateTimeFields unixToDateTime(int32_t seconds);
int32_t dateTimeToUnix(const DateTimeFields& f);
int32_t dosDateTimeToUnix(DosDateTime d);

}  // namespace support
