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
  // Any other word goes on as it is: a command refuses its input first,
  // and an AreaId the factory cannot make later, as it always did.
  *areaId = std::string(word);
  return true;
}

std::string unknownTagText(std::string_view word) {
  const fidoconfig::NodeConfig& config = nodeConfig();
  if (config.path.empty() || word.empty() || isFormatLetter(word[0])) return std::string();
  if (fidoconfig::findArea(config, word) != nullptr) return std::string();
  return "unknown area tag " + std::string(word) + ": " + config.path +
         " does not define it, and it is no AREAID (unknown format letter)";
}

}  // namespace app
