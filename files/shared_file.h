// Shared file access: how every message base touches files that tossers,
// editors and BBS programs hold open at the same time.
//
// Files are opened in modes that let others read and write them; every open,
// read and write is retried up to kShareRetries attempts while the platform
// reports a sharing conflict (status 5); region locks, and reads and writes
// that meet another program's lock (status 33, where locks are mandatory),
// are retried with a pause of kLockRetryDelayMs. Whole blocks can be read and written by name.
// Names are DOS-style paths (see platform/env.h); status numbers are the
// platform's DOS-style numbers plus the fixed ones below.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/env.h"

namespace files {

inline constexpr int kShareRetries = 150;
inline constexpr uint32_t kLockRetryDelayMs = 100;
inline constexpr int16_t kStatusNoBuffer = 10;      // extendFile got no buffer
inline constexpr int16_t kStatusNoSuchFile = 8888;  // readFileBlock: no file

// Status of the latest bind/open/read/write of a SharedFile (0 = success).
int16_t lastIoError();
// The file that the latest failed step worked on ("" after a success, or
// where the step had no file).
const std::string& lastIoErrorFile();
// Makes `status` of a step on `file` the latest, for the file steps that go
// to the Env without a SharedFile; returns `status`.
int16_t recordIoStatus(int16_t status, std::string_view file);
void clearIoError();
// lastIoError(), or `fallback` when it is 0: for a step that failed without
// a platform status of its own (a short read, a failed close), so that a
// failure is never reported as 0.
int16_t lastIoErrorOr(int16_t fallback);

// A "file variable": a name bound to it, then opened with a share mode.
// Owns the open file; the destructor closes it.
class SharedFile {
 public:
  SharedFile() = default;
  ~SharedFile();
  SharedFile(const SharedFile&) = delete;
  SharedFile& operator=(const SharedFile&) = delete;

  bool bindFile(std::string_view name);  // closes a file still open
  // Opens the existing bound file with `openMode` (retried on status 5).
  bool openRetry(uint8_t openMode);
  // The same, taking only a regular file and never waiting for one
  // (Env::openRegular; lastIoError kStatusNotRegular for anything else).
  bool openRegularRetry(uint8_t openMode);
  // Opens the bound file for appending, creating it when missing (retried
  // like openRetry): every write lands at the end of the file as it is
  // then, so records that several programs append never overwrite each
  // other.
  bool openAppendRetry();
  // Creates the bound file new and empty (not retried), read+write shared.
  bool createNew();
  // The exact doors (platform/env.h): `native` is a resolved path spelled as
  // on disk; it becomes the bound name. openExactRetry is retried like
  // openRetry and gives the size the open saw (-1: unknown; a null `size`
  // asks for none, see Env::openExact); createExact
  // makes a file that must not exist yet (lastIoError 80 when it does).
  bool openExactRetry(std::string_view native, uint8_t openMode, int64_t* size);
  bool createExact(std::string_view native);
  // Env::openForReadingExact, retried like openRetry.
  bool openForReadingExactRetry(std::string_view native, uint8_t openMode);
  // An unnamed file in the directory `nativeDir` (Env::createUnnamed),
  // bound to the directory's path until linkAs names it. The status: 1
  // where the file system makes no unnamed files.
  int16_t createUnnamed(std::string_view nativeDir);
  // Gives the unnamed file its name, never replacing one (lastIoError 80
  // when the name is taken); the name becomes the bound name.
  bool linkAs(std::string_view native);
  // Takes over a file opened elsewhere (a TempFile's): `native` becomes the
  // bound name. Closes a file still open first.
  void adopt(std::string_view native, std::unique_ptr<platform::File> file);
  bool isOpen() const { return file_ != nullptr; }
  const std::string& name() const { return name_; }

  bool blockReadRetry(uint8_t* buf, std::size_t count, std::size_t* got);
  bool blockWriteRetry(const uint8_t* buf, std::size_t count);
  bool seekTo(int64_t pos);
  // Positional forms (retried like the others): the current position stays.
  bool readAtRetry(int64_t pos, uint8_t* buf, std::size_t count, std::size_t* got);
  bool writeAtRetry(int64_t pos, const uint8_t* buf, std::size_t count);
  // readAtRetry in one system call per attempt (File::readAtOnce).
  bool readAtOnceRetry(int64_t pos, uint8_t* buf, std::size_t count, std::size_t* got);
  int64_t size();  // -1 when not open or on error
  bool truncate(int64_t size);
  bool close();  // true when it closed cleanly (or nothing was open)

  // 0 on success (status 1, no locking support, counts as success), else
  // 33 after kShareRetries attempts and their pauses.
  int16_t lockRegion(int64_t offset, int64_t length);
  int16_t unlockRegion(int64_t offset, int64_t length);  // one attempt
  void flushFile();                                      // data and metadata to disk
  // flushFile of every file, their write-backs started together first:
  // what a base of several files costs is about one disk commit.
  static void flushFiles(std::initializer_list<SharedFile*> files);

 private:
  // Closes a file still open, then `open(env)` with the sharing retries.
  template <typename Open>
  bool openBy(Open open);

  std::string name_;
  std::unique_ptr<platform::File> file_;
};

// Every entry that a DOS directory search finds (platform::Env::findFiles):
// the status of the search, entries in *out.
int16_t findFiles(std::string_view pattern, uint8_t attrMask, bool wantSize,
                  std::vector<platform::DirEntry>* out);

// The regular files of a directory given by its native path, unsorted and
// without a stat per name (platform::Env::listRegularFiles).
int16_t listRegularFiles(std::string_view native,
                         const std::function<void(std::string_view)>& each);

// A directory search with DOS semantics (see platform::Env::findFiles).
class DirectorySearch {
 public:
  // Starts the search; false when nothing matches.
  bool findFirst(std::string_view pattern, uint8_t attrMask, bool wantSize = false);
  bool findNext();  // false after the last entry
  const platform::DirEntry& entry() const { return entries_[index_]; }
  void endSearch();

 private:
  std::vector<platform::DirEntry> entries_;
  std::size_t index_ = 0;
};

int64_t fileSizeByName(std::string_view name);  // -1 when nothing matches
bool fileExists(std::string_view name);         // a plain (or hidden) file
bool dirExists(std::string_view dir);
// Status of reading `count` bytes at `pos` (a short read is no error);
// kStatusNoSuchFile when the file does not exist.
int16_t readFileBlock(std::string_view name, uint8_t* buf, std::size_t count, int64_t pos = 0,
                      std::size_t* got = nullptr);
// Creates a missing file; writes `count` bytes at `pos`.
int16_t writeFileBlock(std::string_view name, const uint8_t* buf, std::size_t count,
                       int64_t pos = 0);
// Grows the file with zero bytes to `newSize`; never shortens it.
int16_t extendFile(std::string_view name, int64_t newSize);
// dir + eight random lower-case letters, a name that does not exist yet.
std::string uniqueFileName(std::string_view dir);
// Creates every missing directory of the path; true when it exists after.
bool makeDirPath(std::string_view path);
void delayMs(uint32_t ms);    // sleeps
uint32_t millisecondClock();  // since local midnight

// Deletes a file; clears a read-only mark first when `force`.
int16_t deleteFile(std::string_view name, bool force = false);
int16_t removeFile(std::string_view path);  // deleteFile without force
// Creates an empty file that must not exist yet (80 when it does, in any
// letter case), and closes it: a file another program made meanwhile is
// never emptied.
int16_t createNewFile(std::string_view path);
// Renames `from` to `to` only when `to` does not exist, in any letter case
// (80 when it does): a plain rename would silently destroy another
// program's file that got the name first.
int16_t renameNoReplace(std::string_view from, std::string_view to);
// The directory part of a DOS path with its last separator ("\" or "/");
// "C:" for "C:NAME" (the current directory of the drive); "" for a bare name.
std::string directoryOf(std::string_view path);
// The modification time of a directory in nanoseconds, -1 when it is
// missing: a cache of a directory's contents compares it to see whether
// another program changed them.
int64_t directoryStamp(std::string_view dir);

// Native paths. resolvePath gives the spelling on disk of a DOS path (see
// platform::Env::resolvePath); the *Exact doors take such a path, or a name
// of the caller's own making in a resolved directory, and skip the case
// lookup, which reads the whole directory for a name that does not exist.
std::string resolvePath(std::string_view path);
// Whether two DOS paths name one existing file or directory, however they
// are spelled (another letter case, "x/.", a link).
bool sameEntry(std::string_view a, std::string_view b);
bool existsExact(std::string_view native);  // any kind of entry
int16_t removeExact(std::string_view native);
// Modification time of a directory (ns), -1 when missing or no directory;
// "" is the current one.
int64_t directoryStampExact(std::string_view native);

}  // namespace files
