#include "formats/area_factory.h"

#include "formats/ezycom/ezycom.h"
#include "formats/hudson/hudson.h"
#include "formats/jam/jam.h"
#include "formats/msg/msg.h"
#include "formats/squish/squish.h"
#include "support/strings.h"

namespace msgarea {

namespace {

// Longest location the system's strings carry. A longer one is refused:
// cutting it would name another directory, and mail would go there.
constexpr std::size_t kMaxLocation = support::kMaxString;

// One line a format: its letter and its front door's construction function.
AreaPtr constructFor(char letter, const AreaOptions& options) {
  switch (letter) {
    case 'F': return msgfmt::newMsgFileArea();
    case 'J': return jam::newJamArea();
    case 'H': return hudson::newHudsonArea();
    case 'E': return ezycom::newEzycomArea(options);
    case 'S': return squish::newSquishArea();
    default: return nullptr;  // an unknown letter, or a format not built here
  }
}

}  // namespace

bool createArea(AreaPtr& area, std::string_view areaId, const AreaOptions& options) {
  area.reset();
  if (areaId.empty()) return false;
  std::string_view location = areaId.substr(1);
  if (location.size() > kMaxLocation) return false;
  char letter = static_cast<char>(support::upperCase(areaId.substr(0, 1))[0]);
  area = constructFor(letter, options);
  if (!area) return false;
  area->setLocation(location);
  return true;
}

bool createArea(AreaPtr& area, std::string_view areaId) {
  return createArea(area, areaId, AreaOptions());
}

bool openArea(AreaPtr& area, std::string_view areaId, const AreaOptions& options) {
  if (!createArea(area, areaId, options)) return false;
  if (!area->baseExists()) area->createBase(0, 0);
  if (area->openBase() != 0) {
    disposeArea(area);
    return false;
  }
  return true;
}

bool openArea(AreaPtr& area, std::string_view areaId) {
  return openArea(area, areaId, AreaOptions());
}

bool closeArea(AreaPtr& area) {
  if (!area) return false;
  bool ok = area->closeBase() == 0;
  disposeArea(area);
  return ok;
}

void disposeArea(AreaPtr& area) { area.reset(); }

}  // namespace msgarea
