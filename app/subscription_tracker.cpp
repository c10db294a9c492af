#include "app/subscription_tracker.h"

#include <set>
#include <string>
#include <vector>

#include "app/control_file.h"
#include "app/netmail_composer.h"
#include "app/report.h"
#include "app/run_lock.h"
#include "app/station_files.h"
#include "app/subscriber_list.h"
#include "files/shared_file.h"
#include "files/temp_file.h"
#include "files/whole_file.h"
#include "formats/area_factory.h"
#include "platform/console.h"
#include "support/net_address.h"
#include "support/strings.h"

namespace app {
namespace {

constexpr int kWindowTop = 10;
constexpr int kWindowBottom = 22;
constexpr int kCounterColumn = 21;
constexpr int kTagColumn = 62;
constexpr uint16_t kKludgeLineLength = 80;

// The prompt, the counter and the request window of a terminal; on any other
// output the prompt is one plain line (with the number of messages to scan)
// and every request one plain line.
class TrackScreen {
 public:
  TrackScreen() : console_(platform::Console::instance()), terminal_(console_.isTerminal()) {}

  void showPrompt(int32_t count) {
    console_.setColor(kColorHeading);
    console_.write(cp866("Сканирую сообщение: "));
    if (terminal_) {
      promptRow_ = console_.cursorRow();
      console_.setWindow(kWindowTop, kWindowBottom);
      return;
    }
    if (count > 0) {
      console_.setColor(kColorEmphasis);
      console_.write(counterText(count));
    }
    console_.newLine();
  }

  void showCounter(int32_t n) {
    if (!terminal_) return;
    console_.gotoRow(promptRow_);
    console_.gotoColumn(kCounterColumn);
    console_.setColor(kColorEmphasis);
    console_.write(counterText(n));
    console_.flush();
  }

  // Puts the cursor on the next row of the window, scrolling it when full.
  void nextRow() {
    if (!terminal_) return;
    if (lastRow_ == 0) {
      console_.gotoRow(kWindowTop);
    } else {
      console_.gotoRow(lastRow_);
      console_.newLine();
    }
  }
  void toTagColumn() { console_.gotoColumn(kTagColumn); }
  // The current row holds an unfinished request line.
  void rowDone() {
    if (terminal_) {
      lastRow_ = console_.cursorRow();
    } else {
      console_.newLine();
    }
  }
  // A whole line (reportLine) went into the window: it stands one row above
  // the cursor, also when the window scrolled.
  void lineDone() {
    if (terminal_) lastRow_ = console_.cursorRow() - 1;
  }

  void finish() {
    if (!terminal_) return;
    console_.resetWindow();
    console_.gotoRow(kWindowBottom + 1);
  }

 private:
  static std::string counterText(int32_t n) {
    return support::padLeft(support::intToStr(n), '0', 5);
  }

  platform::Console& console_;
  bool terminal_;
  int promptRow_ = 1;
  int lastRow_ = 0;
};

struct Tag {
  const char* text;
  uint8_t color;
};

// One thing a request leads to: a reply text, a result tag, a table change.
struct Action {
  const std::string* replyFile = nullptr;
  const Tag* tag = nullptr;
  enum { kNone, kAdd, kRemove } change = kNone;
};

const Tag kTagHelp{" [H] помощь", kColorHeading};
const Tag kTagSubscribed{" [N] подписан", kColorExplain};
const Tag kTagDuplicate{" [N] дублирование", kColorError};
const Tag kTagRemoved{" [R] отписан", kColorExplain};
const Tag kTagNotSubscribed{" [R] не подписан", kColorError};

// What the MSGID line among the kludge lines at the start of the text
// says (address and serial), or empty when they hold none.
std::string requestMsgId(msgarea::MessageArea& area) {
  constexpr std::string_view kPrefix = "\x01MSGID: ";
  for (auto lines = area.readLines(kKludgeLineLength); !lines.empty();
       lines = area.readLines(kKludgeLineLength)) {
    for (std::string_view line : lines) {
      std::size_t at = line.find(kPrefix);
      if (at != std::string_view::npos) {
        std::string_view text = line.substr(at + kPrefix.size());
        while (!text.empty() && (text.back() == ' ' || text.back() == '\r')) text.remove_suffix(1);
        return std::string(text);
      }
      if (line.empty() || line[0] != '\x01') return std::string();
    }
  }
  return std::string();
}

// The address a MSGID gives, or false when there is none or it is no whole
// address of sound numbers (it would become a subscriber 0:0/0 or the like).
bool msgIdAddress(std::string_view text, support::NetAddress* out) {
  if (text.empty()) return false;
  text = text.substr(0, text.find(' '));
  text = text.substr(0, text.find('@'));
  while (!text.empty() && (text.back() < '0' || text.back() > '9')) text.remove_suffix(1);
  return parseWholeAddress(text, out);
}

// Whether a MSGID address may stand for the sender. The header's net and
// node come with the message; a MSGID line is only the sender's word, so it
// may add the point and, where the header could not know it (zone 1 is what
// a message without INTL gets), the zone, but never name another node.
bool msgIdAgrees(const support::NetAddress& header, const support::NetAddress& msgId) {
  if (msgId.net != header.net || msgId.node != header.node) return false;
  return msgId.zone == header.zone || header.zone == 1;
}

std::string requestLine(const std::string& name, const support::NetAddress& a) {
  std::string line = name;
  if (line.size() < 30) line = support::padRight(line, ' ', 30);
  line += support::formatNetAddress4D(a);
  if (line.size() < 53) line = support::padRight(line, ' ', 53);
  return line;
}

class Tracker {
 public:
  Tracker() : s_(settings()), list_(s_.userListKey) {}

  void run() {
    takeRunLock();
    restoreMsgIdSerial(stationFile(kMsgIdSuffix));
    files::removeStaleTempFiles(files::directoryOf(s_.userList), kTempSuffix, kStaleTempSeconds);
    readList();
    reportLine(cp866("Происходит операция поиска сообщений к ") + s_.robot + cp866("'ю/у.."),
               kColorProgress);
    reportListFull(list_);
    if (!msgarea::openArea(area_, netmailAreaId())) {
      reportLine(bracketed("Не могу открыть нетмейл-область ", netmailAreaName(), "!"),
                 kColorError);
      terminateRun(1);
    }
    area_->setAreaKind(msgarea::kAreaNetmail);
    int32_t count = area_->getMsgCount();
    area_->seekFrom(1);
    screen_.showPrompt(count);
    for (int32_t n = 1; n <= count; ++n) {
      if (n > 1) area_->seekNext();
      screen_.showCounter(n);
      handleMessage();
    }
    if (!msgarea::closeArea(area_)) {
      reportLine(bracketed("Не могу записать отметку о получении в нетмейл-область ",
                           netmailAreaName(), "!"),
                 kColorError);
      leftUnanswered_ = true;
    }
    writeList();
    screen_.finish();
    // The run goes on past a request it cannot answer, so that the others
    // are served; cron still has to hear that one is waiting.
    if (leftUnanswered_) terminateRun(1);
  }

 private:
  void readList() {
    switch (list_.read(s_.userList)) {
      case SubscriberList::ReadResult::kOk: return;
      case SubscriberList::ReadResult::kMissing:
        if (files::replaceFileAtomically(s_.userList, "", kTempSuffix) == 0) return;
        reportLine(bracketed("Не могу создать файл со списком подписчиков ", s_.userList, "!"),
                   kColorError);
        terminateRun(1);
      case SubscriberList::ReadResult::kUnreadable:
        reportLine(bracketed("Не могу прочитать файл со списком подписчиков ", s_.userList, "!"),
                   kColorError);
        terminateRun(1);
      case SubscriberList::ReadResult::kNotAFile:
        reportLine(bracketed("Не могу прочитать файл со списком подписчиков ", s_.userList,
                             ": это не обычный файл, работа прервана!"),
                   kColorError);
        terminateRun(1);
    }
  }

  // The list as the run leaves it, written once more at its end.
  void writeList() {
    if (!list_.write(s_.userList)) listUnwritable();
  }

  [[noreturn]] void listUnwritable() {
    stop(bracketed("Не могу записать файл со списком подписчиков ", s_.userList,
                   ", работа прервана!"));
  }

  // Ends the run with exit 1. Every request marked so far has its change
  // in the list on disk; the others wait for the next run.
  [[noreturn]] void stop(const std::string& why) {
    screen_.nextRow();
    reportLine(why, kColorError);
    msgarea::closeArea(area_);
    terminateRun(1);
  }

  // The request waits for the next run, unanswered and unmarked, or
  // answered with its mark lost (the next run answers it again). Cron has
  // to hear (exit 1), and the same requester's later requests of this run
  // wait too, so that they take effect after it.
  void leaveRequest(const std::string& why, const std::string& addressText) {
    explain(why);
    leftRequesters_.insert(addressText);
    leftUnanswered_ = true;
  }

  // The request's line with no result tag.
  void showUntagged(const std::string& name, const support::NetAddress& address) {
    screen_.nextRow();
    reportPart(requestLine(name, address), kColorProgress);
    reportLine("", kColorLogOnly);
    screen_.rowDone();
  }

  // Why a request got no answer, in colour 12 below its line.
  void explain(const std::string& why) {
    screen_.nextRow();
    reportLine(why, kColorError);
    screen_.lineDone();
    platform::Console::instance().setColor(kColorProgress);
  }

  void handleMessage() {
    msgarea::MessageArea& area = *area_;
    area.readHeader();
    area.rewindText();
    // A format that walks by record (Ezycom) still shows the requests that
    // DeleteMsg Yes deleted: answered, they would be answered on every run.
    if (area.isDeleted() || area.isLocal() || area.isReceived()) return;
    if (support::upperCase(area.getToName()) != support::upperCase(s_.robot)) return;

    support::NetAddress header;
    area.getOrigAddress(header);
    support::NetAddress address = header;
    support::NetAddress msgId;
    bool refused = false;
    // The replies name it in their REPLY line, so that readers thread them.
    const std::string requestId = requestMsgId(area);
    if (header.zone == 0 || header.net == 0 || header.node == 0 || header.point == 0 ||
        header.zone == 1) {
      if (msgIdAddress(requestId, &msgId)) {
        if (msgIdAgrees(header, msgId)) {
          address = msgId;
        } else {
          refused = true;
        }
      }
    }
    const std::string subject = support::upperCase(area.getSubject());
    const std::string name = area.getFromName();
    const std::string addressText = support::formatNetAddress(address);
    // No source gave a sender's address (a message of echomail type that
    // another program left in the netmail area has none): a reply would
    // go to 0:0/0, and a subscriber there would get every news posting.
    // The zone alone names no one: a *.MSG area gives zone 1 to a message
    // without INTL, so such a message reads as 1:0/0. No later run can do
    // better, so the run does not fail for it.
    if (address.net == 0 && address.node == 0) {
      showUntagged(name, address);
      explain(cp866("  Нет адреса отправителя: запрос оставлен без ответа!"));
      return;
    }
    // A requester's requests take effect in the order they were written: a
    // later one answered now, with an earlier one left for the next run,
    // would let a SUBSCRIBE land after the UNSUBSCRIBE that followed it.
    if (leftRequesters_.count(addressText)) {
      showUntagged(name, address);
      leaveRequest(cp866("Прежний запрос с этого адреса оставлен без ответа, этот тоже оставлен "
                         "до следующего запуска!"),
                   addressText);
      return;
    }

    const bool help = subject == support::upperCase(s_.helpAlias);
    const bool subscribe = !help && subject == support::upperCase(s_.newsAlias);
    const bool unsubscribe = !help && subject == support::upperCase(s_.removeAlias);
    const int row = (subscribe || unsubscribe) ? list_.find(addressText) : -1;

    std::vector<Action> actions;
    if (help) {
      actions.push_back({&s_.helpFile, &kTagHelp, Action::kNone});
    } else if (!subscribe && !unsubscribe) {
      actions.push_back({&s_.helpFile, nullptr, Action::kNone});
    }
    if (subscribe) {
      if (row >= 0) {
        actions.push_back({nullptr, &kTagDuplicate, Action::kNone});
      } else if (!list_.full()) {
        actions.push_back({&s_.newsFile, &kTagSubscribed, Action::kAdd});
      }
    }
    if (unsubscribe) {
      // With equal subscribe and unsubscribe words the subscribe branch has
      // taken the match; the unsubscribe branch finds nothing to remove.
      if (row >= 0 && !subscribe) {
        actions.push_back({&s_.removeFile, &kTagRemoved, Action::kRemove});
      } else {
        actions.push_back({&s_.helpFile, &kTagNotSubscribed, Action::kNone});
      }
    }

    // A request that changes the list goes in four steps. What a stop
    // before each leaves:
    //  1. The change made in the table and the whole new list written
    //     aside and synced. Before it is complete: the old list, no reply,
    //     the request unmarked (and at most a file aside, which a later run
    //     removes as stale); the next run answers the request as new.
    //  2. The replies stored. Before: the same, with the new list complete
    //     aside (a full disk, which fails the list, has failed it by now and
    //     stopped the run, so that no confirmation goes out for a change the
    //     list would lack, to be confirmed again by every run).
    //  3. The list renamed into place. Before: the reply is out, the old
    //     list in force, the request unmarked; the next run answers it
    //     again, the one reply a stop can send twice.
    //  4. The request marked or deleted. Before: the change is in force,
    //     the request unmarked; the next run finds it done (a subscriber is
    //     a duplicate, and no confirmation goes out).
    // A reply that cannot be stored drops the list aside and takes the
    // change back: the request waits for the next run, changing nothing.
    int changedRow = -1;
    std::string rowBefore;
    for (const Action& a : actions) {
      if (a.change == Action::kAdd) list_.add(name, addressText, &changedRow);
      if (a.change == Action::kRemove) {
        changedRow = row;
        rowBefore = list_.row(row);
        list_.remove(row);
      }
    }
    if (changedRow >= 0 && !list_.writeAside(s_.userList)) listUnwritable();
    ComposeFailure failure = ComposeFailure::kNone;
    const std::string* failedFile = nullptr;
    // Replies go into the area walked, and the walk takes up the request
    // again where it left it. Each format stores a new message after the
    // last one (a higher number, the next record or index entry), so the
    // walk, which visits the messages counted before it began, ends before
    // it would meet a reply; and a reply is Local, which the walk passes by.
    const int32_t request = area.getPosition();
    bool replying = false;
    for (const Action& a : actions) {
      if (!a.replyFile) continue;
      replying = true;
      if (!composeNetmail(area, *a.replyFile, name, address, requestId, &failure)) {
        failedFile = a.replyFile;
        break;
      }
    }
    if (replying) {
      area.setPosition(request);
      area.readHeader();
    }

    screen_.nextRow();
    reportPart(requestLine(name, address), kColorProgress);
    bool tagged = false;
    if (!failedFile) {
      for (const Action& a : actions) {
        if (!a.tag) continue;
        platform::Console::instance().setColor(a.tag->color);
        if (!tagged) screen_.toTagColumn();
        reportPart(cp866(a.tag->text), kColorContinue);
        tagged = true;
      }
    }
    if (!tagged) reportLine("", kColorLogOnly);  // ends the log line
    screen_.rowDone();
    if (refused) {
      screen_.nextRow();
      reportLine(cp866("  MSGID ") + support::formatNetAddress(msgId) +
                     cp866(" не совпадает с адресом отправителя: ответ на адрес из заголовка"),
                 kColorError);
      screen_.lineDone();
    }
    if (failedFile && changedRow >= 0) {
      list_.dropAside();
      list_.restoreRow(changedRow, rowBefore);
    }
    // A FIFO or a device in a reply text's place is no trouble of one
    // request: every later one that needs the text would meet it too.
    if (failure == ComposeFailure::kTextNotAFile) {
      stop(bracketed("Не могу прочитать файл ", *failedFile,
                     ": это не обычный файл, работа прервана!"));
    }
    if (failedFile) {
      leaveRequest(
          failure == ComposeFailure::kTextUnreadable
              ? bracketed("Не могу прочитать файл ", *failedFile, ", запрос оставлен без ответа!")
              : bracketed("Не могу записать ответ в нетмейл-область ", netmailAreaName(),
                          ", запрос оставлен без ответа!"),
          addressText);
      return;
    }

    if (changedRow >= 0 && !list_.commitAside(s_.userList)) listUnwritable();

    platform::Console::instance().setColor(kColorProgress);
    if (s_.deleteMsg == "YES") {
      area.deleteMessage();
      if (!area.isDeleted()) {
        leaveRequest(bracketed("Не могу удалить запрос из нетмейл-области ", netmailAreaName(),
                               ", следующий запуск ответит на него снова!"),
                     addressText);
      }
    } else if (s_.deleteMsg == "NO") {
      area.setReceived(true);
      area.rewriteHeader();  // formats that keep the header in memory write it now
      if (!receivedMarkOnDisk(area)) {
        leaveRequest(bracketed("Не могу записать отметку о получении в нетмейл-область ",
                               netmailAreaName(), ", следующий запуск ответит на запрос снова!"),
                     addressText);
      }
    }
  }

  // A mark kept only in the area's memory (the file could not be written
  // back, as when the tosser owns it) would let every run answer the
  // request again while reporting success. Reading the header back writes
  // the change out and shows what the file holds.
  static bool receivedMarkOnDisk(msgarea::MessageArea& area) {
    area.setPosition(area.getPosition());
    area.readHeader();
    return area.isReceived();
  }

  const ControlSettings& s_;
  SubscriberList list_;
  msgarea::AreaPtr area_;
  TrackScreen screen_;
  bool leftUnanswered_ = false;
  std::set<std::string> leftRequesters_;  // address texts
};

}  // namespace

void trackRequests() {
  Tracker tracker;
  tracker.run();
}

}  // namespace app
