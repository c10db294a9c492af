#include "formats/squish/squish_text_cursor.h"

#include <algorithm>

#include "formats/squish/squish_files.h"

namespace squish {

void SquishTextCursor::load(std::string_view ctrl, std::string_view text) {
  bytes_.clear();
  appendControlLines(ctrl, &bytes_);
  kludges_ = bytes_.size();
  std::string_view all = text;
  if (kludges_ > 0) {
    bytes_.append(text);
    all = bytes_;
  }
  // The kludge lines hold no NUL: the first lies in the text and ends it.
  text_.show(reinterpret_cast<const uint8_t*>(all.data()), std::min(all.find('\0'), all.size()));
}

void SquishTextCursor::clear() {
  bytes_.clear();
  kludges_ = 0;
  text_.clear();
}

int32_t SquishTextCursor::position() const {
  return static_cast<int32_t>(static_cast<int64_t>(text_.position()) - static_cast<int64_t>(kludges_));
}

void SquishTextCursor::setPosition(int32_t pos) {
  const int64_t at = static_cast<int64_t>(pos) + static_cast<int64_t>(kludges_);
  text_.setPosition(static_cast<std::size_t>(std::max<int64_t>(at, 0)));
}

}  // namespace squish
