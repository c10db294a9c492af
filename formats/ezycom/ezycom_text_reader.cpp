#include "formats/ezycom/ezycom_text_reader.h"

#include <algorithm>
#include <cstring>

#include "formats/ezycom/ezycom_base.h"

namespace ezycom {

using platform::kStatusOk;

EzycomTextReader::EzycomTextReader() { window_.bytes.resize(kWindowSize); }

void EzycomTextReader::forget() {
  window_.clear();
  text_.clear();
}

int16_t EzycomTextReader::load(files::SharedFile& file, int64_t start, int64_t length) {
  text_.clear();
  if (start < 0) return kStatusTextOutside;
  const uint8_t* text = nullptr;
  std::size_t avail = 0;
  if (length <= static_cast<int64_t>(kWindowSize)) {
    const auto n = static_cast<std::size_t>(length);
    if (!window_.covers(start, n)) {
      if (int16_t s = window_.load(file, start); s != kStatusOk) return s;
    }
    // Not all there: the window starts at the text and holds what the file has.
    avail = window_.covers(start, n) ? n : window_.fill;
    if (avail < n && start > file.size()) return kStatusTextOutside;
    text = window_.at(start);
  } else {
    // Longer than the window: the text gets a buffer of its own, as long as
    // the part of it that the file holds.
    const int64_t size = file.size();
    if (size < 0) return failedStatus();
    if (start > size) return kStatusTextOutside;
    const auto want = static_cast<std::size_t>(std::min(length, size - start));
    ownText_.resize(want);
    std::size_t got = 0;
    if (!file.readAtRetry(start, reinterpret_cast<uint8_t*>(ownText_.data()), want, &got)) {
      return failedStatus();
    }
    avail = got;
    text = reinterpret_cast<const uint8_t*>(ownText_.data());
  }
  // Readers stop at the first NUL.
  const void* nul = avail > 0 ? std::memchr(text, 0, avail) : nullptr;
  text_.show(text, nul ? static_cast<std::size_t>(static_cast<const uint8_t*>(nul) - text) : avail);
  return kStatusOk;
}

}  // namespace ezycom
