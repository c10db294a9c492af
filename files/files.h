// The files layer: how message bases and the robot touch files, above the
// platform's wall and below everything else.
//
//   shared_file.h   SharedFile (a name bound, opened with a share mode, every
//                   open, read and write retried on a sharing conflict),
//                   region locks waited for, lastIoError, whole blocks read
//                   and written by name, directory search, existence, sizes,
//                   directory creation, deleting, the millisecond clock
//   text_file.h     code page 866 line files: TextReader, TextWriter,
//                   readTextLines
//   current_time.h  the local date and time, and now as a DOS stamp
//
// Formats and the robot use this layer and never platform::Env: what they
// need from the operating system is a door here. Every operation answers a
// status number or a Boolean; lastIoError carries the reason of the latest
// failed shared-file step.
#pragma once

#include "files/current_time.h"
#include "files/shared_file.h"
#include "files/text_file.h"
