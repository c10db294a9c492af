#include "app/news_poster.h"

#include <string>

#include "app/control_file.h"
#include "app/netmail_composer.h"
#include "app/report.h"
#include "app/subscriber_list.h"
#include "files/shared_file.h"
#include "files/text_file.h"
#include "files/whole_file.h"
#include "platform/env.h"

namespace app {
namespace {

constexpr uint8_t kNewsFileAttributes =
    platform::kAttrReadOnly | platform::kAttrHidden | platform::kAttrSystem | platform::kAttrArchive;

[[noreturn]] void stop(const std::string& message) {
  reportLine(message, kColorError);
  terminateRun(1);
}

}  // namespace

bool moveNewsFile(std::string_view source, std::string_view target) {
  // Moving a file onto itself would end in deleting it.
  if (files::resolvePath(source) == files::resolvePath(target)) return true;
  std::string bytes;
  if (files::readWholeFile(source, &bytes) != 0) return false;
  // The archive copy is whole on disk before the source goes, so a stop at
  // any moment leaves the news in one place or both, never in neither.
  if (files::replaceFileAtomically(target, bytes) != 0) return false;
  return files::deleteFile(source, /*force=*/true) == 0;
}

void postNews() {
  const ControlSettings& s = settings();
  reportLine(cp866("Происходит операция постинга новостей.."), kColorProgress);
  // Without these directories the search and the move would work on the
  // root of the file system.
  if (s.news.empty()) reportBadDirectory("News");
  if (s.deleteNews == "NO" && s.oldNews.empty()) reportBadDirectory("OldNews");

  SubscriberList list(s.userListKey);
  switch (list.read(s.userList)) {
    case SubscriberList::ReadResult::kOk:
      break;
    case SubscriberList::ReadResult::kMissing:
      reportLine(cp866("Файл со списком подписчиков не сущействует!"), kColorError);
      terminateRun(0);
    case SubscriberList::ReadResult::kUnreadable:
      // Not the same as no list: posting to part of it would be silent loss.
      stop(bracketed("Не могу прочитать файл со списком подписчиков ", s.userList, "!"));
  }
  reportListFull(list);

  files::DirectorySearch search;
  if (!search.findFirst(s.news + "\\*.*", kNewsFileAttributes)) {
    reportLine(cp866("Новостей нет!"), kColorError);
    terminateRun(1);
  }
  do {
    const std::string fileName = search.entry().name;
    const std::string path = s.news + "\\" + fileName;
    // Read once: every subscriber gets the same text, even when the file
    // is changed while the postings go out.
    std::vector<std::string> text;
    const bool readable = files::readTextLines(path, &text);
    for (int i = 0; i < kSubscriberRows; ++i) {
      const std::string& row = list.row(i);
      if (row.empty()) break;
      std::string name, addressText;
      if (!decodeSubscriberEntry(row, list.key(), &name, &addressText)) continue;
      setRecipientName(name);
      ComposeFailure failure = ComposeFailure::kNone;
      if (!readable) {
        failure = ComposeFailure::kTextUnreadable;
      } else if (composeNetmail(text, parseAddressText(addressText), &failure)) {
        continue;
      }
      // The file stays where it is, so that the next run posts it again.
      switch (failure) {
        case ComposeFailure::kTextUnreadable:
          stop(bracketed("Не могу прочитать файл новостей ", path, ", рассылка прервана!"));
        case ComposeFailure::kAreaUnopenable:
          stop(bracketed("Не могу открыть нетмейл-область ", s.netMail, ", рассылка прервана!"));
        default:
          stop(bracketed("Не могу записать сообщение в нетмейл-область ", s.netMail,
                         ", рассылка прервана!"));
      }
    }
    if (s.deleteNews == "YES") {
      if (files::deleteFile(path, true) != 0) {
        stop(bracketed("Не могу удалить файл новостей ", path, "!"));
      }
    } else if (s.deleteNews == "NO") {
      const std::string target = s.oldNews + "\\" + fileName;
      if (!moveNewsFile(path, target)) {
        stop(bracketed("Не могу перенести файл новостей ", path, " в ") + "[" + target + "]!");
      }
    }
  } while (search.findNext());
  search.endSearch();
  reportLine(cp866("Новости запощены!"), kColorProgress);
}

}  // namespace app
