// DOS-style paths on Windows: the file system itself finds names in any
// letter case, so nothing is looked up. A drive stays a drive ("C:\MAIL"
// and the drive-relative "C:MAIL" keep their meaning), "\" and "/" both
// separate, and the native spelling uses "/" throughout (which every Win32
// call takes), so that callers that join or split native paths at "/" work
// as on POSIX. A UNC prefix ("\\server\share") keeps its two separators.
#include <string>
#include <string_view>

#include "platform/win32_internal.h"

namespace platform::win32 {

namespace {

bool isSeparator(char c) { return c == '\\' || c == '/'; }

}  // namespace

std::string resolve(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  std::size_t i = 0;
  if (path.size() >= 2 && path[1] == ':' &&
      ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'))) {
    out.append(path.substr(0, 2));
    i = 2;
  } else if (path.size() >= 2 && isSeparator(path[0]) && isSeparator(path[1])) {
    out.append("//");
    i = 2;
    while (i < path.size() && isSeparator(path[i])) ++i;
  }
  for (; i < path.size(); ++i) {
    if (!isSeparator(path[i])) {
      out.push_back(path[i]);
    } else if (out.empty() || out.back() != '/') {
      out.push_back('/');
    }
  }
  return out;
}

}  // namespace platform::win32
