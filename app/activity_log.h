// The activity log: an optional code page 866 text file, appended to by
// every run, one time-stamped line per console message.
#pragma once

#include <string>
#include <string_view>

namespace app {

struct ClockTexts {
  std::string day, month, year, hour, minute, second;  // two digits; year four
};

// Refreshes and returns the clock texts (time of the last refresh).
const ClockTexts& updateClock();
const ClockTexts& clockTexts();

// Opens (appends to, or creates) the log and writes its opening line; on
// failure shows the error and ends the run with exit code 1. A log that
// cannot be written later ends the run the same way.
void openActivityLog(std::string_view path);
bool activityLogOpen();
// Raw appends used by reportLine/reportPart; `endLine` ends the log line.
void appendToLog(std::string_view text, bool endLine);
// Closes the log; false (after showing why) when its last bytes could not
// be written.
bool closeActivityLog();

}  // namespace app
