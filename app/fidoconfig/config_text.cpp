/*
 * Cuts and compares configuration text one piece at a time, keeping no state between calls.
 * Comparisons and wildcards fold case through lowerAscii, so they agree on what counts as the same
 * letter. The views that trim and stripComment return point into the caller's text, which must
 * outlive them; lower and tokens return copies.
 */
#include "app/fidoconfig/config_text.h"

#include <algorithm>
#include <cstddef>

namespace fidoconfig {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

namespace {

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = lowerAscii(c);
  return out;
}

bool sameWord(std::string_view a, std::string_view b) {
  // The length test must come first: std::equal reads as many characters of b as a has.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return lowerAscii(x) == lowerAscii(y);
         });
}

std::string_view trim(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::vector<std::string> tokens(std::string_view line) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (true) {
    while (i < line.size() && isBlank(line[i])) ++i;
    if (i == line.size()) return out;
    const std::size_t start = i;
    while (i < line.size() && !isBlank(line[i])) ++i;
    out.emplace_back(line.substr(start, i - start));
  }
}

bool wildMatch(std::string_view pattern, std::string_view text) {
  std::size_t p = 0, t = 0, starP = std::string_view::npos, starT = 0;
  while (t < text.size()) {
    if (p < pattern.size() &&
        (pattern[p] == '?' || lowerAscii(pattern[p]) == lowerAscii(text[t]))) {
      ++p, ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      starP = p++, starT = t;
    } else if (starP != std::string_view::npos) {
      // Backs up to the latest star and lets it take one more character: a*bc on abbc fails at the
      // second b, then restarts with the star holding the first.
      p = starP + 1, t = ++starT;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// The comment character starts a comment as the first thing on a line, and
// elsewhere only as a word of its own: "C#" and "[#]" are text.
std::string_view stripComment(std::string_view line, char mark) {
  const std::size_t first = line.find_first_not_of(" \t");
  if (first == std::string_view::npos || line[first] == mark) return {};
  for (std::size_t i = first + 1; i < line.size(); ++i) {
    // In "/c/c# # a comment" the first mark follows a letter and stays; the second stands between
    // blanks and cuts the line, leaving the blank before it.
    if (line[i] == mark && isBlank(line[i - 1]) && (i + 1 == line.size() || isBlank(line[i + 1]))) {
      return line.substr(0, i);
    }
  }
  return line;
}

// `[`]` is an escaped backquote and asks for nothing.
bool runsCommand(std::string_view line) {
  std::size_t quotes = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line.substr(i, 3) == "[`]") {
      i += 2;
    } else if (line[i] == '`') {
      ++quotes;
    }
  }
  // A command needs an opening and a closing backquote, so a single one does not count.
  return quotes >= 2;
}

}  // namespace fidoconfig
