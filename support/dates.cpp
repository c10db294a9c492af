#include "support/dates.h"

#include <algorithm>

#include "support/strings.h"

namespace support {

namespace {

// Floor division and modulo, so that the day arithmetic below also holds for
// instants before 1970.
int64_t floorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
int64_t floorMod(int64_t a, int64_t b) { return a - floorDiv(a, b) * b; }

}  // namespace

DosDateTime packDosDateTime(const DateTimeFields& f) {
  // The year field holds 1980..2107; a year outside is held at the nearer
  // end so it can never spill into, or be masked into, a different year.
  uint32_t year = static_cast<uint32_t>(std::clamp<int>(f.year, 1980, 2107) - 1980);
  uint32_t date = (year << 9) | ((f.month & 0x0Fu) << 5) | (f.day & 0x1Fu);
  uint32_t time = ((f.hour & 0x1Fu) << 11) | ((f.minute & 0x3Fu) << 5) | ((f.second / 2u) & 0x1Fu);
  return (date << 16) | time;
}

DateTimeFields unpackDosDateTime(DosDateTime d) {
  DateTimeFields f;
  f.year = static_cast<uint16_t>(1980 + (d >> 25));
  f.month = static_cast<uint16_t>((d >> 21) & 0x0F);
  f.day = static_cast<uint16_t>((d >> 16) & 0x1F);
  f.hour = static_cast<uint16_t>((d >> 11) & 0x1F);
  f.minute = static_cast<uint16_t>((d >> 5) & 0x3F);
  f.second = static_cast<uint16_t>((d & 0x1F) * 2);
  return f;
}

namespace {

// "aa?bb?cc" of three numbers below 100, in one short string: a walk asks
// for the date and time of every message.
std::string threePairs(unsigned a, unsigned b, unsigned c, char sep) {
  const char text[8] = {static_cast<char>('0' + a / 10), static_cast<char>('0' + a % 10), sep,
                        static_cast<char>('0' + b / 10), static_cast<char>('0' + b % 10), sep,
                        static_cast<char>('0' + c / 10), static_cast<char>('0' + c % 10)};
  return std::string(text, sizeof text);
}

}  // namespace

// Every field of a DOS stamp is below 100 (the year is taken modulo 100),
// so each is two digits.
std::string formatDosDate(DosDateTime d) {
  DateTimeFields f = unpackDosDateTime(d);
  return threePairs(f.month, f.day, f.year % 100u, '-');
}

std::string formatDosTime(DosDateTime d) {
  DateTimeFields f = unpackDosDateTime(d);
  return threePairs(f.hour, f.minute, f.second, ':');
}

std::string formatDateTemplate(std::string_view templ, const DateTimeFields& f) {
  std::string out = capString(templ);
  const std::string key = upperCase(out);

  std::string year = padLeft(intToStr(f.year), '0', 4);
  if (key.find("YYYY") == std::string::npos) year = year.substr(2, 2);

  const struct {
    const char* token;
    std::string text;
  } fields[] = {
      {"DD", twoDigits(f.day)},      {"YY", year},
      {"MM", twoDigits(f.month)},    {"HH", padLeft(intToStr(f.hour), ' ', 2)},
      {"SS", twoDigits(f.second)},   {"II", twoDigits(f.minute)},
      {"NNN", monthAbbrev(f.month)},
  };
  for (const auto& field : fields) {
    std::size_t pos = key.find(field.token);
    if (pos == std::string::npos) continue;
    for (std::size_t i = 0; i < field.text.size() && pos + i < out.size(); ++i) {
      out[pos + i] = field.text[i];
    }
  }
  return out;
}

std::string twoDigits(int v) { return padLeft(intToStr(v), '0', 2); }

std::string monthAbbrev(int month) {
  static const char* const kNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  if (month < 1 || month > 12) return "???";
  return kNames[month - 1];
}

std::string formatUtcOffset(int minutes) {
  const int magnitude = minutes < 0 ? -minutes : minutes;
  return (minutes < 0 ? "-" : "") + twoDigits(magnitude / 60 % 100) + twoDigits(magnitude % 60);
}

int32_t dateToJulianDay(int year, int month, int day) {
  int64_t m, y;
  if (month > 2) {
    m = month - 3;
    y = year;
  } else {
    m = month + 9;
    y = year - 1;
  }
  int64_t c = y / 100, a = y % 100;
  return static_cast<int32_t>((146097 * c) / 4 + (1461 * a) / 4 + (153 * m + 2) / 5 + day +
                              1721119);
}

void julianDayToDate(int32_t jd, int* year, int* month, int* day) {
  int64_t j = static_cast<int64_t>(jd) - 1721119;
  int64_t y = (4 * j - 1) / 146097;
  j = 4 * j - 1 - 146097 * y;
  int64_t d = j / 4;
  j = (4 * d + 3) / 1461;
  d = 4 * d + 3 - 1461 * j;
  d = (d + 4) / 4;
  int64_t m = (5 * d - 3) / 153;
  d = 5 * d - 3 - 153 * m;
  d = (d + 5) / 5;
  y = 100 * y + j;
  if (m < 10) {
    m += 3;
  } else {
    m -= 9;
    ++y;
  }
  *year = static_cast<int>(y);
  *month = static_cast<int>(m);
  *day = static_cast<int>(d);
}

DateTimeFields unixToDateTime(int32_t seconds) {
  int year, month, day;
  julianDayToDate(static_cast<int32_t>(floorDiv(seconds, 86400) + 2440588), &year, &month, &day);
  int64_t r = floorMod(seconds, 86400);
  DateTimeFields f;
  f.year = static_cast<uint16_t>(year);
  f.month = static_cast<uint16_t>(month);
  f.day = static_cast<uint16_t>(day);
  f.hour = static_cast<uint16_t>(r / 3600);
  f.minute = static_cast<uint16_t>((r % 3600) / 60);
  f.second = static_cast<uint16_t>(r % 60);
  return f;
}

int32_t dateTimeToUnix(const DateTimeFields& f) {
  int64_t s = (static_cast<int64_t>(dateToJulianDay(f.year, f.month, f.day)) - 2440588) * 86400 +
              f.hour * 3600 + f.minute * 60 + f.second;
  // Past 2038 the count no longer fits; wrap like the 32-bit field it is
  // stored in rather than overflow.
  return static_cast<int32_t>(static_cast<uint32_t>(s));
}

int32_t dosDateTimeToUnix(DosDateTime d) { return dateTimeToUnix(unpackDosDateTime(d)); }

}  // namespace support
