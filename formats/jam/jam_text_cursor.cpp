#include "formats/jam/jam_text_cursor.h"

#include <algorithm>
#include <cstring>

#include "formats/jam/jam_files.h"
#include "support/strings.h"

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
  std::string_view run(reinterpret_cast<const char*>(window_.at(pos_)), static_cast<std::size_t>(stop - pos_));
  pos_ = stop;
  return run;
}

std::string_view JamTextCursor::readLine(std::size_t limit, bool* wrapped) {
  limit = std::min<std::size_t>(limit, support::kMaxString);  // the room of readLineSlowly
  // Most lines lie whole, with their CR, in the window at hand and begin
  // with no blank to drop: they are found and copied out in one step. The
  // loop below, which this repeats for them, takes all others.
  if (pos_ >= 0 && pos_ <= end_ && window_.covers(pos_, 1)) {
    const uint8_t* q = window_.at(pos_);
    const int64_t stop = std::min(window_.start + static_cast<int64_t>(window_.fill), end_ + 1);
    const std::size_t room =
        static_cast<std::size_t>(std::min<int64_t>(stop - pos_, static_cast<int64_t>(limit)));
    if (!mapped_) {
      lines_.build(window_.bytes.data(), window_.fill);
      mapped_ = true;
    }
    const std::size_t k = lines_.find(static_cast<std::size_t>(pos_ - window_.start), room);
    if (k < room && q[k] == '\r' && !(*wrapped && q[0] == ' ')) {
      std::string_view out(reinterpret_cast<const char*>(q), k);
      pos_ += static_cast<int64_t>(k) + 1;
      *wrapped = false;
      // The line stays in the window unless looking for its LF reloads it.
      if (pos_ <= end_ && window_.covers(pos_, 1)) {
        if (*window_.at(pos_) == '\n') ++pos_;
        return out;
      }
      line_.assign(out);
      if (peekChar() == '\n') ++pos_;
      return line_;
    }
  }
  return readLineSlowly(limit, wrapped);
}

// Apart from readLine, so that the common case above pays nothing for the
// room this one needs.
std::string_view JamTextCursor::readLineSlowly(std::size_t limit, bool* wrapped) {
  bool continuation = *wrapped;
  *wrapped = true;
  char line[support::kMaxString];
  // While the line is one run of the kludge text or the read window, it is
  // left where it is and copied once, into the line handed out. Valid only
  // until the next ended() or peekChar(), which may reload the window.
  const char* direct = nullptr;
  std::size_t len = 0;
  auto gather = [&]() {
    if (direct != nullptr) std::memcpy(line, direct, len);
    direct = nullptr;
  };
  std::size_t breakLen = 0;
  int64_t breakPos = 0;
  bool endedByCr = false;
  bool inText = false;  // the CR came from the text file, not the kludge text
  while (len < limit && !endedByCr && !ended()) {
    // The bytes at hand from the position on: the rest of the kludge text,
    // or the read window (which ended() left over the position) up to the
    // text end. Runs of ordinary bytes are copied whole.
    const bool inKludge = pos_ < 0;
    const uint8_t* run = nullptr;
    int64_t stop = 0;
    if (inKludge) {
      const int64_t k = static_cast<int64_t>(kludge_.size()) + pos_;
      if (k < 0) {
        // A position set from outside before the kludge text: readChar
        // brings it back to the first byte.
        gather();
        const uint8_t c = readChar();
        if (c == '\r') {
          endedByCr = true;
        } else if (c == ' ' && len == 0 && continuation) {
          continuation = false;
        } else if (c != 0 && c != '\n') {
          line[len++] = static_cast<char>(c);
          if (c == ' ') {
            breakLen = len;
            breakPos = pos_;
          }
        }
        continue;
      }
      run = reinterpret_cast<const uint8_t*>(kludge_.data()) + k;
    } else {
      run = window_.at(pos_);
      stop = std::min(window_.start + static_cast<int64_t>(window_.fill), end_ + 1);
    }
    const int64_t from = pos_;
    int64_t at = from;
    while (at < stop && len < limit) {
      const uint8_t* q = run + (at - from);
      if (len == 0 && continuation && *q == ' ') {
        continuation = false;  // the blank the line was wrapped at
        ++at;
        continue;
      }
      gather();
      const std::size_t room =
          static_cast<std::size_t>(std::min<int64_t>(stop - at, static_cast<int64_t>(limit - len)));
      const std::size_t k = support::findLineByte(q, room);
      if (k > 0) {
        if (len == 0) {
          direct = reinterpret_cast<const char*>(q);
        } else {
          std::memcpy(line + len, q, k);
        }
        // The last blank of the run is the line's last break point so far;
        // a line that its CR ends right here needs none.
        if (k == room || q[k] != '\r') {
          for (std::size_t j = k; j-- > 0;) {
            if (q[j] == ' ') {
              breakLen = len + j + 1;
              breakPos = at + static_cast<int64_t>(j) + 1;
              if (inKludge && breakPos == 0) breakPos = offset_;
              break;
            }
          }
        }
        len += k;
        at += static_cast<int64_t>(k);
      }
      if (k == room) break;
      const uint8_t c = q[k];
      ++at;
      if (c == '\r') {
        endedByCr = true;
        inText = !inKludge;
        break;
      }
      // 0 and LF are dropped. (0x8D stays: in code page 866 it is a letter.)
    }
    // The end of the kludge text is the start of the text proper.
    pos_ = inKludge && at == 0 ? offset_ : at;
    if (!endedByCr) gather();
  }
  if (endedByCr) {
    line_.assign(direct != nullptr ? direct : line, len);
    *wrapped = false;
    // CR LF is one line end: the LF that writeMessage puts after a last
    // line handed over open would otherwise read as one more empty line.
    if (inText && peekChar() == '\n') ++pos_;
    return line_;
  }
  if (!ended() && breakLen > 0) {
    len = breakLen;
    pos_ = breakPos;
  }
  line_.assign(line, len);
  return line_;
}

}  // namespace jam
