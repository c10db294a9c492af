/*
 * Fetches what follows a message's headers, from the base's read window or, failing that, into the
 * reader's own buffer, and hands it to the cursor split into control information and text.
 */
#include "formats/squish/squish_text_reader.h"

#include <algorithm>

#include "formats/squish/squish_base.h"

namespace squish {

// The control information and text, read whole into the cursor. A frame
// whose lengths reach past the file keeps what the file holds.
void SquishTextReader::load() {
  // Set before reading, so a failed read is not repeated until show() or clear().
  loaded_ = true;
  // Also keeps the unsigned subtraction below from wrapping round.
  if (frame_.msgLength <= kMsgHeaderSize) {
    cursor_.clear();
    return;
  }
  files::ReadWindow& window = base_->window();
  files::SharedFile& data = base_->dataFile();
  const int64_t from = static_cast<int64_t>(offset_) + static_cast<int64_t>(kHeadersSize);
  std::size_t want = frame_.msgLength - kMsgHeaderSize;
  const uint8_t* bytes = nullptr;
  std::size_t got = 0;
  if (window.covers(from, want) || (want <= SquishBase::kWindowSize - kHeadersSize &&
                                    window.load(data, offset_) == platform::kStatusOk)) {
    got = std::min(want, window.availableAt(from));
    bytes = got > 0 ? window.at(from) : nullptr;
  } else {
    int64_t size = data.size();
    // Limits the buffer to what the file holds, however large a damaged length is.
    want =
        static_cast<std::size_t>(std::clamp<int64_t>(size - from, 0, static_cast<int64_t>(want)));
    bigText_.resize(want);
    if (want > 0 && !data.readAtRetry(from, bigText_.data(), want, &got)) {
      base_->setLastStatus(files::lastIoError());
      got = 0;
    }
    bytes = bigText_.data();
  }
  const char* p = reinterpret_cast<const char*>(bytes);
  // With 10 bytes got and a ctrlLength of 23, ctrl is 10 and the text empty.
  const std::size_t ctrl = std::min<std::size_t>(frame_.ctrlLength, got);
  cursor_.load(std::string_view(p, ctrl), std::string_view(p + ctrl, got - ctrl));
}

}  // namespace squish
