// What every format's BaseCheck::checkFiles is made of: problem lines named
// by the format, a file's size in whole records with a torn last record
// named, and records read a block at a time (a base of 10^6 messages is
// looked at in a few hundred reads, never one read per record).
//
// It only reads, straight from the files (not through the windows a walk
// uses), so that what it says is what another program would find.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "files/shared_file.h"

namespace msgarea {

class FileCheck {
 public:
  // Lines go to `problems`, each as "<format>: <line>".
  FileCheck(std::string_view format, std::vector<std::string>* problems)
      : prefix_(std::string(format) + ": "), problems_(problems) {}

  void problem(std::string_view line) { problems_->push_back(prefix_ + std::string(line)); }

  // The number of whole records of `recordSize` bytes in `file`. A torn
  // last record (a writer that died half-way) is a problem of its own:
  // "<name> ends in a torn record (N bytes)". -1 when the file's size
  // cannot be had ("<name> cannot be looked at").
  int64_t wholeRecords(files::SharedFile& file, std::string_view name, std::size_t recordSize);

  // Reads records [first, first + count) of `recordSize` bytes into
  // `block` (resized to fit). False, having said "<name> cannot be read",
  // when they cannot all be read.
  bool readRecords(files::SharedFile& file, std::string_view name, int64_t first, std::size_t count,
                   std::size_t recordSize, std::vector<uint8_t>* block);

  // The first `records` records of `file`, `blockRecords` a read: `each`
  // gets the number of a block's first record, how many it holds and their
  // bytes, and returns false to stop. False when a read failed (said).
  using Block = std::function<bool(int64_t first, std::size_t count, const uint8_t* bytes)>;
  bool forEachBlock(files::SharedFile& file, std::string_view name, int64_t records,
                    std::size_t recordSize, std::size_t blockRecords, const Block& each);

 private:
  std::string prefix_;
  std::vector<std::string>* problems_;
};

}  // namespace msgarea
