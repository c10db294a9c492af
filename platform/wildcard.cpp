// DOS wildcards and case-blind names, the same on every platform.
#include <string_view>

#include "platform/layer_internal.h"

namespace platform::layer {

namespace {

bool globMatch(std::string_view p, std::string_view n) {
  std::size_t pi = 0, ni = 0;
  std::size_t starP = std::string_view::npos, starN = 0;
  while (ni < n.size()) {
    if (pi < p.size() && p[pi] == '*') {
      starP = pi++;
      starN = ni;
    } else if (pi < p.size() && (p[pi] == '?' || foldAscii(p[pi]) == foldAscii(n[ni]))) {
      ++pi;
      ++ni;
    } else if (starP != std::string_view::npos) {
      pi = starP + 1;
      ni = ++starN;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  return pi == p.size();
}

}  // namespace

// "*" is any run of characters, "?" exactly one; a final ".*" also matches
// a name without a dot, as DOS lets "*.*" and "NEWS.*" match "NEWS".
bool wildcardMatch(std::string_view pattern, std::string_view name) {
  if (globMatch(pattern, name)) return true;
  if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" &&
      name.find('.') == std::string_view::npos) {
    return globMatch(pattern.substr(0, pattern.size() - 2), name);
  }
  return false;
}

bool sameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (foldAscii(a[i]) != foldAscii(b[i])) return false;
  }
  return true;
}

void splitPattern(std::string_view dosPattern, std::string_view* dirPart,
                  std::string_view* namePart) {
  std::size_t cut = dosPattern.find_last_of("\\/");
  if (cut == std::string_view::npos && dosPattern.size() >= 2 && dosPattern[1] == ':') cut = 1;
  *dirPart = cut == std::string_view::npos ? std::string_view() : dosPattern.substr(0, cut + 1);
  *namePart = cut == std::string_view::npos ? dosPattern : dosPattern.substr(cut + 1);
}

}  // namespace platform::layer
