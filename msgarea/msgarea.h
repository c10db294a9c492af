// The message-area layer: one abstract MessageArea that every message-base
// format implements (message_area.h), and the options a format may be made
// with (area_options.h). The factory that turns an AreaId into an open area
// and closes it again knows every format, so it lives above them
// (formats/area_factory.h).
//
// Callers reach mail only through these headers and the factory's; the
// formats live under formats/ and are chosen by the AreaId's first letter.
//
// A new format joins in three lines: its front door (formats/<name>/<name>.h)
// declares one construction function, the factory calls it from one `case`
// of its letter, and the contract suite's table (area_contract_formats.cpp)
// gets one row saying how to make a scratch area and what the format cannot
// hold. The suite then checks the format against message_area.h.
#pragma once

#include "msgarea/area_options.h"
#include "msgarea/message_area.h"
