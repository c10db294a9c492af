#include "app/area_tags.h"

namespace app {
namespace {

bool isFormatLetter(char c) {
  return std::string_view("FJHSEfjhse").find(c) != std::string_view::npos;
}

}  // namespace

const fidoconfig::NodeConfig& nodeConfig() {
  static const fidoconfig::NodeConfig config = fidoconfig::loadNodeConfig();
  return config;
}

bool resolveAreaWord(std::string_view word, std::string* areaId, std::string* why) {
  const fidoconfig::NodeConfig& config = nodeConfig();
  if (const fidoconfig::AreaEntry* area = fidoconfig::findArea(config, word)) {
    if (area->areaId.empty()) {
      *why = "area " + area->tag + " of " + config.path + " is passthrough: it has no message base";
      return false;
    }
    *areaId = area->areaId;
    return true;
  }
  // Without a configuration every word is read as an AreaId, as it always
  // was; the factory then says what is wrong with it.
  if (config.path.empty() || word.empty() || isFormatLetter(word[0])) {
    *areaId = std::string(word);
    return true;
  }
  *why = "unknown area tag " + std::string(word) + ": " + config.path +
         " does not define it, and it is no AREAID (unknown format letter)";
  return false;
}

}  // namespace app
