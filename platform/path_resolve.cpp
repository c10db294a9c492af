// DOS-style paths on a case-sensitive file system.
//
// The system's names come from control files, from other FidoNet programs
// and from its own upper-casing of the command line, so "C:\FIDO\NETMAIL\"
// must find /fido/netmail and "2.MSG" must find 2.msg. Every component that
// exists is looked up without regard to ASCII case; the cheap case comes
// first: one stat of the whole path as spelled. Only when that misses is the
// path walked, and a directory is read only for a component whose exact
// spelling is absent. When several names differ only in case, the byte-wise
// smallest wins, so every lookup of one name agrees on one file. A missing
// component keeps the spelling it was asked for, which is how new files and
// directories get their names.
#include <dirent.h>
#include <sys/stat.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/posix_internal.h"

namespace platform::posix {

namespace {

bool isSeparator(char c) { return c == '\\' || c == '/'; }

bool exists(const std::string& native) {
  struct stat st;
  return lstat(native.c_str(), &st) == 0;
}

// The on-disk spelling of `name` in `dir` ("" for the current directory),
// or "" when no entry matches in any case.
std::string findCaseVariant(const std::string& dir, std::string_view name) {
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return std::string();
  std::string best;
  while (struct dirent* e = readdir(d)) {
    std::string_view candidate(e->d_name);
    if (!sameIgnoringCase(candidate, name)) continue;
    if (best.empty() || candidate.compare(best) < 0) best = std::string(candidate);
  }
  closedir(d);
  return best;
}

}  // namespace

std::string resolve(std::string_view path) {
  bool absolute = false;
  // A drive prefix stands for the root: "C:\MAIL" and "C:MAIL" are /MAIL.
  if (path.size() >= 2 && path[1] == ':' &&
      ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'))) {
    path.remove_prefix(2);
    absolute = true;
  }
  if (!path.empty() && isSeparator(path.front())) absolute = true;
  bool trailing = !path.empty() && isSeparator(path.back());

  std::vector<std::string_view> parts;
  std::size_t i = 0;
  while (i < path.size()) {
    while (i < path.size() && isSeparator(path[i])) ++i;
    std::size_t start = i;
    while (i < path.size() && !isSeparator(path[i])) ++i;
    if (i > start) parts.push_back(path.substr(start, i - start));
  }

  std::string spelled = absolute ? "/" : "";
  for (std::size_t k = 0; k < parts.size(); ++k) {
    if (k > 0) spelled += '/';
    spelled += parts[k];
  }
  if (parts.empty()) return spelled;  // "", or "/" for a root or a bare drive
  if (trailing) spelled += '/';
  if (exists(spelled)) return spelled;

  // Walk the components; `prefixExists` stays true while the directory
  // walked so far is real, afterwards the spelling asked for is kept.
  std::string native = absolute ? "/" : "";
  bool prefixExists = true;
  for (std::size_t k = 0; k < parts.size(); ++k) {
    std::string_view part = parts[k];
    std::string dir = native;  // the directory this component lives in
    if (k > 0) native += '/';
    if (!prefixExists || part == "." || part == "..") {
      native += part;
      continue;
    }
    std::string exact = native + std::string(part);
    if (exists(exact)) {
      native = std::move(exact);
      continue;
    }
    std::string variant = findCaseVariant(dir, part);
    if (variant.empty()) {
      native += part;
      prefixExists = false;
    } else {
      native += variant;
    }
  }
  if (trailing) native += '/';
  return native;
}

}  // namespace platform::posix
