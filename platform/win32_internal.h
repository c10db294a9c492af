// Pieces of the Win32 Env that live in their own files. Only platform/
// includes this header, and only in the Windows build.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/env.h"
#include "platform/layer_internal.h"

namespace platform::win32 {

// Names are code page 866 bytes everywhere above this layer (the control
// file's character set); the system takes and gives UTF-16 (names.cpp).
std::wstring widen(std::string_view cp866);
std::string narrow(std::wstring_view utf16);  // '?' for what 866 lacks
// A native path for the system's calls: widen, and long paths in the form
// that takes them.
std::wstring widePath(std::string_view native);

// The DOS-style status of a Win32 error (the one table, env_win32.cpp).
int16_t statusFromError(DWORD err);
// The status of GetLastError() now.
int16_t lastStatus();
// A failed region-lock request: a lock held elsewhere is 33, a file system
// without locks is 1 (callers count it as success).
int16_t lockStatusFromError(DWORD err);

// Native spelling of a DOS-style path (path_resolve_win32.cpp).
std::string resolve(std::string_view dosPath);

// Nanoseconds since 1970 of a FILETIME (100 ns steps since 1601).
int64_t unixNanos(const FILETIME& ft);

// How openNative treats what it opened.
enum class OpenKind {
  kAny,        // whatever the name is (a directory answers 5, as on POSIX)
  kRegular,    // anything but a regular file answers kStatusNotRegular
  kExactFile,  // a regular file under its own name: a link is not followed
};

// Opens or creates a native path (file_win32.cpp): access from the low
// nibble of `mode`, sharing from its high nibble, `disposition` as
// CreateFileW takes it. `truncate` empties the file once the open (and so
// its share check) has succeeded; `append` makes every write land at the
// end. `size`, when given, gets the size at open (-1: unknown).
int16_t openNative(const std::string& native, uint8_t mode, DWORD disposition, OpenKind kind,
                   bool truncate, bool append, std::unique_ptr<File>* out, int64_t* size = nullptr);

// Directory search (dir_search_win32.cpp).
int16_t listRegularNative(std::string_view native,
                          const std::function<void(std::string_view)>& each);
int16_t findNative(std::string_view dosPattern, uint8_t attrMask, bool wantSize,
                   std::vector<DirEntry>* out);

}  // namespace platform::win32
