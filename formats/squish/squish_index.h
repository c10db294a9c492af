// The index of a Squish base held in memory: one record per message, in
// message order, whatever the size of the base.
//
// The records are the first "number of messages" records of ".sqi" (the
// file may hold spare records after them). Positions here count from 0.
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
  // fewer); the status of the read. A failed read leaves the index empty.
  int16_t load(files::SharedFile& file, uint32_t count);
  void clear();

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
};

// Writes n records as positions [at, at + n) of the file, in one transfer;
// the status of the write.
int16_t writeIndexRecords(files::SharedFile& file, std::size_t at, const IndexRecord* records,
                          std::size_t n);

}  // namespace squish
