// The area factory: an AreaId (a format letter, any case, then the
// location) becomes a working MessageArea.
//
//   F  *.MSG directory      J  JAM base        H  Hudson board
//   S  Squish base          E  Ezycom board
//
// An area variable is a std::unique_ptr<MessageArea>; it is null whenever it
// holds no area. Locations are kept whole: one that does not fit the
// system's 255-byte strings is refused, never cut to name another place.
//
// The factory knows every format, so it lives above them, and nothing below
// it (msgarea/, formats/<name>) knows it. Options for the formats travel
// with the call (msgarea/area_options.h): each format reads its own when its
// area is made.
#pragma once

#include <memory>
#include <string_view>

#include "msgarea/area_options.h"
#include "msgarea/message_area.h"

namespace msgarea {

using AreaPtr = std::unique_ptr<MessageArea>;

// Constructs the implementation for the letter and hands it the location.
// False (and a null area) for an unknown letter, an empty identifier, a
// format not built here, or a location that is too long.
// The format reads its settings from `options` now; without them it has none.
bool createArea(AreaPtr& area, std::string_view areaId, const AreaOptions& options);
bool createArea(AreaPtr& area, std::string_view areaId);
// createArea, createBase(0, 0) when the area is missing, then openBase.
// True when the area is open and usable; otherwise the area is null.
bool openArea(AreaPtr& area, std::string_view areaId, const AreaOptions& options);
bool openArea(AreaPtr& area, std::string_view areaId);
// closeBase and dispose; true when the close succeeded. False for null.
bool closeArea(AreaPtr& area);
// Destroys the area without closing it; the variable becomes null.
void disposeArea(AreaPtr& area);

}  // namespace msgarea
