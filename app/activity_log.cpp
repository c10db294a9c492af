#include "app/activity_log.h"

#include "app/report.h"
#include "files/current_time.h"
#include "files/text_file.h"
#include "support/dates.h"
#include "support/strings.h"

namespace app {

namespace {

ClockTexts g_clock;
files::TextWriter g_log;
std::string g_logPath;
bool g_open = false;

// A log that stops taking lines is a file that cannot be written: the run
// ends with a message rather than going on without its record.
[[noreturn]] void logWriteFailed() {
  g_open = false;
  g_log.close();
  reportLine(cp866("Ошибка записи в лог-файл [") + g_logPath + "]!", kColorError);
  terminateRun(1);
}

}  // namespace

const ClockTexts& updateClock() {
  platform::LocalTime t = files::localTime();
  g_clock.day = support::twoDigits(t.day);
  g_clock.month = support::twoDigits(t.month);
  g_clock.year = support::padLeft(support::intToStr(t.year), '0', 4);
  g_clock.hour = support::twoDigits(t.hour);
  g_clock.minute = support::twoDigits(t.minute);
  g_clock.second = support::twoDigits(t.second);
  return g_clock;
}

const ClockTexts& clockTexts() { return g_clock; }

void openActivityLog(std::string_view path) {
  g_logPath = std::string(path);
  if (!g_log.openAppend(path)) {
    g_open = false;
    reportLine(cp866("Не могу открыть лог-файл [") + g_logPath + "]!", kColorError);
    terminateRun(1);
  }
  g_open = true;
  const ClockTexts& c = updateClock();
  static const std::string opened = cp866(" Открыт лог-файл в ");
  std::string line = c.day + "/" + c.month + "/" + c.year.substr(2) + opened + c.hour + ":" +
                     c.minute + ":" + c.second;
  appendToLog(line, true);
}

bool activityLogOpen() { return g_open; }

void appendToLog(std::string_view text, bool endLine) {
  if (!g_open) return;
  bool ok = g_log.write(text);
  // Each finished line reaches the operating system at once, so that a run
  // that is killed still leaves its record up to that moment.
  if (ok && endLine) ok = g_log.write("\r\n") && g_log.flush();
  if (!ok) logWriteFailed();
}

bool closeActivityLog() {
  if (!g_open) return true;
  g_open = false;
  if (g_log.close()) return true;
  reportLine(cp866("Ошибка записи в лог-файл [") + g_logPath + "]!", kColorError);
  return false;
}

}  // namespace app
