/*
 * Both functions forward to the current platform Env and keep no state here.
 */
#include "files/random.h"

#include "platform/env.h"

namespace files {

void seedRandom(uint32_t seed) { platform::Env::current()->seedRandom(seed); }

uint32_t randomBelow(uint32_t n) { return platform::Env::current()->randomBelow(n); }

}  // namespace files
