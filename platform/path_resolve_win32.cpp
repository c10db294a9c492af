// DOS-style paths on Windows. The file system finds names in any letter
// case itself; the walk here only gives each existing component its
// spelling on disk, as the POSIX layer does, so that a name the caller
// compares with a directory listing, or shows, reads as stored. A drive
// stays a drive ("C:\MAIL" and the drive-relative "C:MAIL" keep their
// meaning), "\" and "/" both separate, and the native spelling uses "/"
// throughout (which every Win32 call takes), so that callers that join or
// split native paths at "/" work as on POSIX. A UNC prefix
// ("\\server\share") keeps its two separators and is not looked up.
#include <string>
#include <string_view>
#include <vector>

#include "platform/win32_internal.h"

namespace platform::win32 {

namespace {

bool isSeparator(char c) { return c == '\\' || c == '/'; }

// The spelling on disk of `name` in the directory `prefix` (a native path
// ending in "/" or ":", or ""), or "" when there is no such entry. A match
// through a short 8.3 name ("PROGRA~1") keeps the spelling asked for.
std::string spellingOnDisk(const std::string& prefix, std::string_view name) {
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileExW(widePath(prefix + std::string(name)).c_str(), FindExInfoBasic, &fd,
                              FindExSearchNameMatch, nullptr, 0);
  if (h == INVALID_HANDLE_VALUE) return std::string();
  FindClose(h);
  std::string found = narrow(fd.cFileName);
  return layer::sameIgnoringCase(found, name) ? found : std::string(name);
}

}  // namespace

std::string resolve(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  std::size_t i = 0;
  std::size_t fixedParts = 0;  // UNC server and share: never looked up
  if (path.size() >= 2 && path[1] == ':' &&
      ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'))) {
    out.append(path.substr(0, 2));
    i = 2;
  } else if (path.size() >= 2 && isSeparator(path[0]) && isSeparator(path[1])) {
    out.append("//");
    fixedParts = 2;
    i = 2;
  }
  if (i < path.size() && isSeparator(path[i])) {
    out.push_back('/');
    ++i;
  }
  std::vector<std::string_view> parts;
  while (i < path.size()) {
    while (i < path.size() && isSeparator(path[i])) ++i;
    std::size_t start = i;
    while (i < path.size() && !isSeparator(path[i])) ++i;
    if (i > start) parts.push_back(path.substr(start, i - start));
  }
  const bool trailing = !path.empty() && isSeparator(path.back()) && !parts.empty();
  bool lookUp = true;  // while every directory walked so far exists
  for (std::size_t k = 0; k < parts.size(); ++k) {
    std::string_view part = parts[k];
    if (k > 0) out.push_back('/');
    if (k < fixedParts || !lookUp || part == "." || part == ".." ||
        part.find_first_of("*?") != std::string_view::npos) {
      out.append(part);
      continue;
    }
    std::string disk = spellingOnDisk(out, part);
    if (disk.empty()) {
      lookUp = false;
      out.append(part);
    } else {
      out.append(disk);
    }
  }
  if (trailing) out.push_back('/');
  return out;
}

}  // namespace platform::win32
