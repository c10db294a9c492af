// The configuration language, from bytes to area entries: lines joined and
// stripped of comments, the preprocessor (conditions, variables, includes),
// then the area lines and the defaults they inherit.
#include <algorithm>
#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "fidoconfig/fidoconfig.h"

namespace fidoconfig {
namespace {

// A chain of includes deeper than this is a loop spelled two ways
// ("areas" and "./areas"), which the list of files read cannot tell.
constexpr int kMaxIncludeDepth = 16;

bool isBlank(char c) { return c == ' ' || c == '\t'; }

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = lowerAscii(c);
  return out;
}

bool sameWord(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return lowerAscii(x) == lowerAscii(y); });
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

// "*" and "?" wildcards without regard to ASCII case, as AreaGroup and the
// =~ condition match.
bool wildMatch(std::string_view pattern, std::string_view text) {
  std::size_t p = 0, t = 0, starP = std::string_view::npos, starT = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || lowerAscii(pattern[p]) == lowerAscii(text[t]))) {
      ++p, ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      starP = p++, starT = t;
    } else if (starP != std::string_view::npos) {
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
    if (line[i] == mark && isBlank(line[i - 1]) && (i + 1 == line.size() || isBlank(line[i + 1]))) {
      return line.substr(0, i);
    }
  }
  return line;
}

// Whether the line asks for a command's output. `[`]` is an escaped
// backquote and asks for nothing.
bool runsCommand(std::string_view line) {
  std::size_t quotes = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line.substr(i, 3) == "[`]") {
      i += 2;
    } else if (line[i] == '`') {
      ++quotes;
    }
  }
  return quotes >= 2;
}

// What an area inherits, or what a defaults line sets.
struct Defaults {
  bool seen = false;         // an EchoAreaDefaults line stood above
  bool passthrough = false;
  char type = 0;             // format letter given by -b; 0: none given
};

// Options that take the next word as their value; every other option
// stands alone.
bool takesValue(std::string_view option) {
  static const char* const kWithValue[] = {"a",           "p",    "$m",     "g",      "lr",   "lw",
                                           "dupecheck",   "dupehistory", "scan", "tooold", "toonew"};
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

struct Group {
  std::vector<std::string> patterns;
  bool hasDefaults = false;
  Defaults defaults;
};

class Parser {
 public:
  Parser(ConfigSource& source, NodeConfig* out) : source_(source), out_(*out) {}

  void readMain(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    vars_["os"] = "UNIX";
    vars_["module"] = "news";
    vars_["configdir"] = slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
    readFile(path, 0);
    if (!conditions_.empty()) warn(std::string(path), 0, "a condition is not closed by endif");
  }

 private:
  struct Condition {
    bool parentActive;
    bool active;
    bool taken;  // a branch of this condition was taken already
  };

  void warn(const std::string& file, std::size_t line, const std::string& what) {
    out_.warnings.push_back(file + (line == 0 ? "" : ":" + std::to_string(line)) + ": " + what);
  }

  bool active() const { return conditions_.empty() || conditions_.back().active; }

  void readFile(std::string_view path, int depth) {
    const std::string name(path);
    std::string bytes;
    if (!source_.readFile(path, &bytes)) {
      warn(name, 0, "cannot be read");
      return;
    }
    visited_.push_back(name);
    std::vector<std::string> physical;
    std::size_t start = 0;
    while (start <= bytes.size()) {
      std::size_t end = bytes.find('\n', start);
      if (end == std::string::npos) end = bytes.size();
      std::string line = bytes.substr(start, end - start);
      std::erase(line, '\r');
      physical.push_back(std::move(line));
      start = end + 1;
    }
    for (std::size_t i = 0; i < physical.size(); ++i) {
      const std::size_t number = i + 1;
      // Continuations are joined before comments go, so a comment ending
      // in " \" takes the next line with it, as the tossers read it.
      std::string line = std::move(physical[i]);
      while (line.size() >= 2 && line.back() == '\\' && isBlank(line[line.size() - 2]) &&
             i + 1 < physical.size()) {
        line.pop_back();
        line += physical[++i];
      }
      handleLine(name, number, stripComment(line, commentChar_), depth);
    }
  }

  void handleLine(const std::string& file, std::size_t number, std::string_view line, int depth) {
    const std::vector<std::string> words = tokens(line);
    if (words.empty()) return;
    const std::string keyword = lower(words[0]);
    const std::string_view rest = trim(line.substr(line.find(words[0]) + words[0].size()));
    const bool refused = runsCommand(line);
    if (handleCondition(file, number, keyword, rest, refused)) return;
    if (!active()) return;
    if (refused) {
      warn(file, number, "a command in backquotes is never run here: line refused");
      return;
    }
    const std::string expanded = expand(line, file, number);
    const std::vector<std::string> parts = tokens(expanded);
    if (parts.empty()) return;
    const std::string_view args = trim(std::string_view(expanded).substr(expanded.find(parts[0]) + parts[0].size()));
    if (keyword == "set") {
      setVariable(file, number, args);
    } else if (keyword == "include") {
      include(file, number, args, depth);
    } else if (keyword == "commentchar") {
      if (args.size() == 1 && std::string_view("!#$%;").find(args[0]) != std::string_view::npos) {
        commentChar_ = args[0];
      } else {
        warn(file, number, "CommentChar takes one of ! # $ % ;");
      }
    } else if (keyword == "echoareadefaults") {
      defaults_ = Defaults{};
      defaults_.seen = true;
      if (parts.size() > 1 && !sameWord(parts[1], "off")) applyOptions(parts, 1, &defaults_, file, number);
    } else if (keyword == "areagroup" && parts.size() > 1) {
      Group& g = groups_[lower(parts[1])];
      g.patterns.insert(g.patterns.end(), parts.begin() + 2, parts.end());
      if (std::find(groupOrder_.begin(), groupOrder_.end(), lower(parts[1])) == groupOrder_.end()) {
        groupOrder_.push_back(lower(parts[1]));
      }
    } else if (keyword == "areagroupdefaults" && parts.size() > 1) {
      Group& g = groups_[lower(parts[1])];
      g.hasDefaults = true;
      g.defaults = defaults_;
      applyOptions(parts, 2, &g.defaults, file, number);
      if (std::find(groupOrder_.begin(), groupOrder_.end(), lower(parts[1])) == groupOrder_.end()) {
        groupOrder_.push_back(lower(parts[1]));
      }
    } else if (isAreaKeyword(keyword)) {
      addArea(file, number, keyword, parts);
    }
  }

  // if, ifdef, ifndef, elseif (elif), else and endif; true when the line
  // was one of them. Conditions nest; a refused condition counts as false.
  bool handleCondition(const std::string& file, std::size_t number, const std::string& keyword,
                       std::string_view rest, bool refused) {
    if (keyword == "if" || keyword == "ifdef" || keyword == "ifndef") {
      const bool parent = active();
      bool value = false;
      if (parent && refused) {
        warn(file, number, "a command in backquotes is never run here: condition taken as false");
      } else if (parent) {
        value = keyword == "if" ? evaluate(file, number, rest) : (isDefined(trim(rest)) == (keyword == "ifdef"));
      }
      conditions_.push_back({parent, value, value});
      return true;
    }
    if (keyword == "elseif" || keyword == "elif" || keyword == "else" || keyword == "endif") {
      if (conditions_.empty()) {
        warn(file, number, keyword + " without if");
        return true;
      }
      Condition& c = conditions_.back();
      if (keyword == "endif") {
        conditions_.pop_back();
      } else if (keyword == "else") {
        c.active = c.parentActive && !c.taken;
        c.taken = true;
      } else {
        c.active = false;
        if (c.parentActive && !c.taken) {
          if (refused) {
            warn(file, number, "a command in backquotes is never run here: condition taken as false");
          } else {
            c.active = evaluate(file, number, rest);
          }
        }
        c.taken = c.taken || c.active;
      }
      return true;
    }
    return false;
  }

  bool isDefined(std::string_view name) {
    std::string value;
    return vars_.count(lower(name)) != 0 || source_.environment(name, &value);
  }

  // "[not] A op B" with == and != (ASCII case ignored) or =~ and !~
  // (wildcards); the operands are expanded and trimmed, quotes stay.
  bool evaluate(const std::string& file, std::size_t number, std::string_view expression) {
    bool negate = false;
    if (expression.size() > 3 && sameWord(expression.substr(0, 3), "not") && isBlank(expression[3])) {
      negate = true;
      expression = trim(expression.substr(3));
    }
    static const std::string_view kOperators[] = {"==", "!=", "=~", "!~"};
    std::size_t at = std::string_view::npos;
    std::string_view op;
    for (std::string_view candidate : kOperators) {
      const std::size_t found = expression.find(candidate);
      if (found < at) at = found, op = candidate;
    }
    if (at == std::string_view::npos) {
      warn(file, number, "a condition needs ==, !=, =~ or !~: taken as false");
      return false;
    }
    const std::string a(trim(expand(expression.substr(0, at), file, number)));
    const std::string b(trim(expand(expression.substr(at + 2), file, number)));
    bool value = op[1] == '=' ? sameWord(a, b) : wildMatch(b, a);
    if (op[0] == '!') value = !value;
    return value != negate;
  }

  // [NAME]: a variable of set, else the environment's, else empty. A "["
  // without "]" is text; [[] [`] ["] ['] [#] are the character itself.
  std::string expand(std::string_view text, const std::string& file, std::size_t number) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
      const std::size_t close = text[i] == '[' ? text.find(']', i + 1) : std::string_view::npos;
      if (close == std::string_view::npos) {
        out.push_back(text[i]);
        continue;
      }
      const std::string_view name = text.substr(i + 1, close - i - 1);
      i = close;
      if (name.size() == 1 && std::string_view("[`\"'#").find(name[0]) != std::string_view::npos) {
        out += name;
        continue;
      }
      if (auto found = vars_.find(lower(name)); found != vars_.end()) {
        out += found->second;
        continue;
      }
      std::string value;
      if (source_.environment(name, &value)) {
        out += value;
      } else {
        warn(file, number, "[" + std::string(name) + "] is not set: taken as empty");
      }
    }
    return out;
  }

  void setVariable(const std::string& file, std::size_t number, std::string_view args) {
    const std::size_t eq = args.find('=');
    if (eq == std::string_view::npos || trim(args.substr(0, eq)).empty()) {
      warn(file, number, "set needs NAME=value");
      return;
    }
    const std::string name = lower(trim(args.substr(0, eq)));
    std::string_view value = trim(args.substr(eq + 1));
    if (!value.empty() && value[0] == '"') {
      std::size_t end = 1;
      while (end < value.size() && (value[end] != '"' || value[end - 1] == '\\')) ++end;
      value = value.substr(1, end - 1);
    }
    if (value.empty()) {
      vars_.erase(name);
    } else {
      vars_[name] = std::string(value);
    }
  }

  void include(const std::string& file, std::size_t number, std::string_view path, int depth) {
    if (path.empty()) {
      warn(file, number, "include names no file");
    } else if (std::find(visited_.begin(), visited_.end(), path) != visited_.end()) {
      warn(file, number, "include of " + std::string(path) + " a second time: skipped");
    } else if (depth + 1 >= kMaxIncludeDepth) {
      warn(file, number, "includes nested too deep: " + std::string(path) + " skipped");
    } else {
      readFile(path, depth + 1);
    }
  }

  // Options of an area or a defaults line from word `from` on: -b and
  // passthrough set the type; the options that take a value skip it, -d
  // a quoted run of words; addresses and the rest are passed over.
  void applyOptions(const std::vector<std::string>& words, std::size_t from, Defaults* d,
                    const std::string& file, std::size_t number) {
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
          warn(file, number, "-b " + words[i] + " is not Squish, Jam or Msg: ignored");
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

  const Defaults& defaultsFor(std::string_view tag) const {
    for (const std::string& name : groupOrder_) {
      const Group& g = groups_.at(name);
      if (!g.hasDefaults) continue;
      for (const std::string& pattern : g.patterns) {
        if (wildMatch(pattern, tag)) return g.defaults;
      }
    }
    return defaults_;
  }

  void addArea(const std::string& file, std::size_t number, const std::string& keyword,
               const std::vector<std::string>& words) {
    if (words.size() < 2) {
      warn(file, number, words[0] + " names no area");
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
      warn(file, number, "area " + tag + " has no path with \"/\": skipped");
      return;
    }
    applyOptions(words, next, &d, file, number);
    if (findArea(out_, tag) != nullptr) {
      warn(file, number, "area " + tag + " is defined a second time: the first one stands");
      return;
    }
    AreaEntry entry;
    entry.tag = tag;
    entry.keyword = canonicalKeyword(keyword);
    if (!d.passthrough) entry.areaId = std::string(1, d.type != 0 ? d.type : inherited) + path;
    out_.areas.push_back(std::move(entry));
  }

  ConfigSource& source_;
  NodeConfig& out_;
  std::map<std::string, std::string> vars_;  // names lower-cased
  char commentChar_ = '#';
  std::vector<Condition> conditions_;
  std::vector<std::string> visited_;
  Defaults defaults_;
  std::map<std::string, Group> groups_;
  std::vector<std::string> groupOrder_;
};

}  // namespace

NodeConfig parseNodeConfig(std::string_view path, ConfigSource& source) {
  NodeConfig config;
  config.path = std::string(path);
  Parser(source, &config).readMain(path);
  return config;
}

const AreaEntry* findArea(const NodeConfig& config, std::string_view tag) {
  for (const AreaEntry& area : config.areas) {
    if (sameWord(area.tag, tag)) return &area;
  }
  return nullptr;
}

}  // namespace fidoconfig
