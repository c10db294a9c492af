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
#include "platform/layer_internal.h"

namespace platform::posix {

// The DOS-style status of an errno value (the one table, env_posix.cpp).
int16_t statusFromErrno(int err);
// The status of a failed region-lock request: a lock held elsewhere is 33,
// a file system without locks is 1 (callers count it as success).
int16_t lockStatusFromErrno(int err);

// Native spelling of a DOS-style path (path_resolve.cpp).
std::string resolve(std::string_view dosPath);
using layer::foldAscii;
using layer::sameIgnoringCase;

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

using layer::wildcardMatch;  // layer_internal.h
int16_t listRegularNative(std::string_view native,
                          const std::function<void(std::string_view)>& each);
int16_t findNative(std::string_view dosPattern, uint8_t attrMask, bool wantSize,
                   std::vector<DirEntry>* out);

}  // namespace platform::posix
