// Drives every reading and writing path of JamArea over one base, for the
// fuzz target and the randomized mutation test: a damaged base must never
// crash nor read outside a buffer, whatever its bytes.
#pragma once

#include <cstdint>
#include <string>

namespace jam {

struct WalkFigures {
  int64_t messages = 0;  // messages visited
  int64_t lines = 0;     // text lines read
};

// Opens the base at `basePath` (without extension), walks it forward and
// back reading every header and line, searches, reads and writes last-read
// records, rewrites and deletes one message and appends one; bounded work
// for any input.
WalkFigures walkBase(const std::string& basePath);

}  // namespace jam
