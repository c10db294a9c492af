// The Hudson message base: up to 200 boards in five shared files of one
// directory.
//
//   hudson_files.h  the byte layouts of the base files, the lock bytes and
//                   the file names
//   hudson_area.h   HudsonArea, the MessageArea of one board (letter H): the
//                   front over the three parts below
//   hudson_base.h   HudsonBase: the files, the lock, the counters, the steps
//                   of every change
//   hudson_text_reader.h  HudsonTextReader: the text being read
//   hudson_new_message.h  HudsonNewMessage: the message being written
//
// Users reach a Hudson board through the area factory; nothing outside this
// folder knows the format.
#pragma once

#include <memory>

#include "msgarea/message_area.h"

namespace hudson {

// A new, unopened area for one board; the factory gives it its location.
std::unique_ptr<msgarea::MessageArea> newHudsonArea();

}  // namespace hudson
