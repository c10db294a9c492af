// The Ezycom message base: one board of a base directory per area.
//
//   ezycom_files.h        the byte layouts of the board files ("MSGHddd.BBS",
//                         "MSGTddd.BBS") and of the files the boards share
//                         (recipient index, export flags, counts, last-read)
//   ezycom_settings.h     where the combined last-read file lies, and its
//                         record length, read from the factory's options
//   ezycom_area.h         EzycomArea, the MessageArea of a board (letter E):
//                         the front over the three parts below
//   ezycom_base.h         the board's location, files, lock and store steps
//   ezycom_text_reader.h  the text of the message being read
//   ezycom_new_message.h  the message being written
//
// Users reach a board through the area factory with the AreaId "E", the
// board number in four digits and the base directory.
#pragma once

#include <memory>

#include "msgarea/area_options.h"
#include "msgarea/message_area.h"

namespace ezycom {

// A board with no location yet, with the settings `options` give
// (ezycom_settings.h).
std::unique_ptr<msgarea::MessageArea> newEzycomArea(const msgarea::AreaOptions& options);

}  // namespace ezycom
