#include "msgarea/area_factory.h"

#include "formats/jam/jam_area.h"
#include "formats/msg/msg_file_area.h"
#include "support/strings.h"

namespace msgarea {

namespace {

// Longest location the system's strings carry. A longer one is refused:
// cutting it would name another directory, and mail would go there.
constexpr std::size_t kMaxLocation = support::kMaxString;

AreaPtr constructFor(char letter) {
  switch (letter) {
    case 'H':
      return nullptr;  // Hudson: not built here
    case 'S':
      return nullptr;  // Squish: not built here
    case 'F':
      return std::make_unique<msgfmt::MsgFileArea>();
    case 'E':
      return nullptr;  // Ezycom: not built here
    case 'J':
      return std::make_unique<jam::JamArea>();
    default:
      return nullptr;
  }
}

}  // namespace

bool createArea(AreaPtr& area, std::string_view areaId) {
  area.reset();
  if (areaId.empty()) return false;
  std::string_view location = areaId.substr(1);
  if (location.size() > kMaxLocation) return false;
  char letter = static_cast<char>(support::upperCase(areaId.substr(0, 1))[0]);
  area = constructFor(letter);
  if (!area) return false;
  area->setLocation(location);
  return true;
}

bool openArea(AreaPtr& area, std::string_view areaId) {
  if (!createArea(area, areaId)) return false;
  if (!area->baseExists()) area->createBase(0, 0);
  if (area->openBase() != 0) {
    disposeArea(area);
    return false;
  }
  return true;
}

bool closeArea(AreaPtr& area) {
  if (!area) return false;
  bool ok = area->closeBase() == 0;
  disposeArea(area);
  return ok;
}

void disposeArea(AreaPtr& area) { area.reset(); }

}  // namespace msgarea
