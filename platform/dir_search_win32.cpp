// DOS directory search over FindFirstFileExW.
//
// Unlike POSIX, Windows keeps the DOS attributes: hidden, system and
// read-only come from the file system as they are (a name starting with
// "." is not hidden here), directories carry the directory bit, and every
// other entry is archive, as on POSIX. The wildcard is matched by this
// layer, not by the system, whose patterns also match the short 8.3 names
// ("*.MSG" would find "1.MSGX" through "1~1.MSG"). One entry of the search
// carries the name, attributes and size: no look per file is needed.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win32_internal.h"

namespace platform::win32 {

namespace {

constexpr uint8_t kFilteredBits = kAttrHidden | kAttrSystem | kAttrDirectory | kAttrVolume;

uint8_t attributesOf(DWORD a) {
  uint8_t attr = (a & FILE_ATTRIBUTE_DIRECTORY) ? kAttrDirectory : kAttrArchive;
  if (a & FILE_ATTRIBUTE_READONLY) attr |= kAttrReadOnly;
  if (a & FILE_ATTRIBUTE_HIDDEN) attr |= kAttrHidden;
  if (a & FILE_ATTRIBUTE_SYSTEM) attr |= kAttrSystem;
  return attr;
}

int64_t sizeOf(const WIN32_FIND_DATAW& fd) {
  if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return 0;
  return (static_cast<int64_t>(fd.nFileSizeHigh) << 32) | fd.nFileSizeLow;
}

// The search's status when FindFirstFileExW finds nothing: an empty result
// for a directory that is there, 3 for one that is not.
int16_t noMatchStatus(DWORD err) {
  if (err == ERROR_FILE_NOT_FOUND || err == ERROR_NO_MORE_FILES) return kStatusOk;
  if (err == ERROR_PATH_NOT_FOUND || err == ERROR_DIRECTORY || err == ERROR_INVALID_NAME) {
    return kStatusPathNotFound;
  }
  return statusFromError(err);
}

// Calls `each` for every entry of the search `pattern` (a native path with
// a final "*" or a plain name).
template <typename Each>
int16_t search(const std::string& pattern, Each each) {
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileExW(widePath(pattern).c_str(), FindExInfoBasic, &fd,
                              FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (h == INVALID_HANDLE_VALUE) return noMatchStatus(GetLastError());
  do {
    each(fd);
  } while (FindNextFileW(h, &fd));
  DWORD err = GetLastError();
  FindClose(h);
  return err == ERROR_NO_MORE_FILES ? kStatusOk : statusFromError(err);
}

std::string inDirectory(std::string_view native, std::string_view name) {
  std::string path(native);
  if (!path.empty() && path.back() != '/' && path.back() != ':') path += '/';
  path += name;
  return path;
}

}  // namespace

int16_t findNative(std::string_view dosPattern, uint8_t attrMask, bool wantSize,
                   std::vector<DirEntry>* out) {
  out->clear();
  std::string_view dirPart, namePart;
  layer::splitPattern(dosPattern, &dirPart, &namePart);
  const std::string dir = resolve(dirPart);
  if (!dir.empty()) {
    DWORD a = GetFileAttributesW(widePath(dir).c_str());
    if (a == INVALID_FILE_ATTRIBUTES || (a & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      return kStatusPathNotFound;
    }
  }
  if (namePart.empty()) return kStatusOk;
  const bool wild = namePart.find_first_of("*?") != std::string_view::npos;
  // A plain name is one lookup, however large the directory is; the
  // search gives its spelling on disk.
  int16_t st = search(inDirectory(dir, wild ? std::string_view("*") : namePart),
                      [&](const WIN32_FIND_DATAW& fd) {
                        std::string name = narrow(fd.cFileName);
                        if (wild && !layer::wildcardMatch(namePart, name)) return;
                        uint8_t attr = attributesOf(fd.dwFileAttributes);
                        if ((attr & kFilteredBits & ~attrMask) != 0) return;
                        DirEntry e;
                        e.name = std::move(name);
                        e.attr = attr;
                        if (wantSize) e.size = sizeOf(fd);
                        out->push_back(std::move(e));
                      });
  if (st != kStatusOk) return st;
  std::sort(out->begin(), out->end(),
            [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return kStatusOk;
}

// Links (reparse points), directories and dot names are left out; a
// device never stands in a directory on Windows.
int16_t listRegularNative(std::string_view native,
                          const std::function<void(std::string_view)>& each) {
  const std::string dir(native);
  if (!dir.empty()) {
    DWORD a = GetFileAttributesW(widePath(dir).c_str());
    if (a == INVALID_FILE_ATTRIBUTES || (a & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      return kStatusPathNotFound;
    }
  }
  return search(inDirectory(dir, "*"), [&](const WIN32_FIND_DATAW& fd) {
    if (fd.cFileName[0] == L'.') return;
    if (fd.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) return;
    each(narrow(fd.cFileName));
  });
}

}  // namespace platform::win32
