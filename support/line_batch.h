// Lines handed out several at once (MessageArea::readLines): views where
// the lines lie, when that stays put until the next batch, or copies in a
// room of the batch's own.
#pragma once

#include <array>
#include <cstddef>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>

namespace support {

class LineBatch {
 public:
  static constexpr std::size_t kMaxLines = 64;

  void clear() {
    count_ = 0;
    roomUsed_ = 0;
  }
  bool empty() const { return count_ == 0; }
  bool full() const { return count_ >= kMaxLines; }
  // A line that stays where it lies until the next batch. REQUIRES: !full().
  void add(std::string_view line) { lines_[count_++] = line; }
  // A line of at most 255 bytes that does not. REQUIRES: !full().
  void addCopy(std::string_view line) {
    if (!room_) room_ = std::make_unique<char[]>(kMaxLines * 256);
    char* at = room_.get() + roomUsed_;
    if (!line.empty()) std::memcpy(at, line.data(), line.size());
    roomUsed_ += line.size();
    lines_[count_++] = std::string_view(at, line.size());
  }
  std::span<const std::string_view> lines() const { return {lines_.data(), count_}; }

 private:
  std::array<std::string_view, kMaxLines> lines_;
  std::size_t count_ = 0;
  std::unique_ptr<char[]> room_;  // kMaxLines lines of 256 bytes, made at the first copy
  std::size_t roomUsed_ = 0;
};

}  // namespace support
