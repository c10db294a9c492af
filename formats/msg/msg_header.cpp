/*
 * Converts the date field of a stored message to and from the short texts MM-DD-YY and HH:MM, and
 * packs the four-byte stamps. For writing, formatHeaderDate and formatHeaderTime each build one
 * part of the field at a fixed width; for reading, parseHeaderDate picks a layout by its
 * separators and takes both texts out by position. The functions share no state, so they can be
 * called in any order.
 */
#include "formats/msg/msg_header.h"

#include <algorithm>

#include "support/coding.h"
#include "support/dates.h"
#include "support/strings.h"

namespace msgfmt {

namespace {

// Two-byte piece of a text from a 0-based index, blank-padded when short.
std::string piece(std::string_view text, std::size_t at) {
  // substr throws when it starts past the end, hence the test; a short date gives blanks and the
  // width holds.
  std::string p = at < text.size() ? std::string(text.substr(at, 2)) : std::string();
  p.resize(2, ' ');
  return p;
}

}  // namespace

// 0x12345678 is stored as 34 12 78 56, not as the 78 56 34 12 of a plain little-endian number.
void encodeStamp(uint8_t* field, uint32_t dosDateTime) {
  support::encodeFixed16(field, static_cast<uint16_t>(dosDateTime >> 16));
  support::encodeFixed16(field + 2, static_cast<uint16_t>(dosDateTime & 0xFFFF));
}

uint32_t decodeStamp(const uint8_t* field) {
  return static_cast<uint32_t>(support::decodeFixed16(field)) << 16 |
         support::decodeFixed16(field + 2);
}

int monthFromName(std::string_view name) {
  static constexpr std::string_view kNames[12] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                                  "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
  if (name.size() != 3) return 0;
  char upper[3];
  for (std::size_t i = 0; i < 3; ++i) {
    const char c = name[i];
    upper[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
  for (int i = 0; i < 12; ++i) {
    if (std::string_view(upper, 3) == kNames[i]) return i + 1;
  }
  return 0;
}

std::string formatHeaderDate(std::string_view dateText) {
  uint16_t month = 0;
  if (support::strToWord(dateText.substr(0, std::min<std::size_t>(2, dateText.size())), &month) !=
      0) {
    month = 0;
  }
  // "03-05-24" gives "05 Mar 24" and two blanks, 11 bytes in all.
  return piece(dateText, 3) + " " + support::monthAbbrev(month) + " " + piece(dateText, 6) + "  ";
}

std::string formatHeaderTime(std::string_view timeText) {
  // "14:07" becomes "14:07:00"; a text that already has seconds loses the addition in the cut.
  std::string t = std::string(timeText) + ":00";
  return t.substr(0, 8);
}

// Every message read passes here, so the field is taken apart in place.
bool parseHeaderDate(std::string_view field, std::string* date, std::string* time) {
  char s[kDateFieldSize];
  const std::size_t n = std::min(field.size(), std::size_t{kDateFieldSize});
  std::copy_n(field.data(), n, s);
  std::fill(s + n, s + kDateFieldSize, ' ');
  // Positions counted from 1, both ends included.
  auto range = [&s](std::size_t from1, std::size_t to1) {
    return std::string_view(s + from1 - 1, to1 - from1 + 1);
  };
  // MM-DD-YY from a month name and the day and year pieces.
  auto named = [date](std::string_view month, std::string_view day, std::string_view year) {
    // An unknown month gives "00"; the layout still counts as recognised.
    const int m = monthFromName(month);
    const char text[8] = {static_cast<char>('0' + m / 10),
                          static_cast<char>('0' + m % 10),
                          '-',
                          day[0],
                          day[1],
                          '-',
                          year[0],
                          year[1]};
    date->assign(text, 8);
  };
  bool layout = true;
  // This test must come before the next one, which looks at s[2] alone and would take these fields
  // too, reading the time one position early.
  if (s[2] == ' ' && s[10] == ' ') {
    time->assign(range(12, 16));
    named(range(4, 6), range(1, 2), range(8, 9));
  } else if (s[2] == ' ') {
    time->assign(range(11, 15));
    named(range(4, 6), range(1, 2), range(8, 9));
  } else if (s[3] == ' ') {
    time->assign(range(15, 19));
    named(range(8, 10), range(5, 6), range(12, 13));
  } else if (s[2] == '-') {
    time->assign(range(12, 16));
    // "05-03-2024" is put together as "03-" + "05-" + "24".
    date->assign(range(4, 6));
    date->append(range(1, 3));
    date->append(range(9, 10));
  } else {
    layout = false;
  }
  std::replace(time->begin(), time->end(), ' ', '0');
  std::replace(date->begin(), date->end(), ' ', '0');
  return layout && date->size() == 8 && time->size() == 5;
}

}  // namespace msgfmt
