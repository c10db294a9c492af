#include "app/program.h"

#include <string_view>
#include <vector>

#include "app/control_file.h"
#include "app/news_poster.h"
#include "app/report.h"
#include "app/subscription_tracker.h"
#include "files/current_time.h"
#include "files/random.h"
#include "platform/console.h"
#include "support/strings.h"

namespace app {

namespace {

RunMode g_mode = RunMode::kNone;
std::string g_controlFileName = "NEWS.Ctl";

void seedRandom() {
  platform::LocalTime t = files::localTime();
  uint32_t seed = ((static_cast<uint32_t>(t.hour) * 60 + static_cast<uint32_t>(t.minute)) * 60 +
                   static_cast<uint32_t>(t.second)) *
                      100 +
                  static_cast<uint32_t>(t.hundredths);
  files::seedRandom(seed);
}

void prepareScreen() {
  platform::Console& console = platform::Console::instance();
  console.resetWindow();
  console.setColor(kColorNormal);
  console.clearScreen();
}

void showBanner() {
  reportLine(programTitle() + " " + programVersion(), kColorEmphasis);
  reportLine(cp866("Постит новости подписчикам, принимает подписки на новости"), kColorExplain);
  platform::Console::instance().setColor(kColorNormal);
}

// One row of the usage text: the name in green, the explanation in cyan.
void usageRow(const char* name, const std::string& explanation, bool emptyLineAfter) {
  reportPart(name, kColorProgress);
  reportLine(" - " + explanation, kColorExplain);
  if (emptyLineAfter) reportLine("", 0);
}

[[noreturn]] void showUsage(std::string_view programPath) {
  reportLine(cp866("Использование:"), 0);
  reportLine(std::string(programPath) + cp866(" /ПАРАМЕТР [-C]"), kColorProgress);
  reportLine("", 0);
  reportLine(cp866("ПАРАМЕТР:"), kColorHeading);
  usageRow("TRACK  ", cp866("Поиск сообщений к ") + programTitle() + "'" + cp866("у"), false);
  usageRow("NEWS   ", cp866("Постинг новостей"), false);
  usageRow("VERSION", cp866("Вывести версию программы"), true);
  reportLine(cp866("Это нужно, если Вы используете QUILLMERE'а для разных новостей:"),
             kColorHeading);
  usageRow("-C     ", cp866("Имя и путь к альтернативному файлу конфигурации"), true);
  reportLine(cp866("Пример:"), kColorHeading);
  reportLine("QUILLW32.EXE /TRACK -CD:\\Net_Soft\\Mail\\News\\Corvanet.Ctl", kColorProgress);
  platform::Console::instance().setColor(kColorNormal);
  reportLine("", 0);
  terminateRun(1);
}

[[noreturn]] void showVersion() {
  reportLine(cp866("Текущая версия программы: ") + programTitle() + programVersion(),
             kColorProgress);
  terminateRun(1);
}

// Expects upper-case input and compares whole strings; no argument arrives as "" and gives kNone,
// which leads to the usage text.
RunMode modeOf(const std::string& modeArgument) {
  if (modeArgument == "/NEWS") return RunMode::kNews;
  if (modeArgument == "/TRACK") return RunMode::kTrack;
  if (modeArgument == "/VERSION") return RunMode::kVersion;
  return RunMode::kNone;
}

}  // namespace

// Built on the first call and shared afterwards; "[lNX] QUILLMERE" has 15 characters, within the
// cap of 20.
const std::string& programTitle() {
  static const std::string title = support::capString(std::string(kPlatformTag) + " QUILLMERE", 20);
  return title;
}

const std::string& programVersion() {
  static const std::string version = kProgramVersion;
  return version;
}

RunMode runMode() { return g_mode; }
void setRunMode(RunMode mode) { g_mode = mode; }

const std::string& controlFileName() { return g_controlFileName; }
void setControlFileName(const std::string& name) { g_controlFileName = support::capString(name); }

void runProgram(std::string_view programName, const std::vector<std::string>& arguments) {
  seedRandom();
  programTitle();
  // --cp866 may stand anywhere; the mode and -C keep their places among
  // the other arguments.
  std::vector<std::string_view> args;
  for (const std::string& a : arguments) {
    if (support::upperCase(a) == "--CP866") {
      platform::Console::instance().useCp866();
    } else {
      args.push_back(a);
    }
  }
  prepareScreen();
  const std::string modeArgument =
      support::capString(support::upperCase(args.size() > 0 ? args[0] : ""), 8);
  const std::string second = support::upperCase(args.size() > 1 ? args[1] : "");
  showBanner();
  setRunMode(modeOf(modeArgument));
  if (runMode() == RunMode::kNone) showUsage(programName);
  // The whole name counts: a real path is longer than a DOS 8.3 name, and a
  // cut one would name another file.
  if (!second.empty()) setControlFileName(second.size() > 2 ? second.substr(2) : std::string());
  readControlFile();
  switch (runMode()) {
    case RunMode::kNews: postNews(); break;
    case RunMode::kTrack: trackRequests(); break;
    case RunMode::kVersion: showVersion();
    case RunMode::kNone: break;
  }
  terminateRun(0);
}

}  // namespace app
