#include "msgarea/message_area.h"

#include <algorithm>

#include "files/status_text.h"

namespace msgarea {

int16_t MessageArea::openBaseForReading() { return openBase(); }
bool MessageArea::keepsExportState() { return true; }
std::string MessageArea::statusText(int16_t status) { return files::ioFailureText(status); }
bool MessageArea::lockBase() { return true; }
bool MessageArea::unlockBase() { return true; }
void MessageArea::setCost(uint16_t) {}
void MessageArea::writeKludge(std::string_view text) { writeLine(text); }
uint16_t MessageArea::getCost() { return 0; }
int32_t MessageArea::getNextReply() { return 0; }
void MessageArea::setNextReply(int32_t) {}
void MessageArea::setExportPending(bool) {}
int32_t MessageArea::getSequenceNumber() { return getMsgNumber(); }

std::string_view MessageArea::readLine(uint16_t maxLen) {
  std::string& line = line_;
  line.clear();
  if (textEnded()) return line;
  const std::size_t limit = std::min<std::size_t>(maxLen, 255);
  bool continuation = lastLineWrapped_;
  lastLineWrapped_ = true;

  std::size_t lengthAtSpace = 0;
  int32_t posAfterSpace = getTextPos();
  int32_t pendingPos = getTextPos();
  uint8_t pending = readChar();
  bool endedByCr = false;

  while (!endedByCr && line.size() < limit && !textEnded()) {
    switch (pending) {
      case 0:
      case 10:
      case 0x8D:  // soft carriage return
        break;
      case 13:
        endedByCr = true;
        lastLineWrapped_ = false;
        break;
      case ' ':
        if (line.empty() && continuation) {
          // The blank that separated the word wrapped onto this line.
          continuation = false;
        } else {
          line.push_back(' ');
          lengthAtSpace = line.size();
          posAfterSpace = getTextPos();
        }
        break;
      default:
        line.push_back(static_cast<char>(pending));
        break;
    }
    if (!endedByCr) {
      pendingPos = getTextPos();
      pending = readChar();
    }
  }

  if (endedByCr || textEnded()) return line;
  if (lengthAtSpace == 0) {
    setTextPos(pendingPos);
    return line;
  }
  line.resize(lengthAtSpace);
  setTextPos(posAfterSpace);
  return line;
}

std::string_view MessageArea::readBodyLine(uint16_t maxLen) {
  std::string_view line = readLine(maxLen);
  while (!line.empty() && line[0] == '\x01' && !textEnded()) line = readLine(maxLen);
  return line;
}

std::string_view MessageArea::readTextRun() {
  constexpr std::size_t kRun = 4096;
  line_.clear();
  while (line_.size() < kRun && !textEnded()) {
    const uint8_t c = readChar();
    if (c == 0 && textEnded()) break;
    line_.push_back(static_cast<char>(c));
  }
  return line_;
}

int32_t MessageArea::seekLast() {
  seekFrom(getHighestNumber());
  if (!msgFound()) seekPrev();
  return msgFound() ? getMsgNumber() : 0;
}

}  // namespace msgarea
