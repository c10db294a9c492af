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
//   whole_file.h    a whole file read in one go, or replaced atomically
//                   (keeping who may read it)
//   temp_file.h     TempFile: created exclusively beside a target under a
//                   random name, removed on every path unless kept or
//                   renamed into place
//   read_window.h   ReadWindow: a block of a file read once, served often
//   side_copy.h     copies in bounded chunks, for new contents written beside
//                   a base and then over it
//   spill_buffer.h  SpillBuffer: a text in memory up to a size, beyond it in
//                   a temporary file beside the base
//   base_lock.h     BaseLock: a message base's update lock, nested by counting,
//                   verified when taken, written back when released
//   status_text.h   words for the platform's status numbers
//   lock_file.h     LockFile: a whole job's exclusive lock on a file of its own
//   current_time.h  the local date and time, and now as a DOS stamp
//   environment.h   the process environment's variables
//   random.h        the generator seeded once per run
//
// Formats and the robot use this layer and never platform::Env: what they
// need from the operating system is a door here. Every operation answers a
// status number or a Boolean; lastIoError carries the reason of the latest
// failed shared-file step.
#pragma once

#include "files/base_lock.h"
#include "files/current_time.h"
#include "files/environment.h"
#include "files/lock_file.h"
#include "files/random.h"
#include "files/read_window.h"
#include "files/shared_file.h"
#include "files/side_copy.h"
#include "files/spill_buffer.h"
#include "files/status_text.h"
#include "files/temp_file.h"
#include "files/text_file.h"
#include "files/whole_file.h"
