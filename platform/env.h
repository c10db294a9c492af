// The wall between this system and the operating system.
//
// Everything above this folder speaks DOS: paths with "\" or "/" as
// separators, an optional drive prefix ("C:"), names matched without regard
// to ASCII letter case, share modes, attribute filters and DOS-style status
// numbers. Env is the only way to the operating system; nothing outside
// platform/ includes a POSIX or Windows header. Env::current() is the
// platform's implementation (POSIX, or Win32 in a Windows build) unless a
// test installs a wrapper (to inject failures).
//
// Status numbers (int16_t): 0 success, otherwise one of the numbers below or
// another DOS-style number from the errno table in env_posix.cpp (the
// Win32 error table in env_win32.cpp).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

inline constexpr int16_t kStatusOk = 0;
inline constexpr int16_t kStatusUnsupported = 1;  // no region locking here
inline constexpr int16_t kStatusFileNotFound = 2;
inline constexpr int16_t kStatusPathNotFound = 3;
inline constexpr int16_t kStatusTooManyOpen = 4;
inline constexpr int16_t kStatusAccessDenied = 5;  // sharing conflict: retried
inline constexpr int16_t kStatusBadHandle = 6;
inline constexpr int16_t kStatusNoMemory = 8;
inline constexpr int16_t kStatusNotRegular = 13;  // a FIFO, device or directory: no file
inline constexpr int16_t kStatusFileExists = 80;
inline constexpr int16_t kStatusLockViolation = 33;  // region lock held elsewhere
inline constexpr int16_t kStatusDiskFull = 101;
inline constexpr int16_t kStatusDiskError = 100;  // any other I/O failure

// Open modes: access in the low nibble, sharing in the high nibble.
inline constexpr uint8_t kModeReadShared = 0x40;          // read; others read+write
inline constexpr uint8_t kModeReadWriteShared = 0x42;     // read+write; others read+write
inline constexpr uint8_t kModeReadWriteDenyWrite = 0x22;  // read+write; others only read

// Directory-entry attributes, as a DOS search reports them.
inline constexpr uint8_t kAttrReadOnly = 0x01;  // no write permission
inline constexpr uint8_t kAttrHidden = 0x02;    // name starts with "."
inline constexpr uint8_t kAttrSystem = 0x04;    // never set on this platform
inline constexpr uint8_t kAttrVolume = 0x08;    // never set on this platform
inline constexpr uint8_t kAttrDirectory = 0x10;
inline constexpr uint8_t kAttrArchive = 0x20;  // every plain file
inline constexpr uint8_t kAttrAny = 0x3F;

struct DirEntry {
  std::string name;  // as spelled on disk
  uint8_t attr = 0;
  int64_t size = -1;  // filled only when the search asked for sizes
};

// Who may do what with a file: its permission bits, owner and group (-1:
// unknown). A file written anew to replace another takes them over, so that
// a list the operator made readable to a group only stays so.
struct FileAccess {
  uint32_t mode = 0;  // the permission bits (07777)
  int64_t owner = -1;
  int64_t group = -1;
};

struct LocalTime {
  int year = 0, month = 0, day = 0;
  int hour = 0, minute = 0, second = 0, hundredths = 0;
  int utcOffsetMinutes = 0;  // local time less UTC at that moment (east positive)
};

// An open file. Positions are byte offsets. Every operation answers a status.
class File {
 public:
  virtual ~File() = default;  // closes (and releases locks and share guards)
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Reads up to n bytes at the current position; *got < n only at the end.
  virtual int16_t read(uint8_t* buf, std::size_t n, std::size_t* got) = 0;
  // Writes all n bytes at the current position; a short write is an error.
  virtual int16_t write(const uint8_t* buf, std::size_t n) = 0;
  virtual int16_t seek(int64_t pos) = 0;
  // Reads or writes at `pos` without moving the current position, in one
  // system call where the platform has one: a format that appends records
  // under the base's lock holds that lock for fewer calls than with a seek
  // before every transfer. Defaults: seek, then read or write.
  virtual int16_t readAt(int64_t pos, uint8_t* buf, std::size_t n, std::size_t* got) {
    *got = 0;
    int16_t status = seek(pos);
    return status != 0 ? status : read(buf, n, got);
  }
  // readAt in a single system call: *got < n at the end, but also whenever
  // the platform gave less in one go. For a caller that takes a short read
  // of a plain file as its end, so that the read tells the size (what
  // plain files on local file systems do). Default: readAt.
  virtual int16_t readAtOnce(int64_t pos, uint8_t* buf, std::size_t n, std::size_t* got) {
    return readAt(pos, buf, n, got);
  }
  virtual int16_t writeAt(int64_t pos, const uint8_t* buf, std::size_t n) {
    int16_t status = seek(pos);
    return status != 0 ? status : write(buf, n);
  }
  virtual int16_t size(int64_t* out) = 0;
  virtual int16_t truncate(int64_t size) = 0;
  // One attempt at an exclusive lock of [offset, offset+length): 0 or 33.
  // Open-file-description locks: they belong to this File, survive closes
  // of other descriptors of the same file and conflict with POSIX record
  // locks that other programs take on the same bytes. On Windows the lock
  // is LockFileEx's, and mandatory: other handles' reads and writes of the
  // bytes fail with 33 while it is held.
  virtual int16_t lockRegion(int64_t offset, int64_t length) = 0;
  virtual int16_t unlockRegion(int64_t offset, int64_t length) = 0;
  // Data and metadata reach the disk.
  virtual int16_t sync() = 0;
  // Starts writing the file's data out without waiting, so that a sync of
  // several files that follows waits for one journal commit instead of one
  // each. A hint only: sync() still gives the promise. Default: nothing.
  virtual void startSync() {}
  // Gives a file that Env::createUnnamed made its name `native` (a native
  // path in the same directory): its whole contents appear under that name
  // at once. Never replaces: 80 when the name exists. Default: 1, this
  // platform makes no unnamed files.
  virtual int16_t linkAs(std::string_view /*native*/) { return kStatusUnsupported; }
  // Closes now; the object is unusable afterwards. Destruction closes too.
  virtual int16_t close() = 0;

 protected:
  File() = default;
};

class Env {
 public:
  virtual ~Env() = default;

  // The process-wide environment: the platform's own (posix() names it, the
  // Win32 one in a Windows build), or what a test installed.
  static Env* current();
  static Env* posix();
  // Installs `env` (nullptr restores the platform's); returns the previous.
  static Env* install(Env* env);

  // Native path of a DOS-style path: "\" and "/" both separate, a drive
  // prefix stands for the root, each existing component is found without
  // regard to case (exact spelling first), missing ones keep their spelling.
  virtual std::string resolvePath(std::string_view path) = 0;

  // Opens an existing file with a mode of the table above. A file that does
  // not exist answers 2 (or 3 when its directory is missing).
  virtual int16_t openFile(std::string_view path, uint8_t mode, std::unique_ptr<File>* out) = 0;
  // Opens like openFile, but only a regular file, and never waits: a FIFO
  // (whose open would wait for a writer, forever under cron), a device or a
  // directory answers kStatusNotRegular at once. A symbolic link is
  // followed, as openFile follows it: a text the operator names may well
  // be one. For files whose name comes from the user, where anything may
  // stand. Default: openFile, which tells none of this.
  virtual int16_t openRegular(std::string_view path, uint8_t mode, std::unique_ptr<File>* out) {
    return openFile(path, mode, out);
  }
  // Opens a file for appending, creating it when missing (read+write, others
  // may read and write): every write lands at the end of the file as it is
  // then, so two programs appending to one log never overwrite each other's
  // lines. Reads and truncate work as usual. A missing directory answers 3.
  virtual int16_t openAppend(std::string_view path, std::unique_ptr<File>* out);
  // Creates a new empty file, opened read+write with sharing mode `mode`;
  // `exclusive` fails with 80 when the name exists, otherwise an existing
  // file is truncated.
  virtual int16_t createFile(std::string_view path, uint8_t mode, bool exclusive,
                             std::unique_ptr<File>* out) = 0;

  // DOS directory search: `pattern` is a directory plus a wildcard name
  // ("dir\*.MSG", "dir\*.*", or a plain name). Entries whose attributes hold
  // a hidden, system, directory or volume bit not in `attrMask` are left out;
  // plain files always come. Sizes are filled only when `wantSize`.
  virtual int16_t findFiles(std::string_view pattern, uint8_t attrMask, bool wantSize,
                            std::vector<DirEntry>* out) = 0;
  // The names of the regular files in the directory `native` (a native
  // path, "" for the current one), handed to `each` in the directory's own
  // order, unsorted: the type comes from the directory entry, so a large
  // directory costs no stat per name (an entry of unknown type is looked at
  // without following it). Symbolic links, directories, FIFOs, devices and
  // dot names are left out. 0, or the status of a directory that does not
  // open. Default: the plain files of findFiles.
  virtual int16_t listRegularFiles(std::string_view native,
                                   const std::function<void(std::string_view)>& each) {
    std::vector<DirEntry> entries;
    std::string pattern(native);
    if (!pattern.empty() && pattern.back() != '/') pattern += '/';
    int16_t status = findFiles(pattern + "*", kAttrArchive, false, &entries);
    for (const DirEntry& e : entries) each(e.name);
    return status;
  }

  virtual int16_t removeFile(std::string_view path) = 0;
  // Renames; fails with 80 when `to` exists (never replaces another file).
  virtual int16_t renameNoReplace(std::string_view from, std::string_view to) = 0;
  // Renames over an existing `to` atomically.
  virtual int16_t renameReplace(std::string_view from, std::string_view to) = 0;
  virtual int16_t makeDirectory(std::string_view path) = 0;
  virtual bool isDirectory(std::string_view path) = 0;
  // Makes a read-only file writable again (DOS: clear the attributes).
  virtual int16_t clearAttributes(std::string_view path) = 0;
  // Modification time of a directory in nanoseconds, -1 when missing; for
  // caches that must notice another program's change.
  virtual int64_t modificationTime(std::string_view path) = 0;
  // Makes a directory's entries durable (after a rename into it).
  virtual int16_t syncDirectory(std::string_view path) = 0;

  // Exact doors, for a caller that holds a native path (from resolvePath)
  // whose last name is spelled as on disk, because it has just read the
  // directory, or is a name of its own making. They skip the case lookup,
  // which must read the whole directory for every name that does not exist
  // yet; a *.MSG writer in a directory of thousands of files would pay that
  // on every message. Nothing here matches case variants.
  //
  // Opens like openFile, but only a regular file, and only under its own
  // name: a symbolic link is not followed (3), a FIFO, a device or a
  // directory counts as missing (2), and the open never waits for anything.
  // *size gets the size the open saw (-1: unknown). Default: openFile,
  // which tells none of this.
  virtual int16_t openExact(std::string_view native, uint8_t mode, std::unique_ptr<File>* out,
                            int64_t* size) {
    int16_t status = openFile(native, mode, out);
    if (size == nullptr) return status;
    *size = -1;
    if (status == kStatusOk && (*out)->size(size) != kStatusOk) *size = -1;
    return status;
  }
  // A new empty file in the directory `native` that has no name yet,
  // read+write shared: nobody sees it, and a process killed before
  // File::linkAs leaves nothing behind. 1 where the platform or the file
  // system makes no such file (the caller then writes under a temporary
  // name), 3 when the directory is missing. Default: 1.
  virtual int16_t createUnnamed(std::string_view /*native*/, std::unique_ptr<File>* out) {
    out->reset();
    return kStatusUnsupported;
  }
  // Opens like openExact, for reading only (the sharing nibble of `mode`
  // counts), and takes no look at what it opened: the caller reads at
  // once, and where the entry is no regular file after all (a FIFO or a
  // directory put in a message's place after the directory was read) that
  // first positional read answers kStatusNotRegular. For a walk over names
  // a directory read has just given as regular files, one system call less
  // per file. A link is still not followed (3) and the open never waits.
  // Default: openExact.
  virtual int16_t openForReadingExact(std::string_view native, uint8_t mode,
                                      std::unique_ptr<File>* out) {
    return openExact(native, static_cast<uint8_t>(mode & 0xF0), out, nullptr);
  }
  // Creates a new empty file, read+write shared; 80 when the name exists.
  virtual int16_t createExact(std::string_view native, std::unique_ptr<File>* out) {
    return createFile(native, kModeReadWriteShared, true, out);
  }
  // renameNoReplace for exact names: 80 when `to` exists as spelled.
  virtual int16_t renameExactNoReplace(std::string_view from, std::string_view to) {
    return renameNoReplace(from, to);
  }
  virtual int16_t removeExact(std::string_view native) { return removeFile(native); }
  // Whether an entry of exactly that name exists (any kind).
  virtual bool existsExact(std::string_view native) { return modificationTime(native) >= 0; }
  // modificationTime of a native path naming a directory; -1 when it is
  // missing or no directory. One look answers both whether a message
  // directory is there and the time its view stands for.
  virtual int64_t modificationTimeExact(std::string_view native) {
    return modificationTime(native);
  }

  // Whether two native paths name one existing entry (the same file or
  // directory reached by two spellings, a link, a mount). Default: the same
  // spelling.
  virtual bool sameEntryExact(std::string_view a, std::string_view b) { return a == b; }

  // The access of a native path (any kind of entry); 2 when it is missing.
  // Default: 1, this platform keeps no such thing.
  virtual int16_t fileAccessExact(std::string_view /*native*/, FileAccess* out) {
    *out = FileAccess();
    return kStatusUnsupported;
  }
  // Gives a native path the owner and group of `access` where this process
  // may (a plain user may give away neither owner nor a group it is not in:
  // those stay as they are, silently), then its mode bits. The status is
  // that of the mode bits. Default: 1, nothing changes.
  virtual int16_t setFileAccessExact(std::string_view /*native*/, const FileAccess& /*access*/) {
    return kStatusUnsupported;
  }

  // Now on the clock of modificationTime (nanoseconds), for the age of a
  // file. Default: -1, unknown (no file counts as old).
  virtual int64_t fileClockNow() { return -1; }
  // The modification time of the regular file at a native path (not
  // following a link); -1 when it is missing or something else.
  // Default: -1.
  virtual int64_t fileChangedExact(std::string_view native) {
    (void)native;
    return -1;
  }
  virtual LocalTime localTime() = 0;
  // The process environment's variable `name` into *value; false when it
  // is not set.
  virtual bool environmentValue(std::string_view name, std::string* value) = 0;
  virtual uint32_t millisecondsSinceMidnight() = 0;
  virtual void sleepMs(uint32_t ms) = 0;

  // The pseudo-random generator, seeded once at start.
  virtual void seedRandom(uint32_t seed) = 0;
  virtual uint32_t randomBelow(uint32_t n) = 0;  // 0..n-1
  // n bytes from the operating system's random source, apart from the
  // seeded generator: two processes started in the same hundredth of a
  // second draw different bytes. Default (a platform without such a
  // source): the seeded generator.
  virtual int16_t randomBytes(uint8_t* buf, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) buf[i] = static_cast<uint8_t>(randomBelow(256));
    return kStatusOk;
  }
};

}  // namespace platform
