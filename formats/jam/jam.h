// The JAM message base: four files that share one base path.
//
//   jam_files.h        the byte layouts of ".jhr", ".jdt", ".jdx", ".jlr",
//                      the recipient-name CRC, the date conversion and the
//                      mapping between kludge lines and subfields
//   jam_index_cache.h  a run of ".jdx" records around the one wanted
//   jam_text_cursor.h  the text of a message as read: kludge lines from the
//                      subfields, then the ".jdt" bytes through a window
//   jam_base.h         JamBase: the location, the files, the header lock
//                      and its mends, the counters and the store's steps
//   jam_text_reader.h  JamTextReader: the text of the message being read
//   jam_new_message.h  JamNewMessage: the message being written and the
//                      bytes of its records
//   jam_area.h         JamArea, the MessageArea of a JAM base (letter J),
//                      the front over those three parts:
//                      jam_area.cpp opens, walks and searches,
//                      jam_area_read.cpp reads headers,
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
