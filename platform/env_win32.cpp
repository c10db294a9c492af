// The Win32 Env: DOS-style operations over the Windows API.
//
// Where it differs from the POSIX Env: names are found in any letter case
// by the file system itself (resolvePath only normalises); the share modes
// and region locks are the system's own, and region locks are mandatory
// (file_win32.cpp); hidden, system and read-only are real attributes
// (dir_search_win32.cpp); no unnamed files (createUnnamed answers 1, and
// the *.MSG store writes under a temporary name, then renames without
// replacing); no permission bits to carry over (fileAccessExact answers 1);
// a directory needs no sync of its own (NTFS journals its names). A file
// deleted or replaced while another handle has it open may keep its name
// until that handle closes, so the removing and replacing calls retry a
// refusal for a short while.
// bcrypt.h needs the types of windows.h before it.
// clang-format off
#include "platform/win32_internal.h"
#include <bcrypt.h>
// clang-format on
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "platform/env.h"

namespace platform {
namespace win32 {

// How Win32 errors reach the callers, which test DOS status numbers (most
// of which are the Win32 numbers themselves):
//
//   FILE_NOT_FOUND                        2  file not found
//   PATH_NOT_FOUND INVALID_NAME           3  path not found
//   BAD_PATHNAME FILENAME_EXCED_RANGE
//   DIRECTORY BAD_NETPATH BAD_NET_NAME
//   TOO_MANY_OPEN_FILES                   4  too many open files
//   ACCESS_DENIED SHARING_VIOLATION       5  access denied, a sharing
//   WRITE_PROTECT DIR_NOT_EMPTY              conflict or a busy name:
//   DELETE_PENDING BUSY                      callers retry 5
//   INVALID_HANDLE                        6  invalid handle
//   NOT_ENOUGH_MEMORY OUTOFMEMORY         8  not enough memory
//   NOT_SAME_DEVICE                      17  not the same device
//   LOCK_VIOLATION                       33  lock violation
//   FILE_EXISTS ALREADY_EXISTS           80  file exists
//   INVALID_PARAMETER                    87  invalid parameter
//   DISK_FULL HANDLE_DISK_FULL          101  disk full
//   anything else                       100  disk error
int16_t statusFromError(DWORD err) {
  switch (err) {
    case ERROR_SUCCESS: return kStatusOk;
    case ERROR_FILE_NOT_FOUND: return kStatusFileNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_DIRECTORY:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME: return kStatusPathNotFound;
    case ERROR_TOO_MANY_OPEN_FILES: return kStatusTooManyOpen;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_WRITE_PROTECT:
    case ERROR_DIR_NOT_EMPTY:
    case ERROR_DELETE_PENDING:
    case ERROR_BUSY: return kStatusAccessDenied;
    case ERROR_INVALID_HANDLE: return kStatusBadHandle;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return kStatusNoMemory;
    case ERROR_NOT_SAME_DEVICE: return 17;
    case ERROR_LOCK_VIOLATION: return kStatusLockViolation;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return kStatusFileExists;
    case ERROR_INVALID_PARAMETER: return 87;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return kStatusDiskFull;
    default: return kStatusDiskError;
  }
}

int16_t lastStatus() { return statusFromError(GetLastError()); }

int16_t lockStatusFromError(DWORD err) {
  switch (err) {
    case ERROR_LOCK_VIOLATION:
    case ERROR_SHARING_VIOLATION:
    case ERROR_IO_PENDING: return kStatusLockViolation;
    // No lock support in this file system (some network shares).
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_FUNCTION: return kStatusUnsupported;
    default: return statusFromError(err);
  }
}

int64_t unixNanos(const FILETIME& ft) {
  constexpr int64_t kEpochDelta = 116444736000000000LL;  // 1601 to 1970, in 100 ns
  const int64_t ticks =
      static_cast<int64_t>((static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
  return (ticks - kEpochDelta) * 100;
}

}  // namespace win32

namespace {

using win32::lastStatus;
using win32::OpenKind;
using win32::resolve;
using win32::widePath;

// Standard input and output carry code page 866 bytes and CR LF line ends
// as they are: the C runtime's text mode would add a CR before every LF of
// ours and drop CRs it reads.
const bool g_binaryStdio = [] {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  return true;
}();

// How long a delete or replace waits for another handle to let the name go.
constexpr int kNameRetries = 50;
constexpr DWORD kNameRetryDelayMs = 20;

template <typename Attempt>
int16_t retryRefused(Attempt attempt) {
  int16_t st = attempt();
  for (int i = 1; i < kNameRetries && st == kStatusAccessDenied; ++i) {
    Sleep(kNameRetryDelayMs);
    st = attempt();
  }
  return st;
}

DWORD attributesOf(const std::string& native) {
  return GetFileAttributesW(widePath(native.empty() ? std::string(".") : native).c_str());
}

bool isDirectoryNative(const std::string& native) {
  DWORD a = attributesOf(native);
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Last write time of a native path; `want` names the kind: 1 a directory,
// 2 a regular file (no link), 0 anything.
int64_t writeTime(const std::string& native, int want) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  const std::string path = native.empty() ? std::string(".") : native;
  if (!GetFileAttributesExW(widePath(path).c_str(), GetFileExInfoStandard, &data)) return -1;
  const bool dir = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if (want == 1 && !dir) return -1;
  if (want == 2 && (dir || (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)) return -1;
  return win32::unixNanos(data.ftLastWriteTime);
}

int16_t moveNative(const std::string& from, const std::string& to, DWORD flags) {
  if (MoveFileExW(widePath(from).c_str(), widePath(to).c_str(), flags)) return kStatusOk;
  return lastStatus();
}

// The rename of Windows 10 (1809 on) that replaces a target open elsewhere,
// as rename(2) does: the open handles keep the old file.
bool renameOverOpen(const std::string& from, const std::string& to) {
  HANDLE h = CreateFileW(widePath(from).c_str(), DELETE | SYNCHRONIZE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const std::wstring target = win32::widen(to);
  const std::size_t nameBytes = target.size() * sizeof(wchar_t);
  std::vector<uint8_t> buf(sizeof(FILE_RENAME_INFO) + nameBytes, 0);
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buf.data());
  // The flags word stands where the older structure has ReplaceIfExists.
  constexpr DWORD kReplaceIfExists = 0x1, kPosixSemantics = 0x2;
  const DWORD flags = kReplaceIfExists | kPosixSemantics;
  std::memcpy(buf.data(), &flags, sizeof flags);
  info->FileNameLength = static_cast<DWORD>(nameBytes);
  std::memcpy(info->FileName, target.data(), nameBytes);
  constexpr auto kFileRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
  bool ok = SetFileInformationByHandle(h, kFileRenameInfoEx, info, static_cast<DWORD>(buf.size()));
  CloseHandle(h);
  return ok;
}

// Replaces `to`, which may be open elsewhere. A plain replacing move is
// atomic but refused while another handle has the target open; the rename
// of newer systems is tried next; where the system has neither (older
// Windows, wine), the target is first renamed out of the way (an open file
// may be renamed when it shares delete), the new file takes its name, and
// the old one is deleted under the other name. Only that last road has a
// moment without the target, and a kill there leaves the old file as
// "<name>~gone".
int16_t replaceNative(const std::string& from, const std::string& to) {
  int16_t st = moveNative(from, to, MOVEFILE_REPLACE_EXISTING);
  if (st != kStatusAccessDenied) return st;
  if (renameOverOpen(from, to)) return kStatusOk;
  const std::string away = to + "~gone";
  DeleteFileW(widePath(away).c_str());  // a leftover of an earlier kill
  if (moveNative(to, away, 0) != kStatusOk) return st;
  st = moveNative(from, to, 0);
  if (st != kStatusOk) {
    moveNative(away, to, 0);
    return st;
  }
  DeleteFileW(widePath(away).c_str());
  return kStatusOk;
}

class Win32Env final : public Env {
 public:
  std::string resolvePath(std::string_view path) override { return resolve(path); }

  int16_t openFile(std::string_view path, uint8_t mode, std::unique_ptr<File>* out) override {
    return win32::openNative(resolve(path), mode, OPEN_EXISTING, OpenKind::kAny, false, false, out);
  }

  int16_t openRegular(std::string_view path, uint8_t mode, std::unique_ptr<File>* out) override {
    return win32::openNative(resolve(path), mode, OPEN_EXISTING, OpenKind::kRegular, false, false,
                             out);
  }

  int16_t openAppend(std::string_view path, std::unique_ptr<File>* out) override {
    int16_t st = win32::openNative(resolve(path), kModeReadWriteShared, OPEN_ALWAYS, OpenKind::kAny,
                                   false, true, out);
    if (st == kStatusFileNotFound) st = kStatusPathNotFound;
    return st;
  }

  int16_t createFile(std::string_view path, uint8_t mode, bool exclusive,
                     std::unique_ptr<File>* out) override {
    // Read+write whatever the access nibble says; the file is new.
    uint8_t rwMode = static_cast<uint8_t>((mode & 0xF0) | 0x02);
    int16_t st = win32::openNative(resolve(path), rwMode, exclusive ? CREATE_NEW : OPEN_ALWAYS,
                                   OpenKind::kAny, !exclusive, false, out);
    if (st == kStatusFileNotFound) st = kStatusPathNotFound;
    return st;
  }

  int16_t findFiles(std::string_view pattern, uint8_t attrMask, bool wantSize,
                    std::vector<DirEntry>* out) override {
    return win32::findNative(pattern, attrMask, wantSize, out);
  }

  int16_t listRegularFiles(std::string_view native,
                           const std::function<void(std::string_view)>& each) override {
    return win32::listRegularNative(native, each);
  }

  int16_t removeFile(std::string_view path) override { return removeExact(resolve(path)); }

  // MoveFileExW without MOVEFILE_REPLACE_EXISTING refuses an existing
  // target in any letter case, atomically.
  int16_t renameNoReplace(std::string_view from, std::string_view to) override {
    return renameExactNoReplace(resolve(from), resolve(to));
  }

  int16_t renameReplace(std::string_view from, std::string_view to) override {
    const std::string src = resolve(from), dst = resolve(to);
    return retryRefused([&] { return replaceNative(src, dst); });
  }

  int16_t makeDirectory(std::string_view path) override {
    std::string native = resolve(path);
    while (native.size() > 1 && native.back() == '/') native.pop_back();
    if (!CreateDirectoryW(widePath(native).c_str(), nullptr)) return lastStatus();
    return kStatusOk;
  }

  bool isDirectory(std::string_view path) override {
    std::string native = resolve(path);
    return !native.empty() && isDirectoryNative(native);
  }

  int16_t clearAttributes(std::string_view path) override {
    const std::string native = resolve(path);
    DWORD a = attributesOf(native);
    if (a == INVALID_FILE_ATTRIBUTES) return lastStatus();
    if ((a & FILE_ATTRIBUTE_READONLY) != 0 &&
        !SetFileAttributesW(widePath(native).c_str(), a & ~FILE_ATTRIBUTE_READONLY)) {
      return lastStatus();
    }
    return kStatusOk;
  }

  int64_t modificationTime(std::string_view path) override { return writeTime(resolve(path), 0); }

  // NTFS journals its directories: a rename is durable once it returns.
  int16_t syncDirectory(std::string_view path) override {
    return isDirectoryNative(resolve(path)) ? kStatusOk : kStatusPathNotFound;
  }

  int16_t openExact(std::string_view native, uint8_t mode, std::unique_ptr<File>* out,
                    int64_t* size) override {
    int16_t st = win32::openNative(std::string(native), mode, OPEN_EXISTING, OpenKind::kExactFile,
                                   false, false, out, size);
    return st == kStatusNotRegular ? kStatusFileNotFound : st;
  }

  int16_t openForReadingExact(std::string_view native, uint8_t mode,
                              std::unique_ptr<File>* out) override {
    return win32::openNative(std::string(native), static_cast<uint8_t>(mode & 0xF0), OPEN_EXISTING,
                             OpenKind::kRegular, false, false, out);
  }

  int16_t createExact(std::string_view native, std::unique_ptr<File>* out) override {
    int16_t st = win32::openNative(std::string(native), kModeReadWriteShared, CREATE_NEW,
                                   OpenKind::kAny, false, false, out);
    if (st == kStatusFileNotFound) st = kStatusPathNotFound;
    return st;
  }

  int16_t renameExactNoReplace(std::string_view from, std::string_view to) override {
    const std::string src(from), dst(to);
    return retryRefused([&] { return moveNative(src, dst, 0); });
  }

  int16_t removeExact(std::string_view native) override {
    const std::wstring wide = widePath(native);
    return retryRefused([&] { return DeleteFileW(wide.c_str()) ? kStatusOk : lastStatus(); });
  }

  bool existsExact(std::string_view native) override {
    return attributesOf(std::string(native)) != INVALID_FILE_ATTRIBUTES;
  }

  int64_t modificationTimeExact(std::string_view native) override {
    return writeTime(std::string(native), 1);
  }

  // One entry is one volume and one file index, however it is reached.
  bool sameEntryExact(std::string_view a, std::string_view b) override {
    BY_HANDLE_FILE_INFORMATION ia, ib;
    return identify(std::string(a), &ia) && identify(std::string(b), &ib) &&
           ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
           ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow;
  }

  int64_t fileChangedExact(std::string_view native) override {
    return writeTime(std::string(native), 2);
  }

  int64_t fileClockNow() override {
    FILETIME ft;
    GetSystemTimePreciseAsFileTime(&ft);
    return win32::unixNanos(ft);
  }

  // Local time and offset from one reading of the clock.
  LocalTime localTime() override {
    FILETIME utc, local;
    GetSystemTimePreciseAsFileTime(&utc);
    SYSTEMTIME su, sl;
    FileTimeToSystemTime(&utc, &su);
    if (!SystemTimeToTzSpecificLocalTime(nullptr, &su, &sl)) sl = su;
    SystemTimeToFileTime(&sl, &local);
    LocalTime t;
    t.year = sl.wYear;
    t.month = sl.wMonth;
    t.day = sl.wDay;
    t.hour = sl.wHour;
    t.minute = sl.wMinute;
    t.second = sl.wSecond > 59 ? 59 : sl.wSecond;
    t.hundredths = sl.wMilliseconds / 10;
    const int64_t diff = (win32::unixNanos(local) - win32::unixNanos(utc)) / 1000000000;
    t.utcOffsetMinutes = static_cast<int>((diff >= 0 ? diff + 30 : diff - 30) / 60);
    return t;
  }

  // Values are names more often than not (FIDOCONFIG): code page 866, as
  // every name above this layer.
  bool environmentValue(std::string_view name, std::string* value) override {
    const std::wstring wname = win32::widen(name);
    DWORD need = GetEnvironmentVariableW(wname.c_str(), nullptr, 0);
    if (need == 0) return false;
    std::wstring buf(need, L'\0');
    DWORD got = GetEnvironmentVariableW(wname.c_str(), buf.data(), need);
    if (got >= need) return false;
    buf.resize(got);
    *value = win32::narrow(buf);
    return true;
  }

  uint32_t millisecondsSinceMidnight() override {
    SYSTEMTIME st;
    GetLocalTime(&st);
    return static_cast<uint32_t>((st.wHour * 3600 + st.wMinute * 60 + st.wSecond) * 1000 +
                                 st.wMilliseconds);
  }

  void sleepMs(uint32_t ms) override { Sleep(ms); }

  void seedRandom(uint32_t seed) override { random_.seed(seed); }

  uint32_t randomBelow(uint32_t n) override {
    if (n == 0) return 0;
    return static_cast<uint32_t>(random_() % n);
  }

  int16_t randomBytes(uint8_t* buf, std::size_t n) override {
    while (n > 0) {
      ULONG step = static_cast<ULONG>(n > 0x10000000 ? 0x10000000 : n);
      if (BCryptGenRandom(nullptr, buf, step, BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0) {
        return kStatusDiskError;
      }
      buf += step;
      n -= step;
    }
    return kStatusOk;
  }

 private:
  static bool identify(const std::string& native, BY_HANDLE_FILE_INFORMATION* info) {
    const std::string path = native.empty() ? std::string(".") : native;
    HANDLE h = CreateFileW(widePath(path).c_str(), 0,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    bool ok = GetFileInformationByHandle(h, info) != 0;
    CloseHandle(h);
    return ok;
  }

  std::mt19937 random_{static_cast<uint32_t>(GetTickCount())};
};

}  // namespace

// The platform's own Env; the name stays from the first platform.
Env* Env::posix() {
  // Never destroyed: files may still be closed from static destructors.
  static Env* env = new Win32Env;
  return env;
}

}  // namespace platform
