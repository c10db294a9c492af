// Shared file access: retries, region locks and whole-block file operations.
//
// Other programs hold the message bases open while we work. A sharing
// conflict on open, read or write (status 5) lasts only as long as another
// program's single operation, so those are retried at once; a region lock
// may be held for a whole update, so it is waited for with a real sleep,
// and so is a read or write that meets one (status 33, where locks are
// mandatory).
#include "files/shared_file.h"

#include <new>
#include <string>

#include "support/strings.h"

namespace files {

namespace {

using platform::Env;
using platform::kStatusAccessDenied;
using platform::kStatusBadHandle;
using platform::kStatusLockViolation;
using platform::kStatusOk;
using platform::kStatusUnsupported;

int16_t g_lastIoError = 0;
std::string g_lastIoFile;

// `name` is the file the step worked on, kept with a failure so that the
// words for it can say which file refused ("permission denied: ...").
int16_t store(int16_t status, std::string_view name = {}) {
  g_lastIoError = status;
  if (status == kStatusOk) {
    g_lastIoFile.clear();
  } else {
    g_lastIoFile.assign(name);
  }
  return status;
}

// Up to kShareRetries attempts while the answer is a sharing conflict.
template <typename Attempt>
int16_t retryShared(Attempt attempt) {
  // Starting from the conflict status lets the loop make its first attempt; any other answer,
  // success included, ends it.
  int16_t status = kStatusAccessDenied;
  for (int tries = 0; tries < kShareRetries && status == kStatusAccessDenied; ++tries) {
    status = attempt();
  }
  return status;
}

// A read or write of bytes that another program holds locked fails with
// status 33 where region locks are mandatory (Windows), and goes on failing
// while that program's update lasts: such a transfer waits as a lock does,
// with a pause before each new attempt. Sharing conflicts are retried at
// once, as by retryShared.
template <typename Attempt>
int16_t retryTransfer(Attempt attempt) {
  int16_t status = attempt();
  for (int tries = 1;
       tries < kShareRetries && (status == kStatusAccessDenied || status == kStatusLockViolation);
       ++tries) {
    if (status == kStatusLockViolation) delayMs(kLockRetryDelayMs);
    status = attempt();
  }
  return status;
}

// Size of the zero block that extendFile writes repeatedly, so its memory use does not depend on
// the growth.
constexpr std::size_t kExtendChunk = 8000;

// Opens `file` for update: the existing file with retries, a missing one
// created new. The create never truncates: a file that another program
// made since the look is opened instead of emptied.
int16_t openOrCreate(SharedFile* file) {
  if (!fileExists(file->name())) {
    int16_t status = createNewFile(file->name());
    if (status != kStatusOk && status != platform::kStatusFileExists)
      return store(status, file->name());
  }
  file->openRetry(platform::kModeReadWriteShared);
  return lastIoError();
}

}  // namespace

int16_t lastIoError() { return g_lastIoError; }
const std::string& lastIoErrorFile() { return g_lastIoFile; }
int16_t recordIoStatus(int16_t status, std::string_view file) { return store(status, file); }
void clearIoError() { store(kStatusOk); }
int16_t lastIoErrorOr(int16_t fallback) {
  return g_lastIoError != kStatusOk ? g_lastIoError : fallback;
}

SharedFile::~SharedFile() { close(); }

// Only remembers the name; a later call opens the file. The recorded status is reset to 0, so the
// answer is always true.
bool SharedFile::bindFile(std::string_view name) {
  close();
  name_ = std::string(name);
  return store(kStatusOk) == kStatusOk;
}

template <typename Open>
bool SharedFile::openBy(Open open) {
  close();
  Env* env = Env::current();
  int16_t status = retryShared([&] { return open(env); });
  if (status != kStatusOk) file_.reset();
  return store(status, name_) == kStatusOk;
}

bool SharedFile::openRetry(uint8_t openMode) {
  return openBy([&](Env* env) { return env->openFile(name_, openMode, &file_); });
}

bool SharedFile::openRegularRetry(uint8_t openMode) {
  return openBy([&](Env* env) { return env->openRegular(name_, openMode, &file_); });
}

bool SharedFile::openAppendRetry() {
  return openBy([&](Env* env) { return env->openAppend(name_, &file_); });
}

bool SharedFile::createNew() {
  if (file_) close();
  int16_t status = Env::current()->createFile(name_, platform::kModeReadWriteShared, false, &file_);
  if (status != kStatusOk) file_.reset();
  return store(status, name_) == kStatusOk;
}

bool SharedFile::openExactRetry(std::string_view native, uint8_t openMode, int64_t* size) {
  close();
  name_ = std::string(native);
  return openBy([&](Env* env) { return env->openExact(name_, openMode, &file_, size); });
}

bool SharedFile::openForReadingExactRetry(std::string_view native, uint8_t openMode) {
  close();
  name_ = std::string(native);
  return openBy([&](Env* env) { return env->openForReadingExact(name_, openMode, &file_); });
}

bool SharedFile::createExact(std::string_view native) {
  close();
  name_ = std::string(native);
  int16_t status = Env::current()->createExact(name_, &file_);
  if (status != kStatusOk) file_.reset();
  return store(status, name_) == kStatusOk;
}

int16_t SharedFile::createUnnamed(std::string_view nativeDir) {
  close();
  name_ = std::string(nativeDir);
  int16_t status = Env::current()->createUnnamed(name_, &file_);
  if (status != kStatusOk) file_.reset();
  return store(status);
}

bool SharedFile::linkAs(std::string_view native) {
  if (!file_) return store(platform::kStatusBadHandle) == kStatusOk;
  if (store(file_->linkAs(native)) != kStatusOk) return false;
  name_ = std::string(native);
  return true;
}

// Takes ownership of a file that is already open. The recorded status stays as it was.
void SharedFile::adopt(std::string_view native, std::unique_ptr<platform::File> file) {
  close();
  name_ = std::string(native);
  file_ = std::move(file);
}

bool SharedFile::blockReadRetry(uint8_t* buf, std::size_t count, std::size_t* got) {
  std::size_t dummy = 0;
  if (!got) got = &dummy;
  *got = 0;
  if (!file_) return store(kStatusBadHandle, name_) == kStatusOk;
  int16_t status = retryTransfer([&] { return file_->read(buf, count, got); });
  return store(status, name_) == kStatusOk;
}

bool SharedFile::blockWriteRetry(const uint8_t* buf, std::size_t count) {
  if (!file_) return store(kStatusBadHandle, name_) == kStatusOk;
  int16_t status = retryTransfer([&] { return file_->write(buf, count); });
  return store(status, name_) == kStatusOk;
}

bool SharedFile::readAtRetry(int64_t pos, uint8_t* buf, std::size_t count, std::size_t* got) {
  std::size_t dummy = 0;
  if (!got) got = &dummy;
  *got = 0;
  if (!file_) return store(kStatusBadHandle, name_) == kStatusOk;
  int16_t status = retryTransfer([&] { return file_->readAt(pos, buf, count, got); });
  return store(status, name_) == kStatusOk;
}

bool SharedFile::readAtOnceRetry(int64_t pos, uint8_t* buf, std::size_t count, std::size_t* got) {
  *got = 0;
  if (!file_) return store(kStatusBadHandle, name_) == kStatusOk;
  int16_t status = retryTransfer([&] { return file_->readAtOnce(pos, buf, count, got); });
  return store(status, name_) == kStatusOk;
}

bool SharedFile::writeAtRetry(int64_t pos, const uint8_t* buf, std::size_t count) {
  if (!file_) return store(kStatusBadHandle, name_) == kStatusOk;
  int16_t status = retryTransfer([&] { return file_->writeAt(pos, buf, count); });
  return store(status, name_) == kStatusOk;
}

// A failure here is not recorded in lastIoError, so callers supply a status themselves, as
// readFileBlock does with kStatusDiskError.
bool SharedFile::seekTo(int64_t pos) { return file_ && file_->seek(pos) == kStatusOk; }

// Answers -1 both without an open file and after a failed query, which leaves 0 to mean an empty
// file.
int64_t SharedFile::size() {
  int64_t out = -1;
  if (!file_ || file_->size(&out) != kStatusOk) return -1;
  return out;
}

bool SharedFile::truncate(int64_t size) { return file_ && file_->truncate(size) == kStatusOk; }

// Closing with nothing open counts as success, so repeated calls do no harm. The handle is dropped
// even when the platform reports an error, so a failed close cannot be tried again.
bool SharedFile::close() {
  if (!file_) return true;
  int16_t status = file_->close();
  file_.reset();
  return status == kStatusOk;
}

// Gives up with kStatusLockViolation after kShareRetries tries, kLockRetryDelayMs apart. A
// platform without region locks counts as locked, so callers need no separate path. The status is
// only returned, not recorded in lastIoError.
int16_t SharedFile::lockRegion(int64_t offset, int64_t length) {
  if (!file_) return kStatusBadHandle;
  int16_t status = kStatusLockViolation;
  for (int tries = 0; tries < kShareRetries && status == kStatusLockViolation; ++tries) {
    status = file_->lockRegion(offset, length);
    if (status == kStatusLockViolation) delayMs(kLockRetryDelayMs);
  }
  return status == kStatusUnsupported ? kStatusOk : status;
}

// Maps kStatusUnsupported to success as lockRegion does, so the pair balances where the platform
// has no locks.
int16_t SharedFile::unlockRegion(int64_t offset, int64_t length) {
  if (!file_) return kStatusBadHandle;
  int16_t status = file_->unlockRegion(offset, length);
  return status == kStatusUnsupported ? kStatusOk : status;
}

void SharedFile::flushFile() {
  if (file_) file_->sync();
}

void SharedFile::flushFiles(std::initializer_list<SharedFile*> files) {
  for (SharedFile* f : files) {
    if (f->file_) f->file_->startSync();
  }
  for (SharedFile* f : files) f->flushFile();
}

int16_t findFiles(std::string_view pattern, uint8_t attrMask, bool wantSize,
                  std::vector<platform::DirEntry>* out) {
  return Env::current()->findFiles(pattern, attrMask, wantSize, out);
}

int16_t listRegularFiles(std::string_view native,
                         const std::function<void(std::string_view)>& each) {
  return Env::current()->listRegularFiles(native, each);
}

bool DirectorySearch::findFirst(std::string_view pattern, uint8_t attrMask, bool wantSize) {
  entries_.clear();
  index_ = 0;
  // The whole listing is fetched here and findNext only steps through it, so later changes in the
  // directory do not show. The status is dropped: a search that fails with no entries looks like
  // one without a match.
  findFiles(pattern, attrMask, wantSize, &entries_);
  return !entries_.empty();
}

bool DirectorySearch::findNext() {
  // The index stops at the end of the list, so calls after the last entry keep answering false.
  if (index_ < entries_.size()) ++index_;
  return index_ < entries_.size();
}

void DirectorySearch::endSearch() {
  entries_.clear();
  // clear() keeps the capacity; this asks for the memory of a long listing to be given back.
  entries_.shrink_to_fit();
  index_ = 0;
}

// Takes the size from the first matching directory entry, without opening the file; -1 when
// nothing matches.
int64_t fileSizeByName(std::string_view name) {
  DirectorySearch search;
  int64_t size = -1;
  if (search.findFirst(name, platform::kAttrAny, true)) size = search.entry().size;
  search.endSearch();
  return size;
}

// lastIoError is 0 afterwards whatever the answer, so the reason of an earlier failure must be
// read before asking.
bool fileExists(std::string_view name) {
  clearIoError();
  DirectorySearch search;
  bool found = search.findFirst(
      name, platform::kAttrReadOnly | platform::kAttrHidden | platform::kAttrArchive);
  clearIoError();
  search.endSearch();
  return found;
}

// An existing directory always holds its "." entry, so searching it for
// "*.*" is the same test as asking the platform; that answer does not read
// the whole directory. An empty name is the current directory.
// A path is not one of the system's 255-byte strings: a base directory of
// that length has longer directories inside it, and cutting the path would
// ask about another one.
bool dirExists(std::string_view dir) {
  std::string path(dir);
  // The added separator turns "C:" into the root of the drive instead of its current directory.
  if (!path.empty() && path.back() != '\\' && path.back() != '/') path += '\\';
  return Env::current()->isDirectory(path.empty() ? std::string_view(".") : path);
}

// The steps form a chain that stops at the first failure and returns its status. A short read is
// not checked here, so a caller that needs all count bytes must compare got.
int16_t readFileBlock(std::string_view name, uint8_t* buf, std::size_t count, int64_t pos,
                      std::size_t* got) {
  std::size_t dummy = 0;
  if (!got) got = &dummy;
  *got = 0;
  if (!fileExists(name)) return kStatusNoSuchFile;
  SharedFile file;
  file.bindFile(name);
  int16_t status = kStatusOk;
  if (!file.openRetry(platform::kModeReadShared)) {
    status = lastIoError();
  } else if (!file.seekTo(pos)) {
    status = platform::kStatusDiskError;
  } else if (!file.blockReadRetry(buf, count, got)) {
    status = lastIoError();
  }
  file.close();
  return status;
}

int16_t writeFileBlock(std::string_view name, const uint8_t* buf, std::size_t count, int64_t pos) {
  SharedFile file;
  file.bindFile(name);
  int16_t status = openOrCreate(&file);
  if (status == kStatusOk && !file.seekTo(pos)) status = platform::kStatusDiskError;
  // A count of 0 writes nothing, yet a missing file has been created by then.
  if (status == kStatusOk && count > 0 && !file.blockWriteRetry(buf, count)) {
    status = lastIoError();
  }
  // A close error counts only if everything before it went well, so the first failure is the one
  // reported.
  if (!file.close() && status == kStatusOk) status = platform::kStatusDiskError;
  return status;
}

// Appends zeros from the current end up to newSize. A file already that long or longer keeps its
// length and contents.
int16_t extendFile(std::string_view name, int64_t newSize) {
  std::unique_ptr<uint8_t[]> zeros(new (std::nothrow) uint8_t[kExtendChunk]());
  if (!zeros) return kStatusNoBuffer;
  SharedFile file;
  file.bindFile(name);
  int16_t status = openOrCreate(&file);
  int64_t current = status == kStatusOk ? file.size() : -1;
  if (status == kStatusOk && (current < 0 || !file.seekTo(current))) {
    status = platform::kStatusDiskError;
  }
  // Stops with at most one chunk left for the write below. From 1,000 to 20,000 bytes, two chunks
  // bring current to 17,000 and the last write adds 3,000.
  while (status == kStatusOk && current < newSize - static_cast<int64_t>(kExtendChunk)) {
    if (!file.blockWriteRetry(zeros.get(), kExtendChunk)) {
      status = lastIoError();
    } else {
      current += static_cast<int64_t>(kExtendChunk);
    }
  }
  if (status == kStatusOk && current < newSize) {
    if (!file.blockWriteRetry(zeros.get(), static_cast<std::size_t>(newSize - current))) {
      status = lastIoError();
    }
  }
  if (!file.close() && status == kStatusOk) status = platform::kStatusDiskError;
  return status;
}

// Draws eight random lower-case letters until the search finds no such entry. The name is only
// looked up: nothing is created or reserved.
std::string uniqueFileName(std::string_view dir) {
  std::string base = support::addBackslash(dir);
  Env* env = Env::current();
  DirectorySearch search;
  for (;;) {
    std::string name = base;
    for (int i = 0; i < 8; ++i) name += static_cast<char>('a' + env->randomBelow(26));
    bool taken = search.findFirst(name, platform::kAttrAny);
    search.endSearch();
    if (!taken) return name;
  }
}

bool makeDirPath(std::string_view path) {
  auto separator = [](char c) { return c == '\\' || c == '/'; };
  std::string p(path);
  if (p.empty() || !separator(p.back())) p += '\\';
  if (!dirExists(p)) {
    Env* env = Env::current();
    // Positions counted from 1: a separator at i names the directory of the
    // first i - 1 characters; one right after a drive colon is the root.
    // "/" separates here as well as a backslash.
    for (std::size_t i = 2; i <= p.size(); ++i) {
      // For "C:\A\B\" the separator at i = 3 follows the colon and is skipped, i = 5 makes "C:\A"
      // and i = 7 makes "C:\A\B". Results are ignored because parents that already exist are asked
      // for too; the final dirExists decides.
      if (separator(p[i - 1]) && p[i - 2] != ':') env->makeDirectory(p.substr(0, i - 1));
    }
  }
  return dirExists(p);
}

void delayMs(uint32_t ms) { Env::current()->sleepMs(ms); }

uint32_t millisecondClock() { return Env::current()->millisecondsSinceMidnight(); }

// With force the attributes are cleared first, so that a read-only mark does not stop the removal.
// Only the status of the removal is returned.
int16_t deleteFile(std::string_view name, bool force) {
  if (force) Env::current()->clearAttributes(name);
  return removeFile(name);
}

int16_t removeFile(std::string_view path) { return Env::current()->removeFile(path); }

int16_t createNewFile(std::string_view path) {
  std::unique_ptr<platform::File> file;
  int16_t status =
      Env::current()->createFile(path, platform::kModeReadWriteShared, /*exclusive=*/true, &file);
  // The new file is left empty and closed; an error from that close becomes the result.
  return status == kStatusOk ? file->close() : status;
}

int16_t renameNoReplace(std::string_view from, std::string_view to) {
  return Env::current()->renameNoReplace(from, to);
}

// Keeps the trailing separator, so a file name can be appended directly: "C:\A\B.TXT" gives
// "C:\A\". Without a separator a drive prefix remains, "C:B.TXT" giving "C:", and a plain name
// gives an empty string.
std::string directoryOf(std::string_view path) {
  std::size_t cut = path.find_last_of("\\/");
  if (cut == std::string_view::npos) {
    return path.size() >= 2 && path[1] == ':' ? std::string(path.substr(0, 2)) : std::string();
  }
  return std::string(path.substr(0, cut + 1));
}

int64_t directoryStamp(std::string_view dir) { return Env::current()->modificationTime(dir); }

std::string resolvePath(std::string_view path) { return Env::current()->resolvePath(path); }

bool existsExact(std::string_view native) { return Env::current()->existsExact(native); }

int16_t removeExact(std::string_view native) { return Env::current()->removeExact(native); }

int64_t directoryStampExact(std::string_view native) {
  return Env::current()->modificationTimeExact(native);
}

// Both paths are resolved to native names first, the form that the Exact calls take.
bool sameEntry(std::string_view a, std::string_view b) {
  Env* env = Env::current();
  return env->sameEntryExact(env->resolvePath(a), env->resolvePath(b));
}

}  // namespace files
