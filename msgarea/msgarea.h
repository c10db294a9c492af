// The message-area layer: one abstract MessageArea that every message-base
// format implements (message_area.h), and the factory that turns an AreaId
// into an open area and closes it again (area_factory.h).
//
// Callers reach mail only through these two headers; the formats live under
// formats/ and are chosen by the AreaId's first letter.
#pragma once

#include "msgarea/area_factory.h"
#include "msgarea/message_area.h"
