// The pseudo-random generator of the run: seeded once at start from the
// time of day, then drawn from where a value need only differ between
// messages (the MSGID serial). Names that must not collide between
// processes come from TempFile, which uses the operating system's source.
#pragma once

#include <cstdint>

namespace files {

void seedRandom(uint32_t seed);
uint32_t randomBelow(uint32_t n);  // 0..n-1 (0 for n = 0)

}  // namespace files
