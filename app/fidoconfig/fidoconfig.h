// The node's area list: the message areas a husky-style configuration
// defines (the file the node's tosser reads), by echo tag.
//
// What is read: EchoArea, LocalArea, NetmailArea (NetArea), BadArea and
// DupeArea lines with their tag, path and base type (-b Squish|Jam|Msg,
// passthrough); EchoAreaDefaults, AreaGroup and AreaGroupDefaults for the
// type an area inherits; include, set, [NAME] (set variables, then the
// environment), if/ifdef/ifndef/elseif/else/endif, CommentChar, lines
// continued by " \". Every other keyword is skipped: this reader only has
// to find the areas, the tosser checks the rest.
//
// A line that would run a command (backquotes) is never run: it is refused
// with a warning, as is anything else the reader cannot take (a path
// without "/", a second include of a file, a second area of one tag). The
// reader never fails as a whole; what it could not take is in `warnings`.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace fidoconfig {

struct AreaEntry {
  std::string tag;      // as the configuration spells it
  std::string keyword;  // EchoArea, LocalArea, NetmailArea, BadArea or DupeArea
  std::string areaId;   // format letter and path; empty for a passthrough area
};

struct NodeConfig {
  std::string path;              // the main file; empty when the node has none
  std::vector<AreaEntry> areas;  // in the order of their lines
  std::vector<std::string> warnings;
};

// Where the parser's bytes come from: the files, and the environment that
// [NAME] falls back on. Tests give tables; loadNodeConfig the real ones.
class ConfigSource {
 public:
  virtual ~ConfigSource() = default;
  // The whole file; false when it cannot be read.
  virtual bool readFile(std::string_view path, std::string* bytes) = 0;
  // The environment variable's value; false when it is not set.
  virtual bool environment(std::string_view name, std::string* value) = 0;
};

// Reads the main file `path` and what it includes. A main file that cannot
// be read gives no areas and one warning.
NodeConfig parseNodeConfig(std::string_view path, ConfigSource& source);

// The node's configuration: the file FIDOCONFIG names when it can be read,
// else /etc/fido/config, else "config" in FIDOCONFIG's directory. No such
// file gives an empty NodeConfig (path empty) and no warning, unless
// FIDOCONFIG was set.
NodeConfig loadNodeConfig();

// The area of `tag`, compared without regard to ASCII letter case; null
// when the configuration has none.
const AreaEntry* findArea(const NodeConfig& config, std::string_view tag);

}  // namespace fidoconfig
