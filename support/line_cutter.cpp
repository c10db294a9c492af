#include "support/line_cutter.h"

#include <algorithm>
#include <cstring>

namespace support {

void LineCutter::keep() {
  if (direct_ == nullptr) return;
  std::memcpy(room_, direct_, len_);
  direct_ = nullptr;
}

bool LineCutter::take(const LineBlock& block, bool last) {
  const uint8_t* p = block.data;
  const std::size_t n = block.size;
  std::size_t i = 0;
  while (i < n) {
    if (len_ >= limit_) {
      // Full: the byte at hand, or the rest of the last word, starts the
      // next line.
      if (breakLen_ > 0) {
        len_ = breakLen_;
        used_ = breakUsed_;
        cutAtBlank_ = true;
      } else {
        used_ = fed_ + i;
      }
      wrapped_ = true;
      return true;
    }
    if (len_ == 0 && continuation_ && p[i] == ' ') {
      continuation_ = false;  // the blank the line before was cut at
      ++i;
      continue;
    }
    // The bytes up to the next line byte are taken as they are, in one run.
    const std::size_t room = std::min(n - i, limit_ - len_);
    const std::size_t k = block.map != nullptr ? block.map->find(block.mapAt + i, room)
                          : softCr_            ? findLineByteOrSoftCr(p + i, room)
                                               : findLineByte(p + i, room);
    if (k > 0) {
      if (len_ == 0) {
        direct_ = p + i;
      } else {
        keep();
        std::memcpy(room_ + len_, p + i, k);
      }
      // The run's last blank is the line's last break so far; a run that
      // its CR ends right here needs none.
      if (k == room || p[i + k] != '\r') {
        for (std::size_t j = k; j-- > 0;) {
          if (p[i + j] == ' ') {
            breakLen_ = len_ + j + 1;
            breakUsed_ = fed_ + i + j + 1;
            break;
          }
        }
      }
      len_ += k;
      i += k;
      continue;
    }
    if (p[i++] == '\r') {
      used_ = fed_ + i;
      wrapped_ = false;
      endedByCr_ = true;
      return true;
    }
    // NUL, LF and, under its rules, 0x8D are dropped.
  }
  fed_ += n;
  if (last) {
    used_ = fed_;
    wrapped_ = true;
    return true;
  }
  keep();
  return false;
}

}  // namespace support
