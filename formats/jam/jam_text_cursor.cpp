#include "formats/jam/jam_text_cursor.h"

#include <algorithm>

#include "formats/jam/jam_files.h"

namespace jam {

JamTextCursor::JamTextCursor(std::size_t windowSize, int64_t backStep) : backStep_(backStep) {
  window_.bytes.resize(windowSize);
}

// A line cut at the limit still gets its CR: without it the cut kludge
// line would run into the first line of the text. Lines that find the
// kludge text full are dropped whole.
void JamTextCursor::appendKludgeLine(const char* prefix, std::string_view data) {
  if (kludge_.size() >= kKludgeTextLimit) return;
  kludge_.push_back('\x01');
  kludge_.append(prefix);
  kludge_.append(data.substr(0, kKludgeDataLimit));
  if (kludge_.size() > kKludgeTextLimit) kludge_.resize(kKludgeTextLimit);
  kludge_.push_back('\r');
}

void JamTextCursor::start(int64_t textOffset, int64_t textLength) {
  offset_ = textOffset;
  end_ = offset_ + textLength - 1;
  pos_ = kludge_.empty() ? offset_ : -static_cast<int64_t>(kludge_.size());
}

// A header that says its text goes on beyond the file (a damaged base)
// ends where the file does, so such a text reads as no lines at all rather
// than as one empty.
bool JamTextCursor::endedAfterReload() {
  int16_t status = window_.load(*file_, pos_ - backStep_);
  mapped_ = false;
  if (status != platform::kStatusOk) *status_ = status;
  if (!window_.covers(pos_, 1)) end_ = pos_ - 1;
  return pos_ > end_;
}

uint8_t JamTextCursor::readChar() {
  if (pos_ < 0) {
    // A position set from outside may lie before the kludge text.
    int64_t k = static_cast<int64_t>(kludge_.size()) + pos_;
    if (k < 0) {
      k = 0;
      pos_ = -static_cast<int64_t>(kludge_.size());
    }
    uint8_t c = static_cast<uint8_t>(kludge_[static_cast<std::size_t>(k)]);
    if (++pos_ == 0) pos_ = offset_;
    return c;
  }
  int64_t pos = pos_;
  if (!window_.covers(pos, 1)) {
    int16_t status = window_.load(*file_, pos - backStep_);
    mapped_ = false;
    if (status != platform::kStatusOk) *status_ = status;
  }
  ++pos_;
  if (!window_.covers(pos, 1)) {
    end_ = std::min(end_, pos - 1);
    return 0;
  }
  return *window_.at(pos);
}

std::string_view JamTextCursor::readRun() {
  if (pos_ < 0) {
    const int64_t k = std::max<int64_t>(0, static_cast<int64_t>(kludge_.size()) + pos_);
    pos_ = offset_;
    return std::string_view(kludge_).substr(static_cast<std::size_t>(k));
  }
  if (ended()) return std::string_view();  // else the window lies over pos_
  const int64_t stop = std::min(window_.start + static_cast<int64_t>(window_.fill), end_ + 1);
  std::string_view run(reinterpret_cast<const char*>(window_.at(pos_)),
                       static_cast<std::size_t>(stop - pos_));
  pos_ = stop;
  return run;
}

std::string_view JamTextCursor::readLine(std::size_t limit, bool* wrapped) {
  // Most lines lie whole, with their CR, in the window at hand and begin
  // with no blank to drop: one look at the window's map finds them.
  if (pos_ >= 0 && pos_ <= end_ && window_.covers(pos_, 1)) {
    if (cutter_.takeWhole(support::kLettersOnly, limit, *wrapped, windowBlock())) {
      pos_ += static_cast<int64_t>(cutter_.used());
      *wrapped = false;
      return afterCr(cutter_.line());
    }
  }
  return readLineSlowly(limit, wrapped);
}

support::LineBlock JamTextCursor::windowBlock() {
  if (!mapped_) {
    lines_.build(window_.bytes.data(), window_.fill);
    mapped_ = true;
  }
  const int64_t stop = std::min(window_.start + static_cast<int64_t>(window_.fill), end_ + 1);
  return support::LineBlock{window_.at(pos_), static_cast<std::size_t>(stop - pos_), &lines_,
                            static_cast<std::size_t>(pos_ - window_.start)};
}

// Looking for the LF past the window reloads it: the line is kept first.
std::string_view JamTextCursor::afterCrAtWindowEnd(std::string_view line) {
  if (pos_ > end_) return line;
  line_.assign(line);
  if (peekChar() == '\n') ++pos_;
  return line_;
}

// The kludge text and the text file are cut apart: every kludge line ends
// with its CR, so no line runs from one into the other. A line of the text
// file runs over as many windows as it needs.
std::string_view JamTextCursor::readLineSlowly(std::size_t limit, bool* wrapped) {
  if (ended()) {
    *wrapped = true;
    return std::string_view();
  }
  cutter_.start(support::kLettersOnly, limit, *wrapped);
  if (pos_ < 0) {
    // A position set from outside may lie before the kludge text.
    const int64_t k = std::max<int64_t>(0, static_cast<int64_t>(kludge_.size()) + pos_);
    const auto* bytes = reinterpret_cast<const uint8_t*>(kludge_.data());
    cutter_.take(support::LineBlock{bytes + k, kludge_.size() - static_cast<std::size_t>(k)}, true);
    pos_ = k - static_cast<int64_t>(kludge_.size()) + static_cast<int64_t>(cutter_.used());
    if (pos_ == 0) pos_ = offset_;  // the end of the kludge text is the start of the text
    *wrapped = cutter_.wrapped();
    return cutter_.line();
  }
  const int64_t start = pos_;
  for (;;) {
    if (ended()) {  // else ended() left the window over pos_
      cutter_.take(support::LineBlock{}, true);
      break;
    }
    const support::LineBlock block = windowBlock();
    if (cutter_.take(block, false)) break;
    pos_ += static_cast<int64_t>(block.size);
  }
  pos_ = start + static_cast<int64_t>(cutter_.used());
  *wrapped = cutter_.wrapped();
  return cutter_.endedByCr() ? afterCr(cutter_.line()) : cutter_.line();
}

// Lines that lie whole in the window, the byte after them too, are handed
// out where they lie; a line that may reload the window (one that runs
// past it, or whose LF is looked for past it) ends the batch before it,
// unless it is the batch's first: it is copied then.
std::span<const std::string_view> JamTextCursor::readLines(std::size_t limit, bool* wrapped) {
  batch_.clear();
  while (!batch_.full()) {
    if (pos_ < 0) {
      // The kludge text stays until the next message and never reloads
      // the window.
      const int64_t k = static_cast<int64_t>(kludge_.size()) + pos_;
      const auto* bytes = reinterpret_cast<const uint8_t*>(kludge_.data());
      if (k >= 0 &&
          cutter_.takeWhole(support::kLettersOnly, limit, *wrapped,
                            support::LineBlock{bytes + k, static_cast<std::size_t>(-pos_)})) {
        pos_ += static_cast<int64_t>(cutter_.used());
        if (pos_ == 0) pos_ = offset_;
        *wrapped = false;
        batch_.add(cutter_.line());
      } else {
        batch_.addCopy(readLineSlowly(limit, wrapped));
      }
      continue;
    }
    if (pos_ > end_) break;
    if (window_.covers(pos_, 1)) {
      // Short of the window's last byte where the text goes on past it,
      // so that the byte after each line's CR lies in the window.
      support::LineBlock block = windowBlock();
      if (pos_ + static_cast<int64_t>(block.size) <= end_) --block.size;
      const std::size_t used =
          support::cutWholeLines(support::kLettersOnly, limit, *wrapped, block, &batch_);
      if (used > 0) {
        pos_ += static_cast<int64_t>(used);
        *wrapped = false;
        if (pos_ <= end_ && *window_.at(pos_) == '\n') ++pos_;
        continue;
      }
    }
    if (!batch_.empty() || ended()) break;
    batch_.addCopy(readLine(limit, wrapped));
  }
  return batch_.lines();
}

}  // namespace jam
