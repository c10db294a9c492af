/*
 * Presents control lines and message text as one signed range of positions, backed by two separate
 * readers. The control lines are built in bytes_, which must stay unchanged while kludges_ reads
 * it.
 */
#include "formats/squish/squish_text_cursor.h"

#include <algorithm>

#include "formats/squish/squish_files.h"

namespace squish {

void SquishTextCursor::load(std::string_view ctrl, std::string_view text) {
  bytes_.clear();
  appendControlLines(ctrl, &bytes_);
  kludges_.show(reinterpret_cast<const uint8_t*>(bytes_.data()), bytes_.size());
  // The kludge lines hold no NUL: the first lies in the text and ends it.
  text_.show(reinterpret_cast<const uint8_t*>(text.data()), std::min(text.find('\0'), text.size()));
}

void SquishTextCursor::clear() {
  bytes_.clear();
  kludges_.clear();
  text_.clear();
}

int64_t SquishTextCursor::position() const {
  if (inKludges()) {
    return static_cast<int64_t>(kludges_.position()) - static_cast<int64_t>(kludges_.size());
  }
  return static_cast<int64_t>(text_.position());
}

void SquishTextCursor::setPosition(int64_t pos) {
  // Both readers are always set. With 30 kludge bytes, -20 puts them at 10 and the text at 0; 5
  // gives 35, past the kludge lines, so reading continues in the text at 5.
  const int64_t inKludges = pos + static_cast<int64_t>(kludges_.size());
  kludges_.setPosition(static_cast<std::size_t>(std::max<int64_t>(inKludges, 0)));
  text_.setPosition(static_cast<std::size_t>(std::max<int64_t>(pos, 0)));
}

}  // namespace squish
