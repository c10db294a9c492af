#include "formats/msg/msg_header.h"

#include <algorithm>

#include "support/dates.h"
#include "support/strings.h"

namespace msgfmt {

namespace {

// Two-byte piece of a text from a 0-based index, blank-padded when short.
std::string piece(std::string_view text, std::size_t at) {
  std::string p = at < text.size() ? std::string(text.substr(at, 2)) : std::string();
  p.resize(2, ' ');
  return p;
}

std::string range(std::string_view s, std::size_t from1, std::size_t to1) {
  return std::string(s.substr(from1 - 1, to1 - from1 + 1));
}

}  // namespace

int monthFromName(std::string_view name) {
  static constexpr std::string_view kNames[12] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                                  "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
  std::string upper = support::upperCase(name);
  for (int i = 0; i < 12; ++i) {
    if (upper == kNames[i]) return i + 1;
  }
  return 0;
}

std::string formatHeaderDate(std::string_view dateText) {
  uint16_t month = 0;
  if (support::strToWord(dateText.substr(0, std::min<std::size_t>(2, dateText.size())), &month) != 0) {
    month = 0;
  }
  return piece(dateText, 3) + " " + support::monthAbbrev(month) + " " + piece(dateText, 6) + "  ";
}

std::string formatHeaderTime(std::string_view timeText) {
  std::string t = std::string(timeText) + ":00";
  return t.substr(0, 8);
}

bool parseHeaderDate(std::string_view field, std::string* date, std::string* time) {
  std::string s = support::padRight(field.substr(0, std::min(field.size(), std::size_t{kDateFieldSize})),
                                    ' ', kDateFieldSize);
  bool layout = true;
  if (s[2] == ' ' && s[10] == ' ') {
    *time = range(s, 12, 16);
    *date = support::twoDigits(monthFromName(range(s, 4, 6))) + "-" + range(s, 1, 2) + "-" + range(s, 8, 9);
  } else if (s[2] == ' ') {
    *time = range(s, 11, 15);
    *date = support::twoDigits(monthFromName(range(s, 4, 6))) + "-" + range(s, 1, 2) + "-" + range(s, 8, 9);
  } else if (s[3] == ' ') {
    *time = range(s, 15, 19);
    *date = support::twoDigits(monthFromName(range(s, 8, 10))) + "-" + range(s, 5, 6) + "-" + range(s, 12, 13);
  } else if (s[2] == '-') {
    *time = range(s, 12, 16);
    *date = range(s, 4, 6) + range(s, 1, 3) + range(s, 9, 10);
  } else {
    layout = false;
  }
  std::replace(time->begin(), time->end(), ' ', '0');
  std::replace(date->begin(), date->end(), ' ', '0');
  return layout && date->size() == 8 && time->size() == 5;
}

}  // namespace msgfmt
