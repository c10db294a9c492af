#include "app/fidoconfig/area_lines.h"

#include <algorithm>

#include "app/fidoconfig/config_text.h"

namespace fidoconfig {
namespace {

// Options that take the next word as their value; every other option
// stands alone.
bool takesValue(std::string_view option) {
  static const char* const kWithValue[] = {
      "a", "p", "$m", "g", "lr", "lw", "dupecheck", "dupehistory", "scan", "tooold", "toonew"};
  for (const char* name : kWithValue) {
    if (option == name) return true;
  }
  return false;
}

char typeLetter(std::string_view word) {
  if (sameWord(word, "squish")) return 'S';
  if (sameWord(word, "jam")) return 'J';
  if (sameWord(word, "msg")) return 'F';
  return 0;
}

bool isAreaKeyword(std::string_view keyword) {
  return keyword == "echoarea" || keyword == "localarea" || keyword == "netmailarea" ||
         keyword == "netarea" || keyword == "badarea" || keyword == "dupearea";
}

// Netmail and local areas never take the echo defaults; the tossers'
// library gives them a Squish base unless the line says otherwise.
bool inheritsDefaults(std::string_view keyword) {
  return keyword == "echoarea" || keyword == "badarea" || keyword == "dupearea";
}

std::string canonicalKeyword(std::string_view keyword) {
  if (keyword == "echoarea") return "EchoArea";
  if (keyword == "localarea") return "LocalArea";
  if (keyword == "badarea") return "BadArea";
  if (keyword == "dupearea") return "DupeArea";
  return "NetmailArea";
}

}  // namespace

bool AreaLines::take(const std::string& keyword, const std::vector<std::string>& words,
                     const Warn& warn) {
  if (keyword == "echoareadefaults") {
    defaults_ = Defaults{};
    defaults_.seen = true;
    if (words.size() > 1 && !sameWord(words[1], "off")) applyOptions(words, 1, &defaults_, warn);
  } else if (keyword == "areagroup" && words.size() > 1) {
    Group& g = group(lower(words[1]));
    g.patterns.insert(g.patterns.end(), words.begin() + 2, words.end());
  } else if (keyword == "areagroupdefaults" && words.size() > 1) {
    // The defaults in force here, and these options over them.
    Group& g = group(lower(words[1]));
    g.hasDefaults = true;
    g.defaults = defaults_;
    applyOptions(words, 2, &g.defaults, warn);
  } else if (isAreaKeyword(keyword)) {
    addArea(keyword, words, warn);
  } else {
    return false;
  }
  return true;
}

AreaLines::Group& AreaLines::group(const std::string& name) {
  if (std::find(groupOrder_.begin(), groupOrder_.end(), name) == groupOrder_.end())
    groupOrder_.push_back(name);
  return groups_[name];
}

// Options of an area or a defaults line from word `from` on: -b and
// passthrough set the type; the options that take a value skip it, -d
// a quoted run of words; addresses and the rest are passed over.
void AreaLines::applyOptions(const std::vector<std::string>& words, std::size_t from, Defaults* d,
                             const Warn& warn) {
  for (std::size_t i = from; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (sameWord(word, "passthrough")) {
      d->passthrough = true;
      continue;
    }
    if (word.size() < 2 || word[0] != '-') continue;
    const std::string option = lower(std::string_view(word).substr(1));
    if (option == "pass") {
      d->passthrough = true;
    } else if (option == "b") {
      if (++i == words.size()) break;
      const char letter = typeLetter(words[i]);
      if (letter == 0) {
        warn("-b " + words[i] + " is not Squish, Jam or Msg: ignored");
      } else if (!d->passthrough) {
        // A passthrough area has no base: a later -b cannot give it one.
        d->type = letter;
      }
    } else if (option == "d") {
      if (++i == words.size()) break;
      if (words[i][0] == '"') {
        while ((words[i].size() < 2 || words[i].back() != '"') && i + 1 < words.size()) ++i;
      }
    } else if (takesValue(option)) {
      ++i;
    }
  }
}

const AreaLines::Defaults& AreaLines::defaultsFor(std::string_view tag) const {
  for (const std::string& name : groupOrder_) {
    const Group& g = groups_.at(name);
    if (!g.hasDefaults) continue;
    for (const std::string& pattern : g.patterns) {
      if (wildMatch(pattern, tag)) return g.defaults;
    }
  }
  return defaults_;
}

void AreaLines::addArea(const std::string& keyword, const std::vector<std::string>& words,
                        const Warn& warn) {
  if (words.size() < 2) {
    warn(words[0] + " names no area");
    return;
  }
  std::string tag = words[1];
  std::erase(tag, '"');
  Defaults d = inheritsDefaults(keyword) ? defaultsFor(tag) : Defaults{};
  // The tossers' library: Squish until the first EchoAreaDefaults, *.MSG
  // after it, whatever its manual says.
  const char inherited = d.type != 0 ? d.type : (d.seen ? 'F' : 'S');
  d.type = 0;
  std::string path;
  std::size_t next = 2;
  if (next < words.size() && sameWord(words[next], "passthrough")) {
    d.passthrough = true;
    ++next;
  } else if (next < words.size() && words[next].find('/') != std::string::npos) {
    path = words[next++];
  } else if (!d.passthrough) {
    warn("area " + tag + " has no path with \"/\": skipped");
    return;
  }
  applyOptions(words, next, &d, warn);
  if (findArea(out_, tag) != nullptr) {
    warn("area " + tag + " is defined a second time: the first one stands");
    return;
  }
  AreaEntry entry;
  entry.tag = tag;
  entry.keyword = canonicalKeyword(keyword);
  if (!d.passthrough) entry.areaId = std::string(1, d.type != 0 ? d.type : inherited) + path;
  out_.areas.push_back(std::move(entry));
}

}  // namespace fidoconfig
