// The support module: the small pure tools every other module stands on.
//
//   strings.h      texts of at most 255 code page 866 bytes, ASCII-only case
//                  folding, padding, trimming, number parsing, words of a line
//   coding.h       the one byte codec: little-endian integers, fixed text fields
//   net_address.h  FidoNet addresses and their text forms
//   dates.h        packed DOS stamps, date templates, Julian days, Unix seconds
//   crc32.h        the CRC-32 step used for name hashes
//   cp866.h        code page 866 <-> Unicode / UTF-8
//   line_scan.h    where a text's line bytes lie, found many bytes a step
//   line_cutter.h  the one set of rules that cuts a message text into lines
//   memory_text.h  a message text held whole in memory, by byte and by line
//   line_batch.h   lines handed out several at once
//
// None of these touches a file, the clock or the console, and none fails by
// exception: results, Booleans and error positions say everything. File
// access over the platform is the files layer (files/files.h).
#pragma once

#include "support/coding.h"
#include "support/cp866.h"
#include "support/crc32.h"
#include "support/dates.h"
#include "support/net_address.h"
#include "support/strings.h"
