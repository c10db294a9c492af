/*
 * Gives the contract's default answers and builds reading by line, batch and run on a format's
 * byte reader. readBodyLine and readLines go through the virtual readLine, so a format that
 * replaces it changes them too. The default readLine and readTextRun share line_, so each
 * overwrites what the other handed out.
 */
#include "msgarea/message_area.h"

#include "files/status_text.h"
#include "support/line_cutter.h"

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

// The cutter fed byte by byte: the format's positions are noted where a
// line may go back to (the byte that did not fit, or just after the last
// blank), as the cutter counts only bytes.
std::string_view MessageArea::readLine(uint16_t maxLen) {
  line_.clear();
  if (textEnded()) return line_;
  support::LineCutter cut;
  cut.start(support::kWithSoftCr, maxLen, lastLineWrapped_);
  int32_t posAfterBlank = getTextPos();
  for (;;) {
    const int32_t pendingPos = getTextPos();
    uint8_t c = readChar();
    const bool ended = textEnded();
    if (cut.take(support::LineBlock{&c, ended ? 0u : 1u}, ended)) {
      // After a CR the position already stands at the next line. Otherwise bytes were read too
      // far: "hello world" at width 8 goes back to the "w".
      if (!cut.endedByCr() && !ended) setTextPos(cut.cutAtBlank() ? posAfterBlank : pendingPos);
      break;
    }
    // The byte just fed is the latest place to break, so a cut there resumes after it.
    if (cut.breakUsed() == cut.fed()) posAfterBlank = getTextPos();
  }
  lastLineWrapped_ = cut.wrapped();
  line_.assign(cut.line());
  return line_;
}

std::string_view MessageArea::readBodyLine(uint16_t maxLen) {
  std::string_view line = readLine(maxLen);
  while (!line.empty() && line[0] == '\x01' && !textEnded()) line = readLine(maxLen);
  return line;
}

std::span<const std::string_view> MessageArea::readLines(uint16_t maxLen) {
  // Lines are copied because each readLine reuses line_.
  batch_.clear();
  while (!batch_.full() && !textEnded()) batch_.addCopy(readLine(maxLen));
  return batch_.lines();
}

std::string_view MessageArea::readTextRun() {
  constexpr std::size_t kRun = 4096;
  line_.clear();
  while (line_.size() < kRun && !textEnded()) {
    const uint8_t c = readChar();
    // A 0 may be a byte of the text; only with the end state does it mean nothing was read.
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
