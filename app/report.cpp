#include "app/report.h"

#include <cstdlib>
#include <string>

#include "app/activity_log.h"
#include "app/msgid_serial.h"
#include "platform/console.h"
#include "support/cp866.h"

namespace app {

namespace {

bool changesColor(uint8_t color) {
  return color != 0 && color != kColorContinue && color != kColorLogOnly;
}

// The log half of reportLine/reportPart. A continuation always finishes the
// log line it continues; the other entries finish it only for reportLine.
// Names and subjects come from netmail: a CR LF in a sender's name must not
// write a line of its own into the log, so control bytes are kept as "?",
// as on the console.
void logEntry(std::string_view raw, uint8_t color, bool wholeLine) {
  if (!activityLogOpen()) return;
  std::string safe(raw);
  for (char& c : safe) {
    if (static_cast<uint8_t>(c) < 0x20 && c != '\t') c = '?';
  }
  std::string_view text = safe;
  if (text.empty()) {
    appendToLog("", wholeLine);
  } else if (color == kColorContinue) {
    appendToLog(text, true);
  } else {
    const ClockTexts& c = clockTexts();
    std::string stamped = c.hour + ":" + c.minute + ":" + c.second + " ";
    stamped.append(text);
    appendToLog(stamped, wholeLine);
  }
}

void report(std::string_view text, uint8_t color, bool wholeLine) {
  updateClock();
  platform::Console& console = platform::Console::instance();
  if (changesColor(color)) console.setColor(color);
  logEntry(text, color, wholeLine);
  if (color == kColorLogOnly) return;
  if (wholeLine) {
    console.writeLine(text);
  } else {
    console.write(text);
  }
}

}  // namespace

void reportLine(std::string_view text, uint8_t color) { report(text, color, true); }

void reportPart(std::string_view text, uint8_t color) { report(text, color, false); }

void terminateRun(int code) {
  // Every end of a run that wrote messages, a stop too, leaves the last
  // serial for the next run.
  if (!saveMsgIdSerial()) {
    reportLine(bracketed("Не могу записать файл ", msgIdSerialPath(),
                         ": номера MSGID следующего запуска могут повториться!"),
               kColorError);
    code = 1;
  }
  if (activityLogOpen()) {
    reportLine("", kColorLogOnly);
    if (!closeActivityLog() && code == 0) code = 1;
  }
  platform::Console& console = platform::Console::instance();
  console.setColor(kColorNormal);
  console.newLine();
  console.flush();
  std::exit(code);
}

std::string cp866(std::string_view utf8) { return support::cp866FromUtf8(utf8); }

std::string bracketed(std::string_view utf8Before, std::string_view path,
                      std::string_view utf8After) {
  return cp866(utf8Before) + "[" + std::string(path) + "]" + cp866(utf8After);
}

}  // namespace app
