#include "app/news_poster.h"

#include <string>
#include <vector>

#include "app/control_file.h"
#include "app/netmail_composer.h"
#include "app/posting_progress.h"
#include "app/report.h"
#include "app/run_lock.h"
#include "app/station_files.h"
#include "app/subscriber_list.h"
#include "files/shared_file.h"
#include "files/temp_file.h"
#include "files/text_file.h"
#include "files/whole_file.h"
#include "platform/env.h"

namespace app {
namespace {

constexpr uint8_t kNewsFileAttributes = platform::kAttrReadOnly | platform::kAttrHidden |
                                        platform::kAttrSystem | platform::kAttrArchive;

[[noreturn]] void stop(const std::string& message) {
  reportLine(message, kColorError);
  terminateRun(1);
}

// A name of our own temporary kind: a probe or leftover in the news
// directory is never news.
bool isOwnTempName(std::string_view name) {
  return name.size() > kTempSuffix.size() &&
         name.substr(name.size() - kTempSuffix.size()) == kTempSuffix;
}

// What becomes of a news file after its postings, made ready before the
// first of them: the archive copy written under its temporary name, and the
// delete of the file known to be possible. A file posted and then left in
// place (the archive is full, oldnews/x is a directory) would go to every
// subscriber again on every later run.
class Disposal {
 public:
  // False, with the message, when the file cannot go as DeleteNews says.
  bool prepare(const std::string& path, const std::string& fileName, const std::string& bytes,
               std::string* why) {
    const ControlSettings& s = settings();
    path_ = path;
    if (s.deleteNews == "YES") {
      how_ = kDelete;
      if (!canDelete()) *why = bracketed("Не могу удалить файл новостей ", path, "!");
      return why->empty();
    }
    if (s.deleteNews != "NO") return true;
    how_ = kMove;
    target_ = s.oldNews + "\\" + fileName;
    *why = bracketed("Не могу перенести файл новостей ", path, " в ") + "[" + target_ + "]!";
    if (files::dirExists(target_) || archive_.createBeside(target_, kTempSuffix) != 0) return false;
    auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    if (archive_.file()->write(data, bytes.size()) != 0 || !canDelete()) return false;
    why->clear();
    return true;
  }

  // Puts the archive copy in place (with the news file's access), then
  // deletes the file; false, with the message, when that fails.
  bool finish(std::string* why) {
    if (how_ == kMove) {
      // The copy is whole on disk before the source goes, so a stop at any
      // moment leaves the news in one place or both, never in neither.
      if (archive_.replace(target_, path_) != 0 || files::deleteFile(path_, true) != 0) {
        *why = bracketed("Не могу перенести файл новостей ", path_, " в ") + "[" + target_ + "]!";
        return false;
      }
    } else if (how_ == kDelete && files::deleteFile(path_, true) != 0) {
      *why = bracketed("Не могу удалить файл новостей ", path_, "!");
      return false;
    }
    return true;
  }

  // Drops the archive copy: the run stops before the file could go. (An
  // end through terminateRun unwinds nothing, so this is said out loud.)
  void cancel() { archive_.discard(); }

 private:
  // A file is deleted by a change of its directory: a file of ours made
  // and removed there shows that the directory takes changes.
  bool canDelete() {
    files::TempFile probe;
    return probe.createBeside(path_, kTempSuffix) == 0;
  }

  enum { kKeep, kDelete, kMove } how_ = kKeep;
  std::string path_, target_;
  files::TempFile archive_;
};

// Posts one news file to every subscriber not yet recorded as served;
// false, with the message, when a posting cannot be stored.
bool postFile(const std::vector<std::string>& text, const SubscriberList& list,
              PostingProgress& progress, std::string* why) {
  for (int i = 0; i < kSubscriberRows; ++i) {
    const std::string& row = list.row(i);
    if (row.empty()) break;
    std::string name, addressText;
    if (progress.done(row) || !decodeSubscriberEntry(row, list.key(), &name, &addressText)) {
      continue;
    }
    ComposeFailure failure = ComposeFailure::kNone;
    if (composeNetmail(text, name, parseAddressText(addressText), &failure)) {
      // A note that cannot be made costs a second posting after a kill,
      // not this one.
      progress.record(row);
      continue;
    }
    *why = failure == ComposeFailure::kAreaUnopenable
               ? bracketed("Не могу открыть нетмейл-область ", netmailAreaName(),
                           ", рассылка прервана!")
               : bracketed("Не могу записать сообщение в нетмейл-область ", netmailAreaName(),
                           ", рассылка прервана!");
    return false;
  }
  return true;
}

}  // namespace

void postNews() {
  const ControlSettings& s = settings();
  reportLine(cp866("Происходит операция постинга новостей.."), kColorProgress);
  // Without these directories the search and the move would work on the
  // root of the file system; an archive that is the news directory itself
  // would keep every file there, to be posted again by every run.
  if (s.news.empty()) reportBadDirectory("News");
  if (s.deleteNews == "NO" && (s.oldNews.empty() || files::sameEntry(s.news, s.oldNews))) {
    reportBadDirectory("OldNews");
  }
  takeRunLock();
  restoreMsgIdSerial(stationFile(kMsgIdSuffix));
  files::removeStaleTempFiles(files::directoryOf(s.userList), kTempSuffix, kStaleTempSeconds);
  files::removeStaleTempFiles(s.news, kTempSuffix, kStaleTempSeconds);
  if (s.deleteNews == "NO") files::removeStaleTempFiles(s.oldNews, kTempSuffix, kStaleTempSeconds);

  SubscriberList list(s.userListKey);
  switch (list.read(s.userList)) {
    case SubscriberList::ReadResult::kOk: break;
    case SubscriberList::ReadResult::kMissing:
      reportLine(cp866("Файл со списком подписчиков не сущействует!"), kColorError);
      terminateRun(0);
    case SubscriberList::ReadResult::kUnreadable:
      // Not the same as no list: posting to part of it would be silent loss.
      stop(bracketed("Не могу прочитать файл со списком подписчиков ", s.userList, "!"));
    case SubscriberList::ReadResult::kNotAFile:
      stop(bracketed("Не могу прочитать файл со списком подписчиков ", s.userList,
                     ": это не обычный файл, работа прервана!"));
  }
  reportListFull(list);

  std::vector<platform::DirEntry> found;
  files::findFiles(s.news + "\\*.*", kNewsFileAttributes, false, &found);
  std::vector<std::string> names;
  for (const platform::DirEntry& e : found) {
    if (!isOwnTempName(e.name)) names.push_back(e.name);
  }
  if (names.empty()) {
    reportLine(cp866("Новостей нет!"), kColorError);
    terminateRun(1);
  }
  PostingProgress progress(stationFile(kPostedSuffix));
  progress.dropIfGone(s.news);
  bool allGone = true;
  for (const std::string& fileName : names) {
    const std::string path = s.news + "\\" + fileName;
    // Read once: every subscriber gets the same text, even when the file
    // is changed while the postings go out.
    std::string bytes;
    std::vector<std::string> text;
    int16_t status = files::readWholeFile(path, &bytes);
    if (status == 0) files::readTextLines(path, &text, &status);
    Disposal disposal;
    std::string why;
    // A FIFO or a device among the news is the operator's to clear away;
    // the news around it still go out.
    if (status == platform::kStatusNotRegular) {
      why = bracketed("Не могу прочитать файл новостей ", path, ": это не обычный файл!");
    } else if (status != 0) {
      stop(bracketed("Не могу прочитать файл новостей ", path, ", рассылка прервана!"));
    }
    if (!why.empty() || !disposal.prepare(path, fileName, bytes, &why)) {
      reportLine(why, kColorError);
      reportLine(cp866("Файл оставлен на месте и не разослан."), kColorError);
      allGone = false;
      continue;
    }
    if (!progress.begin(PostingProgress::identity(fileName, bytes))) {
      why = bracketed("Не могу записать файл ", stationFile(kPostedSuffix), ", рассылка прервана!");
    }
    // On a stop the file stays where it is, so that the next run posts
    // what is left.
    if (!why.empty() || !postFile(text, list, progress, &why) || !disposal.finish(&why)) {
      disposal.cancel();
      stop(why);
    }
    progress.finish();
  }
  // A file that stayed unposted is the operator's to mend: cron has to hear.
  if (!allGone) terminateRun(1);
  reportLine(cp866("Новости запощены!"), kColorProgress);
}

}  // namespace app
