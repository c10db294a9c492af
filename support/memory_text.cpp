/*
 * Reads a text held in memory from one shared position, as the run up to the end or as cut lines.
 * The line calls look at the bytes through a block that carries the line map, so the first of them
 * after show builds that map. A batch takes whole lines in bulk and leaves the others to readLine.
 */
#include "support/memory_text.h"

namespace support {

// A null pointer makes the text empty whatever size says. Dropping mapped_ keeps the old text's
// map from being used on the new bytes.
void MemoryText::show(const uint8_t* data, std::size_t size) {
  data_ = data;
  size_ = data == nullptr ? 0 : size;
  mapped_ = false;
  map_.clear();
  rewind();
}

void MemoryText::makeMap() {
  if (rules_.softCrEndsLine) {
    map_.buildWithSoftCr(data_, size_);
  } else {
    map_.build(data_, size_);
  }
  mapped_ = true;
}

std::string_view MemoryText::readRun() {
  if (pos_ >= size_) {
    // Only a call that finds nothing left sets the end state; the run holding the last bytes does
    // not.
    ended_ = true;
    return std::string_view();
  }
  std::string_view run(reinterpret_cast<const char*>(data_ + pos_), size_ - pos_);
  pos_ = size_;
  return run;
}

std::string_view MemoryText::readLineByRules(std::size_t maxLen) {
  if (ended_) return std::string_view();
  cutter_.start(rules_, maxLen, wrapped_);
  cutter_.take(blockAt(pos_), true);
  pos_ += cutter_.used();
  wrapped_ = cutter_.wrapped();
  // A line the end met ends the text, as it would a reader byte by byte.
  if (pos_ >= size_ && !cutter_.endedByCr()) ended_ = true;
  return cutter_.line();
}

std::span<const std::string_view> MemoryText::readLines(std::size_t maxLen, bool partOfMore) {
  batch_.clear();
  // After a final CR ended_ is still false, so a whole text gets one more pass here.
  while (!ended_ && !batch_.full() && !(partOfMore && pos_ >= size_)) {
    if (pos_ < size_) {
      const std::size_t used = cutWholeLines(rules_, maxLen, wrapped_, blockAt(pos_), &batch_);
      if (used > 0) {
        pos_ += used;
        wrapped_ = false;
        continue;
      }
    }
    const std::string_view line = readLine(maxLen);
    // A line in the cutter's room is gone with the next line.
    if (cutter_.lineInBlock() || line.empty()) {
      batch_.add(line);
    } else {
      batch_.addCopy(line);
    }
  }
  return batch_.lines();
}

}  // namespace support
