// Drives every reading and writing path of a MessageArea over one base, for
// the fuzz targets, the mutation tests and the contract suite: a damaged
// base must never crash nor read outside a buffer, whatever its bytes.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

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

// For a fuzz target: the path "base" in a directory of the system's
// temporary directory named `dirName` (made at the first call).
std::string fuzzScratchBase(const std::string& dirName);
// Cuts a fuzz input into the files base + exts[i]: a little-endian length
// of `lengthBytes` bytes for each file but the last, then the files' bytes
// (a length past the input takes what is left); the last file gets the rest.
// False when the input is too short for its lengths.
bool writeFuzzBase(const uint8_t* data, std::size_t size, const std::string& base,
                   const std::vector<std::string>& exts, std::size_t lengthBytes);

// One random kind of damage to the bytes of a file: a few random bytes, a
// 32-bit field set to an extreme, cut short, grown with noise, or none.
void damageBytes(std::string* bytes, std::mt19937& rng);

}  // namespace testutil
