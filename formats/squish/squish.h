// The Squish message base: three files that share one base path.
//
//   squish_files.h        the byte layouts of ".sqd", ".sqi" and ".sql",
//                         the recipient hash and the date conversions
//   squish_index.h        the index of a base, read a page at a time
//   squish_text_cursor.h  control information as kludge lines, then text
//   squish_base.h         the files, the lock, the header and the steps
//                         of every change
//   squish_text_reader.h  the text of the message being read
//   squish_new_message.h  the message being written
//   squish_area.h         SquishArea, the MessageArea of a Squish base
//
// Users reach a Squish base through the area factory (letter S); nothing
// outside this folder knows the format.
#pragma once

#include <memory>

#include "msgarea/message_area.h"

namespace squish {

std::unique_ptr<msgarea::MessageArea> newSquishArea();

}  // namespace squish
