// The first take of the base lock: the base header read afresh, and what a
// writer of ours that was killed left half done finished, where the files
// show it without a look at the messages.
#include "formats/squish/squish_area.h"

namespace squish {

int16_t SquishArea::lockTaken() {
  // Changes are made only from a fresh header; without one the lock is of
  // no use, and writing a stale copy back would undo others' work.
  if (!refresh())
    return lastStatus_ != platform::kStatusOk ? lastStatus_ : platform::kStatusDiskError;
  return platform::kStatusOk;
}

}  // namespace squish
