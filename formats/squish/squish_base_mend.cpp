// The first take of the base lock: the base header read afresh, and what a
// writer of ours that was killed left half done finished. Only the size of
// ".sqi" against the count and its last record are looked at, so that the
// take stays cheap on a base of any size; what a kill leaves elsewhere is
// harmless (space that no chain reaches) or left to news-area repair.
#include "formats/squish/squish_base.h"

namespace squish {

int16_t SquishBase::lockTaken() {
  // A pack killed after its decision is finished before anything is read.
  if (!readOnly_ && packLeft()) {
    if (int16_t s = finishPack(); s != platform::kStatusOk) return s;
  }
  // Changes are made only from a fresh header; without one the lock is of
  // no use, and writing a stale copy back would undo others' work.
  if (!refresh()) {
    return lastStatus_ != platform::kStatusOk ? lastStatus_ : platform::kStatusDiskError;
  }
  return mendKilledWrite();
}

int16_t SquishBase::mendKilledWrite() {
  const int64_t indexSize = indexFile_.size();
  const int64_t dataSize = dataFile_.size();
  if (indexSize < 0 || dataSize < 0) return platform::kStatusDiskError;
  const int64_t records = indexSize / static_cast<int64_t>(kIndexRecordSize);
  // A record torn at the end of ".sqi": a mark or a new message's record
  // whose write was stopped; neither is a message yet.
  if (indexSize % static_cast<int64_t>(kIndexRecordSize) != 0) {
    if (!indexFile_.truncate(records * static_cast<int64_t>(kIndexRecordSize))) {
      return files::lastIoErrorOr(platform::kStatusDiskError);
    }
  }
  if (records <= static_cast<int64_t>(hdr_.numMsg)) return platform::kStatusOk;
  uint8_t raw[kIndexRecordSize];
  std::size_t got = 0;
  if (!indexFile_.readAtRetry((records - 1) * static_cast<int64_t>(kIndexRecordSize), raw,
                              sizeof raw, &got) ||
      got != sizeof raw) {
    return files::lastIoErrorOr(platform::kStatusDiskError);
  }
  // Other programs leave spare records too; only the mark of a deletion,
  // naming a frame of the file by a number given out, is ours to finish.
  const IndexRecord mark = decodeIndexRecord(raw);
  if (mark.hash != kHashBeingDeleted || !frameInFile(mark.offset, dataSize) ||
      mark.umsgid >= hdr_.uid) {
    return platform::kStatusOk;
  }
  // Read afresh, passing over a record that a stop in the move left twice.
  indexStale_ = true;
  if (!ensureIndex()) {
    return lastStatus_ != platform::kStatusOk ? lastStatus_ : platform::kStatusDiskError;
  }
  if (index_.findOffset(mark.offset, 0) == SquishIndex::kNone) {
    return finishDelete(mark.offset, index_.passedOver());
  }
  // Stopped before the index let the message go: it stays, the mark goes.
  if (!indexFile_.truncate((records - 1) * static_cast<int64_t>(kIndexRecordSize))) {
    return files::lastIoErrorOr(platform::kStatusDiskError);
  }
  return platform::kStatusOk;
}

}  // namespace squish
