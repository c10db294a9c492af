// The index of a Squish base held in memory: one record per message, in
// message order, whatever the size of the base.
//
// The records are the first "number of messages" records of ".sqi" (the
// file may hold spare records after them). Positions here count from 0.
//
// A deletion moves the records after the deleted one down one place in a
// single write; a stop inside it leaves one record (or a record torn in
// two) ahead of the record it is a copy of, both naming the same frame.
// load passes over such a record, so that a reader never sees a message
// twice, and tells where it was for the writer that finishes the move.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "files/shared_file.h"
#include "formats/squish/squish_files.h"

namespace squish {

class SquishIndex {
 public:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  // Reads the first `count` records of the file (fewer when it holds
  // fewer), passing over a record that names the same frame as the one
  // after it; the status of the read. A failed read leaves the index empty.
  int16_t load(files::SharedFile& file, uint32_t count);
  void clear();
  // The position of the record load passed over (kNone: none); the
  // records from there on stand one place lower than in the file.
  std::size_t passedOver() const { return passedOver_; }

  std::size_t size() const { return records_.size(); }
  const IndexRecord& at(std::size_t i) const { return records_[i]; }
  const IndexRecord* data() const { return records_.data(); }

  // The first position, in order, whose unique number is at least `uid`
  // (size() when none): a binary search while the numbers rise, as every
  // writer keeps them, a scan otherwise.
  std::size_t lowerBound(uint32_t uid) const;
  // The first position whose record has that unique number (or frame
  // offset), looked for at `hint` first; kNone when there is none.
  std::size_t findUid(uint32_t uid, std::size_t hint) const;
  std::size_t findOffset(uint32_t offset, std::size_t hint) const;

  void append(const IndexRecord& r);
  // A record changed in place keeps its unique number.
  void set(std::size_t i, const IndexRecord& r) { records_[i] = r; }
  void erase(std::size_t i);

 private:
  std::vector<IndexRecord> records_;
  bool rising_ = true;  // unique numbers strictly rise along the index
  std::size_t passedOver_ = kNone;
};

// The hash of a spare record past the count that names a message being
// deleted (the deletion's first step, see SquishArea::removeMessage): no
// recipient hashes to it, and readers look at no spare record.
inline constexpr uint32_t kHashBeingDeleted = 0xFFFFFFFF;

// Writes n records as positions [at, at + n) of the file, in one transfer;
// the status of the write.
int16_t writeIndexRecords(files::SharedFile& file, std::size_t at, const IndexRecord* records,
                          std::size_t n);

}  // namespace squish
