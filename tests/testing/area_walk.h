// Drives every reading and writing path of a MessageArea over one base, for
// the fuzz targets, the mutation tests and the contract suite: a damaged
// base must never crash nor read outside a buffer, whatever its bytes.
#pragma once

#include <cstdint>
#include <random>
#include <string>

#include "msgarea/message_area.h"

namespace testutil {

struct WalkFigures {
  int64_t messages = 0;  // messages visited
  int64_t lines = 0;     // text lines read
};

// Opens the area (its location given already), walks it forward and back
// reading every header and line, searches, reads and writes last-read
// records, rewrites and deletes one message and appends one; bounded work
// for any input.
WalkFigures walkArea(msgarea::MessageArea& area);

// One random kind of damage to the bytes of a file: a few random bytes, a
// 32-bit field set to an extreme, cut short, grown with noise, or none.
void damageBytes(std::string* bytes, std::mt19937& rng);

}  // namespace testutil
