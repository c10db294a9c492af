// The node's configuration on disk: which file, and its bytes through the
// files layer (the parser itself touches nothing).
#include <string>
#include <string_view>

#include "app/fidoconfig/fidoconfig.h"
#include "files/environment.h"
#include "files/shared_file.h"
#include "files/whole_file.h"

namespace fidoconfig {
namespace {

constexpr std::string_view kBuiltInConfig = "/etc/fido/config";

class NodeFiles : public ConfigSource {
 public:
  bool readFile(std::string_view path, std::string* bytes) override {
    return files::readWholeFile(path, bytes) == 0;
  }
  bool environment(std::string_view name, std::string* value) override {
    return files::environmentValue(name, value);
  }
};

}  // namespace

NodeConfig loadNodeConfig() {
  NodeFiles source;
  std::string named;
  const bool given = files::environmentValue("FIDOCONFIG", &named) && !named.empty();
  // The order the tossers look in: the file FIDOCONFIG names, the built-in
  // place, then "config" beside the named file.
  std::string candidates[3];
  std::size_t count = 0;
  if (given) candidates[count++] = named;
  candidates[count++] = std::string(kBuiltInConfig);
  if (given) {
    const std::size_t slash = named.rfind('/');
    candidates[count++] =
        (slash == std::string::npos ? std::string() : named.substr(0, slash + 1)) + "config";
  }
  for (std::size_t i = 0; i < count; ++i) {
    if (files::fileExists(candidates[i])) return parseNodeConfig(candidates[i], source);
  }
  NodeConfig none;
  if (given)
    none.warnings.push_back("FIDOCONFIG names " + named + ", which is no file: no areas by tag");
  return none;
}

}  // namespace fidoconfig
