// Lines handed out several at once (MessageArea::readLines): views where
// the lines lie, when that stays put until the next call, or copies in a
// room of the batch's own, which is never grown while a batch is made, so
// that the views into it stay.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace support {

class LineBatch {
 public:
  static constexpr std::size_t kMaxLines = 64;

  void clear() {
    lines_.clear();
    if (room_.capacity() < kMaxLines * 256) room_.reserve(kMaxLines * 256);
    room_.clear();
  }
  bool full() const { return lines_.size() >= kMaxLines; }
  // A line that stays where it lies until the next batch.
  void add(std::string_view line) { lines_.push_back(line); }
  // A line of at most 255 bytes that does not.
  void addCopy(std::string_view line) {
    const std::size_t at = room_.size();
    room_.append(line);
    lines_.emplace_back(room_.data() + at, line.size());
  }
  std::span<const std::string_view> lines() const { return lines_; }

 private:
  std::vector<std::string_view> lines_;
  std::string room_;
};

}  // namespace support
