// The area lines of the configuration, inside this module: EchoArea and
// its kin with the base type each inherits from EchoAreaDefaults,
// AreaGroup and AreaGroupDefaults. Takes lines the preprocessor has
// expanded, split into words.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/fidoconfig/fidoconfig.h"

namespace fidoconfig {

class AreaLines {
 public:
  using Warn = std::function<void(const std::string&)>;

  explicit AreaLines(NodeConfig* out) : out_(*out) {}

  // Handles the line when `keyword` (lower case) is one of the area and
  // defaults keywords, and says whether it was; what it cannot take it
  // tells `warn`.
  bool take(const std::string& keyword, const std::vector<std::string>& words, const Warn& warn);

 private:
  // What an area inherits, or what a defaults line sets.
  struct Defaults {
    bool seen = false;  // an EchoAreaDefaults line stood above
    bool passthrough = false;
    char type = 0;  // format letter given by -b; 0: none given
  };
  struct Group {
    std::vector<std::string> patterns;
    bool hasDefaults = false;
    Defaults defaults;
  };

  Group& group(const std::string& name);
  void applyOptions(const std::vector<std::string>& words, std::size_t from, Defaults* d,
                    const Warn& warn);
  const Defaults& defaultsFor(std::string_view tag) const;
  void addArea(const std::string& keyword, const std::vector<std::string>& words, const Warn& warn);

  NodeConfig& out_;
  Defaults defaults_;
  std::map<std::string, Group> groups_;  // names lower-cased
  std::vector<std::string> groupOrder_;  // the order they were named in
};

}  // namespace fidoconfig
