// The index of a Squish base as this area sees it: one record per message,
// in message order, whatever the size of the base.
//
// The records are the first "number of messages" records of ".sqi" (the
// file may hold spare records after them). Positions here count from 0.
// They are read from the file a page at a time when first asked for, and
// only a few pages are kept: a base of a million messages has an index of
// 12 MB, and a command that shows or marks one message needs a few dozen
// records of it. An index that the kept pages hold whole is read whole at
// load (under the lock the caller holds then, so a reader has it as one
// look); of a larger one a reader gets each page as the file holds it when
// the page is read, which a writer holding the base lock does not change
// under it. A reader of ours takes no lock for those pages: a tosser may
// hold the lock for as long as it tosses, and a walk must not wait for it
// page after page.
//
// A deletion moves the records after the deleted one down one place; a
// stop inside the move leaves one record (or a record torn in two) ahead
// of the record it is a copy of, both naming the same frame. load passes
// over such a record, so that a reader never sees a message twice, and
// tells where it was for the writer that finishes the move. In an index
// larger than the kept pages hold, such a pair is looked for only while
// the mark of a deletion (kHashBeingDeleted) stands past the last record,
// as every deletion of ours leaves it until the move is done and the
// index cut back.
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
  // Records read and written in one transfer, and kept per page.
  static constexpr std::size_t kPageRecords = 1024;
  static constexpr std::size_t kPagesKept = 8;

  // Takes the first `count` records of `file` (fewer when it holds fewer)
  // as the index, passing over a record that names the same frame as the
  // one after it; the status of what was read. A failed read leaves the
  // index empty.
  int16_t load(files::SharedFile& file, uint32_t count);
  void clear();
  // The position of the record load passed over (kNone: none); the
  // records from there on stand one place lower than in the file.
  std::size_t passedOver() const { return passedOver_; }

  std::size_t size() const { return size_; }
  // The record at position i (REQUIRES: i < size()); a record whose page
  // cannot be read reads as all zeros (offset 0 names no frame), and
  // status() tells why.
  IndexRecord at(std::size_t i);
  // The latest failed read, or 0.
  int16_t status() const { return status_; }

  // The first position, in order, whose unique number is at least `uid`
  // (size() when none): a binary search while the numbers rise, as every
  // writer keeps them, a scan from the start where the records it meets
  // show that they do not.
  std::size_t lowerBound(uint32_t uid);
  // The first position whose record has that unique number (or frame
  // offset), looked for at `hint` first; kNone when there is none.
  std::size_t findUid(uint32_t uid, std::size_t hint);
  std::size_t findOffset(uint32_t offset, std::size_t hint);

  // What a change wrote to the file, taken into the index: a record
  // appended at size(), a record changed in place (it keeps its unique
  // number).
  void append(const IndexRecord& r);
  void set(std::size_t i, const IndexRecord& r);
  // Writes the records from position `from` on (REQUIRES: from <= size())
  // to the file positions from `to` on (REQUIRES: to <= from), in runs of
  // kPageRecords going up, so that each run is read before any write
  // reaches it. erase: the records after position i, one place down;
  // rewriteFrom: the records from `from` on where they stand in the index
  // (after a move that a stop left half done, from passedOver()).
  // Afterwards the index is the file's first records (passedOver() is
  // kNone). The status of the first failed step.
  int16_t erase(std::size_t i);
  int16_t rewriteFrom(std::size_t from);

 private:
  struct Page {
    std::size_t first = kNone;  // file position of its first record
    uint64_t used = 0;          // for keeping the latest ones
    std::vector<IndexRecord> records;
  };
  std::size_t filePlace(std::size_t i) const {
    return passedOver_ != kNone && i >= passedOver_ ? i + 1 : i;
  }
  // Reads n records from file position `first` on; the status.
  int16_t readFile(std::size_t first, std::size_t n, std::vector<IndexRecord>* out);
  Page* keep(std::size_t first, std::vector<IndexRecord> records);
  const Page* page(std::size_t filePos);
  int16_t moveDown(std::size_t to, std::size_t from);
  void settle();

  files::SharedFile* file_ = nullptr;
  std::size_t fileCount_ = 0;  // records of the file that hold the index
  std::size_t size_ = 0;
  std::size_t passedOver_ = kNone;
  bool rising_ = true;  // no page read so far shows numbers that do not rise
  int16_t status_ = 0;
  std::vector<Page> pages_;
  uint64_t uses_ = 0;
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
