// MsgBase: the directory, its view, and the store's file steps.
#include "formats/msg/msg_base.h"

#include <algorithm>
#include <set>

#include "files/shared_file.h"
#include "formats/msg/msg_dir_scan.h"
#include "formats/msg/msg_file_area.h"
#include "formats/msg/msg_new_message.h"
#include "platform/env.h"
#include "support/strings.h"

namespace msgfmt {

namespace {

constexpr std::string_view kPlanName = "renumber.plan";

}  // namespace

// The whole location is kept: cutting it would name another directory, and
// the robot's mail would go there. The factory refuses what does not fit.
// The separator goes on even past 255 bytes: without it the names built
// from the location (messages, LastRead) would land in its parent.
void MsgBase::setLocation(std::string_view location) {
  locationFits_ = location.size() <= support::kMaxString;
  dirPath_ = std::string(location);
  if (!dirPath_.empty() && dirPath_.back() != '\\' && dirPath_.back() != '/') dirPath_ += '\\';
}

std::string MsgBase::dosName(int32_t n, std::string_view ext) const {
  return dirPath_ + support::intToStr(n) + std::string(ext);
}

std::string MsgBase::planPath() const { return nativeDir_ + std::string(kPlanName); }

bool MsgBase::planLeft() const { return files::existsExact(planPath()); }

// The factory asks exists right before open: the one look at the
// directory serves both (its native path and the time of its view). The
// native path of a directory the process holds in its memory is taken from
// there: a writer that opens an area for every message does not look the
// path up again each time.
bool MsgBase::exists() {
  checkedStamp_ = -1;
  if (!locationFits_) return false;
  if (DirScanMemory::known(dirPath_, &nativeDir_)) {
    nativeResolved_ = true;
    checkedStamp_ = files::directoryStampExact(nativeDir_);
    if (checkedStamp_ >= 0) return true;
  }
  nativeResolved_ = false;
  resolveDirectory();
  checkedStamp_ = files::directoryStampExact(nativeDir_);
  return checkedStamp_ >= 0;
}

int16_t MsgBase::create() {
  checkedStamp_ = -1;
  if (!locationFits_) return 1;
  return files::makeDirPath(dirPath_) && files::dirExists(dirPath_) ? 0 : 1;
}

int16_t MsgBase::openForReading() {
  readOnly_ = true;
  return open();
}

int16_t MsgBase::open() {
  if (!locationFits_) return kStatusNoDirectory;
  const int64_t checked = checkedStamp_;
  checkedStamp_ = -1;
  if (checked < 0) nativeResolved_ = false;
  resolveDirectory();
  // Once per directory and process, the leftovers of killed writers go: a
  // run that opens the area for every message it stores sweeps only once,
  // with the names of the scan that the first open makes anyway.
  static std::set<std::string> swept;
  const bool sweep = !readOnly_ && swept.count(nativeDir_) == 0;
  std::vector<std::string> temporary;
  scan(/*fresh=*/false, checked, sweep ? &temporary : nullptr);
  if (scanMtime_ < 0) return kStatusNoDirectory;
  if (sweep) {
    swept.insert(nativeDir_);
    files::removeStaleTempFilesAmong(nativeDir_, temporary, kTempSuffix, kStaleTempSeconds);
  }
  return 0;
}

void MsgBase::resolveDirectory() {
  if (nativeResolved_) return;
  nativeDir_ = files::resolvePath(dirPath_);
  if (!nativeDir_.empty() && nativeDir_.back() != '/') nativeDir_ += '/';
  nativeResolved_ = true;
}

void MsgBase::scan(bool fresh, int64_t stamp, std::vector<std::string>* temporary) {
  resolveDirectory();
  if (fresh) DirScanMemory::forget();
  scanMtime_ = stamp >= 0 ? stamp : files::directoryStampExact(nativeDir_);
  if (scanMtime_ < 0) {
    numbers_.clear();
    return;
  }
  DirScanMemory::load(dirPath_, nativeDir_, scanMtime_, &numbers_, kTempSuffix, temporary);
}

// A number the scan saw is opened under its own name: no directory search.
// Another one (setPosition, or a file stored since by someone else) is
// looked up by name without regard to case.
const std::string& MsgBase::pathOf(int32_t n) {
  std::string& native = openedPath_;
  native.clear();
  if (numbers_.contains(n)) {
    native.append(nativeDir_);
    numbers_.appendDiskName(n, &native);
  } else if (files::fileExists(dosName(n, ".MSG"))) {
    native = files::resolvePath(dosName(n, ".MSG"));
  }
  return native;
}

// The file of a message that the scan did not see (a number given through
// setPosition, or stored by another program since) is looked up by name,
// without regard to case; another known one is checked under its own name.
bool MsgBase::isGone(int32_t n) const {
  if (numbers_.contains(n)) return !files::existsExact(knownPath(n));
  if (n < 1) return true;
  return !files::fileExists(dosName(n, ".MSG"));
}

int16_t MsgBase::remove(int32_t n) {
  resolveDirectory();
  int16_t removed = platform::kStatusFileNotFound;
  if (numbers_.contains(n)) {
    int64_t before = files::directoryStampExact(nativeDir_);
    removed = files::removeExact(knownPath(n));
    int64_t after = files::directoryStampExact(nativeDir_);
    DirScanMemory::recordRemoved(nativeDir_, n, before, after);
    if (before == scanMtime_) scanMtime_ = after;
  } else if (n >= 1) {
    removed = files::deleteFile(dosName(n, ".MSG"));
  }
  numbers_.remove(n);
  return removed;
}

// A file without a name: no entry in the directory until the message is
// whole, and nothing at all left behind by a kill.
int16_t MsgBase::startNew(MsgNewMessage& message) {
  resolveDirectory();
  const int16_t created = message.file().createUnnamed(nativeDir_);
  if (created == platform::kStatusOk) {
    message.setUnnamed(true);
    return 0;
  }
  if (created == platform::kStatusUnsupported) return createTemporary(message);
  return kStatusTempOpenFailed;
}

// Where the file system makes no unnamed files: eight random lower-case
// letters and ".msg-tmp", a name no tosser takes for a message.
int16_t MsgBase::createTemporary(MsgNewMessage& message) {
  // The view was taken when the area opened, a moment ago: its time stands
  // for the directory before our new entry. Another program's entry made
  // in between goes unseen until the directory is read again; the rename
  // that never replaces keeps its message safe all the same.
  const int64_t before = scanMtime_;
  files::TempFile& temp = message.temp();
  int16_t created = temp.createIn(nativeDir_, kTempSuffix);
  if (created != 0) {
    return created == platform::kStatusFileExists ? kStatusNoTempName : kStatusTempOpenFailed;
  }
  if (!message.file().adoptNew(temp.path(), temp.releaseFile())) {
    // The message file still open would not close: nothing may go into it.
    temp.discard();
    return kStatusTempOpenFailed;
  }
  if (before >= 0) {
    // The new entry moves the directory's modification time. A view that
    // was current before it still holds every message and moves with it
    // (and so does the memory); otherwise every store would read the
    // whole directory again.
    int64_t after = files::directoryStampExact(nativeDir_);
    DirScanMemory::recordOther(nativeDir_, before, after);
    scanMtime_ = after;
  }
  return 0;
}

int16_t MsgBase::store(MsgNewMessage& message, int32_t* stored) {
  // A byte that did not reach the file would leave a message that reads
  // differently from what was written (a lost byte reads as the text's end).
  // An unnamed file stays open until its link (which writes it out first).
  BufferedFile& file = message.file();
  if (file.writeFailed() || (!message.unnamed() && !file.closeFile())) {
    return files::lastIoErrorOr(platform::kStatusDiskError);
  }
  // A file not linked or renamed goes at the next discard; a renamed one
  // is no longer the TempFile's to delete.
  return storeUnderNextNumber(message, stored);
}

// Picks the number after the highest and gives the new message that name:
// links the unnamed file in, or renames the temporary one. POSIX rename
// would silently replace a message that another program stored under that
// number meanwhile, so the rename refuses an existing target, as a link
// always does. A refused number is taken by someone (another writer of
// ours, a tosser, or an entry that is no message: a directory, a dangling
// link): the next number is tried, up to the top of the range. Only there
// is the directory read again, in case numbers below came free; a
// directory that is full up to the top ends the store with 1003.
int16_t MsgBase::storeUnderNextNumber(MsgNewMessage& message, int32_t* stored) {
  // The directory's time tells whether anyone but us changed it since the
  // view: the rename refuses only the exact spelling, not "N.Msg".
  const int64_t now = files::directoryStampExact(nativeDir_);
  if (now != scanMtime_) scan(/*fresh=*/false, now);
  auto firstFree = [this] { return std::max<int32_t>(numbers_.highest() + 1, 2); };
  // 1.msg is the tossers' high-water mark, never exported: 2 is the least.
  int32_t n = firstFree();
  bool readAgain = false;
  bool stepped = false;
  for (;;) {
    if (n > kMaxMsgNumber) {
      if (readAgain) return kStatusNoNumberLeft;
      readAgain = true;
      scan(/*fresh=*/true);
      n = firstFree();
      continue;
    }
    // Under a temporary name the DOS spelling of the same number, which
    // other tools write, is looked for first. An unnamed file needs no such
    // look (a name lookup in a directory of thousands, the dearest step of
    // a store after the link itself): the directory's time, looked at above
    // and after every store, shows any other program's entry in any
    // spelling, and the link refuses our own.
    if (!message.unnamed() && files::existsExact(nativeName(support::intToStr(n) + ".MSG"))) {
      ++n;
      stepped = true;
      continue;
    }
    const int64_t before = scanMtime_;
    std::string name = MsgNumberSet::canonicalName(n);
    const int16_t status = message.unnamed()
                               ? linkUnnamed(message, nativeName(name))
                               : message.temp().renameExactNoReplaceTo(nativeName(name));
    if (status == platform::kStatusOk) {
      int64_t after = files::directoryStampExact(nativeDir_);
      numbers_.add(n, name);
      scanMtime_ = after;
      // Numbers stepped past were taken by others: what the process
      // remembers of the directory no longer stands for it.
      if (stepped) {
        DirScanMemory::forget();
      } else {
        DirScanMemory::recordAdded(nativeDir_, n, name, before, after);
      }
      *stored = n;
      return 0;
    }
    if (status != platform::kStatusFileExists) return status;
    ++n;
    stepped = true;
  }
}

// The unnamed file under `native`, its last window written out first; then
// it is closed: the message is stored whatever the close says, its bytes
// were all in the file before the link.
int16_t MsgBase::linkUnnamed(MsgNewMessage& message, const std::string& native) {
  BufferedFile& file = message.file();
  if (!file.linkAs(native)) return files::lastIoErrorOr(platform::kStatusDiskError);
  if (!file.closeFile()) file.abandon();
  message.setUnnamed(false);
  return platform::kStatusOk;
}

}  // namespace msgfmt
