#include "app/control_file.h"

#include <cstdio>

#include "app/activity_log.h"
#include "app/area_tags.h"
#include "app/program.h"
#include "app/report.h"
#include "app/run_lock.h"
#include "files/shared_file.h"
#include "files/text_file.h"
#include "formats/area_factory.h"
#include "support/strings.h"

namespace app {

namespace {

constexpr std::size_t kMaxControlLines = 200;
constexpr std::size_t kMaxLineLength = 255;
constexpr std::size_t kAliasCapacity = 15;
constexpr std::size_t kRobotCapacity = 25;
constexpr std::size_t kYesNoCapacity = 3;
constexpr std::size_t kFlagCapacity = 120;
constexpr std::size_t kOriginCapacity = 59;
// " * Origin: ", " (" and ")" around the text and the address.
constexpr std::size_t kOriginLineFixedParts = 14;
constexpr std::size_t kOriginLineWidth = 79;

ControlSettings g_settings;
std::array<support::NetAddress, 10> g_addresses{};

// Lines that the reader passes over, judged before any trimming: an
// indented comment is kept (and trimmed to an empty line later).
bool skipped(const std::string& line) {
  return line.empty() || line[0] == ';' || line[0] == '-' || line.rfind("//", 0) == 0;
}

std::string cleanLine(std::string line) {
  std::size_t semicolon = line.find(';');
  if (semicolon != std::string::npos) line.erase(semicolon);
  if (line.rfind("//", 0) == 0) line.clear();
  return support::trimLeft(support::trimRight(line, ' '), ' ');
}

[[noreturn]] void failCheck(const std::string& firstMessage, const std::string* secondMessage) {
  reportLine(firstMessage, kColorError);
  if (secondMessage) reportLine(*secondMessage, kColorError);
  reportLine(cp866("Проверьте файл конфигурации ") + controlFileName() + "!", kColorError);
  terminateRun(1);
}

bool endsWithSeparator(const std::string& value) {
  return !value.empty() && (value.back() == '\\' || value.back() == '/');
}

std::string checkDirectory(std::string value, std::string_view keyword) {
  // Only the separator goes: "x/" names the directory x. A lone separator
  // leaves nothing, and an empty value never stands for the root or the
  // current directory: the modes would read, post and delete files there.
  if (endsWithSeparator(value)) value.pop_back();
  if (value.empty() || !files::dirExists(value)) reportBadDirectory(keyword);
  return value;
}

std::string checkYesNo(const std::string& value, const std::string& keywordAsWritten) {
  std::string upper = support::upperCase(value);
  if (upper == "YES" || upper == "NO") return upper;
  std::string second = cp866("У вас написано: \"") + value + "\".";
  failCheck(cp866("Неправильно указан параметр ") + keywordAsWritten +
                cp866(", в нем должно быть или Yes, или No!"),
            &second);
}

uint16_t number(std::string_view part) {
  uint16_t value = 0;
  support::strToWord(part, &value);
  return value;
}

// Everything from `cut` on goes, and also anything from a ";" or a NUL
// before it; trailing blanks go last.
void shortenAt(std::string* text, std::size_t cut) {
  text->erase(cut);
  std::size_t stop = text->find_first_of(std::string_view(";\0", 2));
  if (stop != std::string::npos) text->erase(stop);
  *text = support::trimRight(*text, ' ');
}

void readAddresses(const std::vector<std::string>& lines) {
  for (int n = 1; n <= 10; ++n) {
    char keyword[16];
    std::snprintf(keyword, sizeof keyword, "Address%02d", n);
    std::string value = findKeyword(lines, keyword, KeywordKind::kText);
    if (value.empty()) continue;
    support::NetAddress a = parseAddressText(value);
    if (a.zone == 0 || a.net == 0) {
      reportLine(cp866("Параметр Address не задан или задан неправильно!"), kColorError);
      terminateRun(1);
    }
    g_addresses[n - 1] = a;
  }
}

// A number keyword (0..65535, decimal or $hex), `fallback` when absent; a
// value that is no such number stops the run with `complaint`.
uint16_t numberKeyword(const std::vector<std::string>& lines, std::string_view keyword,
                       uint16_t fallback, const char* complaint) {
  std::string value = findKeyword(lines, keyword, KeywordKind::kText);
  if (value.empty()) return fallback;
  uint16_t number = 0;
  if (support::strToWord(value, &number) != 0) {
    std::string second = cp866("У вас написано: \"") + value + "\".";
    failCheck(cp866(complaint), &second);
  }
  return number;
}

// The scrambling key of the subscriber file was a constant; a setting lets
// each installation choose its own (files are read with the key they were
// written with).
void readUserListKey(const std::vector<std::string>& lines) {
  g_settings.userListKey = numberKeyword(
      lines, "UserListKey", kDefaultUserListKey,
      "Неправильно указан параметр UserListKey, в нем должно быть число от 0 до 65535 или от $0 "
      "до $FFFF!");
}

// The origin line ends with the own address chosen for each message, which
// may be any given entry, or entry 1 (0:0/0 when absent) as the fallback:
// the cut must fit the longest of them.
std::string longestOwnAddressText() {
  std::string longest = support::formatNetAddress(g_addresses[0]);
  for (const support::NetAddress& a : g_addresses) {
    if (a.zone == 0) continue;
    std::string text = support::formatNetAddress(a);
    if (text.size() > longest.size()) longest = text;
  }
  return longest;
}

// How long a run waits for another run of the same station (app/run_lock.h).
void readLockWait(const std::vector<std::string>& lines) {
  g_settings.lockWaitSeconds = numberKeyword(
      lines, "LockWait", kDefaultLockWaitSeconds,
      "Неправильно указан параметр LockWait, в нем должно быть число секунд от 0 до 65535!");
}

}  // namespace

ControlSettings& settings() { return g_settings; }
std::array<support::NetAddress, 10>& ownAddresses() { return g_addresses; }

const std::string& defaultOriginSlogan() {
  static const std::string slogan = cp866("Новости по подписке через нетмейл: пишите нам!");
  return slogan;
}

std::string netmailAreaId() {
  const ControlSettings& s = settings();
  return s.netMailArea.empty() ? "F" + s.netMail : s.netMailArea;
}

const std::string& netmailAreaName() {
  const ControlSettings& s = settings();
  return s.netMailArea.empty() ? s.netMail : s.netMailArea;
}

bool readControlLines(std::string_view path, std::vector<std::string>* lines) {
  lines->clear();
  files::TextReader reader;
  if (!reader.open(path)) return false;
  std::string line;
  while (lines->size() < kMaxControlLines && reader.readLine(&line)) {
    line = support::capString(line, kMaxLineLength);
    // The last line of the file is kept even when it is one to pass over.
    std::string next;
    while (skipped(line) && reader.readLine(&next)) line = support::capString(next, kMaxLineLength);
    lines->push_back(cleanLine(std::move(line)));
  }
  // Half a control file is not a control file: the keywords after a read
  // error would count as absent.
  bool broken = reader.failed();
  reader.close();
  return !broken;
}

std::string findKeyword(const std::vector<std::string>& lines, std::string_view keyword,
                        KeywordKind kind) {
  const std::string wanted = support::upperCase(keyword);
  for (const std::string& line : lines) {
    std::size_t blank = line.find(' ');
    std::string firstWord = line.substr(0, blank);
    if (support::upperCase(firstWord) != wanted) continue;
    // Exactly one character separates keyword and value: a second blank
    // belongs to the value.
    std::string value = blank == std::string::npos ? std::string() : line.substr(blank + 1);
    if (value.empty()) return value;
    switch (kind) {
      case KeywordKind::kText: return value;
      case KeywordKind::kDirectory: return checkDirectory(std::move(value), keyword);
      case KeywordKind::kYesNo: return checkYesNo(value, firstWord);
    }
  }
  return std::string();
}

std::string fitOrigin(std::string_view origin, std::string_view longestAddress) {
  std::string fitted = support::capString(origin, kOriginCapacity);
  while (!fitted.empty() &&
         kOriginLineFixedParts + fitted.size() + longestAddress.size() > kOriginLineWidth) {
    fitted.pop_back();
  }
  return fitted;
}

// A NetMailArea must name an area of a format built here that exists and
// opens; nothing is created or changed by the look.
void checkNetmailArea(const std::string& areaId) {
  msgarea::AreaPtr area;
  const char* complaint = nullptr;
  if (!msgarea::createArea(area, areaId)) {
    complaint = "Неправильно указан параметр NetMailArea, такой нетмейл-области быть не может!";
  } else if (!area->baseExists() || area->openBase() != 0) {
    complaint = "Не могу открыть нетмейл-область, указанную в параметре NetMailArea!";
  }
  msgarea::disposeArea(area);
  if (complaint != nullptr) failCheck(cp866(complaint), nullptr);
}

// A NetMailArea may name an area of the node's configuration by its tag;
// the robot then writes where the tosser reads.
std::string netmailAreaByTag(const std::string& word) {
  std::string areaId, why;
  const std::string_view wrong = "Неправильно указан параметр NetMailArea: ";
  if (!resolveAreaWord(word, &areaId, &why)) {
    const fidoconfig::AreaEntry* area = fidoconfig::findArea(nodeConfig(), word);
    failCheck(cp866(wrong) + cp866("область ") + area->tag + cp866(" транзитная, у неё нет базы!"),
              nullptr);
  }
  if (!unknownTagText(word).empty()) {
    failCheck(cp866(wrong) + cp866("нет области с тегом ") + word + cp866(" в ") +
                  nodeConfig().path + "!",
              nullptr);
  }
  return areaId;
}

void reportBadDirectory(std::string_view keyword) {
  std::string first =
      cp866("Не могу войти в директорию, указанную в параметре ") + std::string(keyword) + "!";
  failCheck(first, nullptr);
}

support::NetAddress parseAddressText(std::string_view input, std::string* domain) {
  std::string text(input);
  support::NetAddress a;
  std::size_t colon = text.find(':');
  std::size_t slash = text.find('/');
  if (colon != std::string::npos) a.zone = number(std::string_view(text).substr(0, colon));
  if (slash != std::string::npos) {
    std::size_t from = colon == std::string::npos ? 0 : colon + 1;
    if (slash >= from) a.net = number(std::string_view(text).substr(from, slash - from));
  }
  std::size_t at = text.find('@');
  if (domain) domain->clear();
  if (at != std::string::npos) {
    if (domain) *domain = text.substr(at + 1);
    shortenAt(&text, at);
  }
  std::size_t dot = text.find('.');
  if (dot != std::string::npos) {
    a.point = number(std::string_view(text).substr(dot + 1));
    shortenAt(&text, dot);
  }
  slash = text.find('/');
  a.node = number(slash == std::string::npos ? std::string_view(text)
                                             : std::string_view(text).substr(slash + 1));
  return a;
}

bool parseWholeAddress(std::string_view text, support::NetAddress* out) {
  const std::size_t colon = text.find(':');
  const std::size_t slash = text.find('/');
  if (colon == std::string_view::npos || slash == std::string_view::npos || slash < colon) {
    return false;
  }
  std::size_t dot = text.find('.', slash);
  std::string_view parts[4] = {
      text.substr(0, colon), text.substr(colon + 1, slash - colon - 1),
      text.substr(slash + 1,
                  dot == std::string_view::npos ? std::string_view::npos : dot - slash - 1),
      dot == std::string_view::npos ? "0" : text.substr(dot + 1)};
  uint16_t values[4] = {};
  for (int i = 0; i < 4; ++i) {
    if (parts[i].empty() || support::strToWord(parts[i], &values[i]) != 0) return false;
  }
  if (values[0] == 0 || values[1] == 0) return false;
  *out = support::NetAddress{values[0], values[1], values[2], values[3]};
  return true;
}

void readControlFile() {
  std::vector<std::string> lines;
  if (!readControlLines(controlFileName(), &lines)) {
    reportLine(cp866("Ошибка при открытии файла конфигурации!"), kColorError);
    terminateRun(1);
  }
  ControlSettings& s = g_settings;
  // Path values are kept whole: a cut path names another file.
  s.news = support::capString(findKeyword(lines, "News", KeywordKind::kDirectory));
  s.userList = support::capString(findKeyword(lines, "UserList", KeywordKind::kText));
  s.helpAlias =
      support::capString(findKeyword(lines, "HelpAlias", KeywordKind::kText), kAliasCapacity);
  s.removeAlias =
      support::capString(findKeyword(lines, "RemoveAlias", KeywordKind::kText), kAliasCapacity);
  s.newsAlias =
      support::capString(findKeyword(lines, "NewsAlias", KeywordKind::kText), kAliasCapacity);
  s.helpFile = support::capString(findKeyword(lines, "HelpFile", KeywordKind::kText));
  s.removeFile = support::capString(findKeyword(lines, "RemoveFile", KeywordKind::kText));
  s.newsFile = support::capString(findKeyword(lines, "NewsFile", KeywordKind::kText));
  s.netMail = support::capString(findKeyword(lines, "NetMail", KeywordKind::kDirectory));
  s.netMailArea = support::capString(findKeyword(lines, "NetMailArea", KeywordKind::kText));
  if (!s.netMailArea.empty()) {
    s.netMailArea = netmailAreaByTag(s.netMailArea);
    checkNetmailArea(s.netMailArea);
  }
  s.robot = support::capString(findKeyword(lines, "Robot", KeywordKind::kText), kRobotCapacity);
  s.deleteMsg =
      support::capString(findKeyword(lines, "DeleteMsg", KeywordKind::kYesNo), kYesNoCapacity);
  s.deleteNews =
      support::capString(findKeyword(lines, "DeleteNews", KeywordKind::kYesNo), kYesNoCapacity);
  s.oldNews = support::capString(findKeyword(lines, "OldNews", KeywordKind::kDirectory));
  readAddresses(lines);
  s.flag = support::capString(findKeyword(lines, "Flag", KeywordKind::kText), kFlagCapacity);
  s.origin = fitOrigin(findKeyword(lines, "Origin", KeywordKind::kText), longestOwnAddressText());
  if (s.origin.empty()) s.origin = defaultOriginSlogan();
  readUserListKey(lines);
  readLockWait(lines);
  s.log = support::capString(findKeyword(lines, "Log", KeywordKind::kText));
  if (!s.log.empty()) openActivityLog(s.log);
}

}  // namespace app
