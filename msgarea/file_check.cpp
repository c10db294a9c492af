/*
 * Counts fixed-size records from a file's size and reads them in blocks, turning failures into
 * problem lines. forEachBlock reads through readRecords into one buffer for the whole walk, so the
 * bytes a callback gets hold only until it returns. The record count is the caller's: one past the
 * file's end fails at the block that crosses it, and -1 reads nothing and gives true.
 */
#include "msgarea/file_check.h"

#include <algorithm>

namespace msgarea {

int64_t FileCheck::wholeRecords(files::SharedFile& file, std::string_view name,
                                std::size_t recordSize) {
  const int64_t bytes = file.size();
  if (bytes < 0) {
    problem(std::string(name) + " cannot be looked at");
    return -1;
  }
  const auto size = static_cast<int64_t>(recordSize);
  if (const int64_t torn = bytes % size; torn != 0) {
    problem(std::string(name) + " ends in a torn record (" + std::to_string(torn) + " bytes)");
  }
  return bytes / size;
}

bool FileCheck::readRecords(files::SharedFile& file, std::string_view name, int64_t first,
                            std::size_t count, std::size_t recordSize,
                            std::vector<uint8_t>* block) {
  const std::size_t want = count * recordSize;
  // The buffer only grows: 10 records in blocks of 4 end with a read of 2, and older bytes stay
  // behind them, so count bounds what is valid.
  block->resize(std::max(block->size(), want));
  std::size_t got = 0;
  if (!file.readAtRetry(first * static_cast<int64_t>(recordSize), block->data(), want, &got) ||
      got != want) {
    problem(std::string(name) + " cannot be read");
    return false;
  }
  return true;
}

bool FileCheck::forEachBlock(files::SharedFile& file, std::string_view name, int64_t records,
                             std::size_t recordSize, std::size_t blockRecords, const Block& each) {
  std::vector<uint8_t> block;
  const auto step = static_cast<int64_t>(blockRecords);
  for (int64_t first = 0; first < records; first += step) {
    const auto count = static_cast<std::size_t>(std::min(records - first, step));
    if (!readRecords(file, name, first, count, recordSize, &block)) return false;
    if (!each(first, count, block.data())) return true;
  }
  return true;
}

}  // namespace msgarea
