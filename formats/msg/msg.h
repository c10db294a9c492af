// The *.MSG message area: a directory of numbered message files, one per
// message, in the FTS-0001 stored-message layout.
//
//   msg_header.h      the 190-byte header and its fields
//   msg_number_set.h  the message numbers in use and their names on disk
//   msg_dir_scan.h    the directory scan and its memory in the process
//   buffered_file.h   the windowed message file
//   msg_base.h        MsgBase, the directory: its view and the store's steps
//   msg_text_reader.h MsgTextReader, the message file and its text read
//   msg_new_message.h MsgNewMessage, the message being written
//   msg_open_header.h MsgOpenHeader, the header of the message open
//   msg_file_area.h   MsgFileArea, the MessageArea of a directory (letter F)
//
// Users reach a *.MSG directory through the area factory, which knows this
// module only by the one function below.
#pragma once

#include <memory>

#include "msgarea/message_area.h"

namespace msgfmt {

// A *.MSG area with no location yet.
std::unique_ptr<msgarea::MessageArea> newMsgFileArea();

}  // namespace msgfmt
