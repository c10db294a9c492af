// The JAM message base: four files that share one base path.
//
//   jam_files.h        the byte layouts of ".jhr", ".jdt", ".jdx", ".jlr",
//                      the recipient-name CRC, the date conversion and the
//                      mapping between kludge lines and subfields
//   jam_index_cache.h  a run of ".jdx" records around the one wanted
//   jam_text_cursor.h  the text of a message as read: kludge lines from the
//                      subfields, then the ".jdt" bytes through a window
//   jam_area.h         JamArea, the MessageArea of a JAM base (letter J):
//                      jam_area.cpp opens, walks, searches and reads headers,
//                      jam_area_write.cpp stores and changes messages,
//                      jam_last_read.cpp keeps the last-read records
//
// Users reach a JAM base through the area factory, which knows this module
// only by the one function below.
#pragma once

#include <memory>

#include "msgarea/message_area.h"

namespace jam {

// A JAM area with no location yet.
std::unique_ptr<msgarea::MessageArea> newJamArea();

}  // namespace jam
