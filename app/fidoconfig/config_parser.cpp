// The configuration language's preprocessor: lines joined and stripped of
// comments, conditions, variables and includes; what is left goes to the
// area lines.
#include <algorithm>
#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "app/fidoconfig/area_lines.h"
#include "app/fidoconfig/config_text.h"
#include "app/fidoconfig/fidoconfig.h"

namespace fidoconfig {
namespace {

// A chain of includes deeper than this is a loop spelled two ways
// ("areas" and "./areas"), which the list of files read cannot tell.
constexpr int kMaxIncludeDepth = 16;

// Runs one parse from start to end. readFile() cuts a file into logical lines, and handleLine()
// applies conditions, then expands variables, then acts on the keyword; include leads back into
// readFile(). Variables, open conditions and the comment character belong to the whole run, not to
// a file, so what an included file changes stays in force after it. Use a fresh object for each
// configuration.
class Parser {
 public:
  Parser(ConfigSource& source, NodeConfig* out) : source_(source), out_(*out), areas_(out) {}

  // The built-in variables are set first so that the first line can already test them. configdir
  // keeps its slash: "/etc/fido/config" gives "/etc/fido/", and a bare file name gives an empty
  // value.
  void readMain(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    vars_["os"] = "UNIX";
    vars_["module"] = "news";
    vars_["configdir"] =
        slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
    readFile(path, 0);
    // Checked only here because a condition opened in an included file may be closed by the file
    // that includes it.
    if (!conditions_.empty()) warn(std::string(path), 0, "a condition is not closed by endif");
  }

 private:
  // One open if. parentActive is fixed when it opens, since the surrounding state cannot change
  // before its endif.
  struct Condition {
    bool parentActive;
    bool active;
    bool taken;  // a branch of this condition was taken already
  };

  void warn(const std::string& file, std::size_t line, const std::string& what) {
    out_.warnings.push_back(file + (line == 0 ? "" : ":" + std::to_string(line)) + ": " + what);
  }

  // Looking at the innermost condition is enough: a branch becomes active only when its parent
  // was.
  bool active() const { return conditions_.empty() || conditions_.back().active; }

  void readFile(std::string_view path, int depth) {
    const std::string name(path);
    std::string bytes;
    if (!source_.readFile(path, &bytes)) {
      warn(name, 0, "cannot be read");
      return;
    }
    // Entered before any line is handled, so a file that includes itself is stopped. A file that
    // could not be read is not entered, and a second include tries it again.
    visited_.push_back(name);
    std::vector<std::string> physical;
    std::size_t start = 0;
    // With <= a final newline yields one more, empty line, which handleLine() drops as it has no
    // words.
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
      // The blank before the backslash is required, so a word that merely ends in one is not
      // joined. That blank stays and keeps the words apart: "a \" and "b" give "a b". The number
      // taken above remains that of the first line.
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
    // Tested on the line as written, so a backquote that expand() puts in for [`] does not count.
    const bool refused = runsCommand(line);
    // Conditions come before the active() test because nested ones must be counted in skipped text
    // too; otherwise an inner endif would close the outer condition.
    if (handleCondition(file, number, keyword, rest, refused)) return;
    if (!active()) return;
    if (refused) {
      warn(file, number, "a command in backquotes is never run here: line refused");
      return;
    }
    // Expansion waits until the line is known to be active, so skipped text gives no warnings
    // about unset names. The keyword was taken before it, so a variable can supply arguments but
    // not the keyword.
    const std::string expanded = expand(line, file, number);
    const std::vector<std::string> parts = tokens(expanded);
    if (parts.empty()) return;
    const std::string_view args =
        trim(std::string_view(expanded).substr(expanded.find(parts[0]) + parts[0].size()));
    if (keyword == "set") {
      setVariable(file, number, args);
    } else if (keyword == "include") {
      include(file, number, args, depth);
    } else if (keyword == "commentchar") {
      if (args.size() == 1 && std::string_view("!#$%;").find(args[0]) != std::string_view::npos) {
        // Takes effect from the next line on; this one has already been stripped.
        commentChar_ = args[0];
      } else {
        warn(file, number, "CommentChar takes one of ! # $ % ;");
      }
    } else {
      // The area lines and their defaults; any other keyword is the
      // tosser's business, not ours.
      areas_.take(keyword, parts, [&](const std::string& what) { warn(file, number, what); });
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
        value = keyword == "if" ? evaluate(file, number, rest)
                                : (isDefined(trim(rest)) == (keyword == "ifdef"));
      }
      // Pushed even in skipped text, with value still false, so that each endif finds its own if.
      conditions_.push_back({parent, value, value});
      return true;
    }
    if (keyword == "elseif" || keyword == "elif" || keyword == "else" || keyword == "endif") {
      if (conditions_.empty()) {
        warn(file, number, keyword + " without if");
        return true;
      }
      // Refers to the top entry and must not be used after the pop_back() below.
      Condition& c = conditions_.back();
      if (keyword == "endif") {
        conditions_.pop_back();
      } else if (keyword == "else") {
        c.active = c.parentActive && !c.taken;
        // Closes the chain: an else or elseif that follows this one can no longer become active.
        c.taken = true;
      } else {
        c.active = false;
        // Evaluated only while no earlier branch was taken. After a false if, a true elseif sets
        // active and taken, and the else that follows stays off.
        if (c.parentActive && !c.taken) {
          if (refused) {
            warn(file, number,
                 "a command in backquotes is never run here: condition taken as false");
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
    // Names of set ignore case, while the environment is asked for the name as written.
    return vars_.count(lower(name)) != 0 || source_.environment(name, &value);
  }

  // "[not] A op B" with == and != (ASCII case ignored) or =~ and !~
  // (wildcards); the operands are expanded and trimmed, quotes stay.
  bool evaluate(const std::string& file, std::size_t number, std::string_view expression) {
    bool negate = false;
    if (expression.size() > 3 && sameWord(expression.substr(0, 3), "not") &&
        isBlank(expression[3])) {
      negate = true;
      expression = trim(expression.substr(3));
    }
    static const std::string_view kOperators[] = {"==", "!=", "=~", "!~"};
    std::size_t at = std::string_view::npos;
    std::string_view op;
    // The leftmost operator wins. It is sought before expansion, so an "==" inside a variable's
    // value cannot split the expression.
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
    // The right side is the pattern. With os at UNIX, "not [os] != unix" compares equal, is turned
    // to false by "!" and back to true by "not".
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
      // Goes on after the bracket. Inserted values are not scanned again, so a "[" inside one
      // stays text.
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
    // A quoted value ends at the first quote without a backslash before it, and anything after
    // that is dropped. The backslash itself stays in the value. Without a closing quote the rest
    // of the line is taken.
    if (!value.empty() && value[0] == '"') {
      std::size_t end = 1;
      while (end < value.size() && (value[end] != '"' || value[end - 1] == '\\')) ++end;
      value = value.substr(1, end - 1);
    }
    if (value.empty()) {
      // An empty value removes the variable, so an environment variable of that name shows through
      // again.
      vars_.erase(name);
    } else {
      vars_[name] = std::string(value);
    }
  }

  // The path is used as written, not taken relative to the including file. Files are compared by
  // spelling, and the main file has depth 0, so the deepest one read has depth 15.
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

  ConfigSource& source_;
  NodeConfig& out_;
  std::map<std::string, std::string> vars_;  // names lower-cased
  char commentChar_ = '#';
  std::vector<Condition> conditions_;
  std::vector<std::string> visited_;
  AreaLines areas_;
};

}  // namespace

// Does not report failure: an unreadable file gives a result with a warning and no areas.
NodeConfig parseNodeConfig(std::string_view path, ConfigSource& source) {
  NodeConfig config;
  config.path = std::string(path);
  Parser(source, &config).readMain(path);
  return config;
}

// The first match wins. The pointer leads into config.areas and is good only until that vector
// changes or the config goes away.
const AreaEntry* findArea(const NodeConfig& config, std::string_view tag) {
  for (const AreaEntry& area : config.areas) {
    if (sameWord(area.tag, tag)) return &area;
  }
  return nullptr;
}

}  // namespace fidoconfig
