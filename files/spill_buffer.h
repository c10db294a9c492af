// SpillBuffer: the text of a message being written, kept in memory up to a
// limit and beyond it in a temporary file beside the base, so that a text of
// any length costs fixed memory. The spill file is a TempFile: it goes away
// when the buffer is cleared or destroyed, on every path.
//
// A spill that fails makes the buffer fail for good (status() stays that
// status until clear()): a text with a hole in it must not be stored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "files/shared_file.h"
#include "files/temp_file.h"

namespace files {

class SpillBuffer {
 public:
  explicit SpillBuffer(std::size_t memoryLimit);
  SpillBuffer(const SpillBuffer&) = delete;
  SpillBuffer& operator=(const SpillBuffer&) = delete;

  // Spill files go into the directory of the DOS path `targetPath` (a base's
  // own directory: the current one may be "/" or not writable under cron).
  // Its native spelling is looked up once, at the first spill.
  void setLocation(std::string_view targetPath);

  // Whether the part in memory is full: the next byte needs a spill first.
  bool full() const { return memory_.size() >= limit_; }
  // Bytes the memory still takes before the next spill.
  std::size_t room() const { return full() ? 0 : limit_ - memory_.size(); }
  // REQUIRES: !full().
  void push(char c) { memory_.push_back(c); }
  // REQUIRES: bytes.size() <= room().
  void push(std::string_view bytes) { memory_.append(bytes); }
  // All the bytes, spilling whenever the memory is full; status().
  int16_t append(std::string_view bytes);
  // Moves the part in memory to the end of the spill file (made at the first
  // spill); the memory is empty afterwards, whatever happened. status().
  int16_t spill();

  // 0, or the status of the spill that failed.
  int16_t status() const { return status_; }
  // Bytes held, in the spill file and in memory.
  int64_t size() const { return spilled_ + static_cast<int64_t>(memory_.size()); }
  // Whether a spill file exists (the text outgrew the memory).
  bool spilled() const { return spill_.active(); }
  // Native path of the spill file; "" when there is none.
  const std::string& spillPath() const { return spill_.path(); }

  // Writes every byte held to `file` from `offset` on: the memory alone, or
  // the spill file then the memory, copied through *scratch (REQUIRES: not
  // empty when spilled(), its contents are lost; unused and may be null
  // otherwise). 0 or the first failure's status.
  int16_t writeTo(SharedFile& file, int64_t offset, std::vector<uint8_t>* scratch);

  // Forgets the text and removes the spill file.
  void clear();

 private:
  std::size_t limit_;
  std::string memory_;
  std::string location_;
  std::string nativeDir_;  // with its separator; "" until the first spill
  TempFile spill_;
  int64_t spilled_ = 0;
  int16_t status_ = 0;
};

}  // namespace files
