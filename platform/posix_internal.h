// Pieces of the POSIX Env that live in their own files. Only platform/
// includes this header.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/env.h"

namespace platform::posix {

// The DOS-style status of an errno value (the one table, env_posix.cpp).
int16_t statusFromErrno(int err);
// The status of a failed region-lock request: a lock held elsewhere is 33,
// a file system without locks is 1 (callers count it as success).
int16_t lockStatusFromErrno(int err);

// Native spelling of a DOS-style path (path_resolve.cpp).
std::string resolve(std::string_view dosPath);
// True when the byte strings are equal with ASCII letters folded.
bool sameIgnoringCase(std::string_view a, std::string_view b);
// ASCII letters to lower case; every other byte as it is (names in code
// page 866 compare byte for byte beyond ASCII).
inline char foldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// Opens a native path: `flags` are the open(2) flags beyond the access
// mode, which comes from the low nibble of `mode`; the sharing nibble 0x20
// takes the deny-write guard (file_posix.cpp). `truncateAfterGuard` empties
// the file once the guard is held.
// `size`, when given, gets the size that the open's own fstat saw. Without
// `statAtOpen` there is no fstat: a directory then opens read-only and
// fails at its first read instead. `regularOnly` always looks, and closes
// anything but a regular file again with kStatusNotRegular.
int16_t openNative(const std::string& native, uint8_t mode, int flags, bool truncateAfterGuard,
                   std::unique_ptr<File>* out, int64_t* size = nullptr, bool statAtOpen = true,
                   bool regularOnly = false);

// An unnamed file in the directory `native` (Env::createUnnamed).
int16_t createUnnamedNative(const std::string& native, std::unique_ptr<File>* out);

// DOS wildcard match of a name, ASCII case ignored (dir_search.cpp).
bool wildcardMatch(std::string_view pattern, std::string_view name);
int16_t listRegularNative(std::string_view native,
                          const std::function<void(std::string_view)>& each);
int16_t findNative(std::string_view dosPattern, uint8_t attrMask, bool wantSize,
                   std::vector<DirEntry>* out);

}  // namespace platform::posix
