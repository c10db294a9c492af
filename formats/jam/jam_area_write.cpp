// JamArea: a new message composed through JamNewMessage and stored by
// JamBase under the header lock; stored headers changed in place and
// messages deleted.
#include <string>

#include "files/current_time.h"
#include "formats/jam/jam_area.h"
#include "support/dates.h"

namespace jam {

using platform::kStatusBadHandle;
using platform::kStatusDiskError;
using platform::kStatusOk;

// ---------------------------------------------------------------------------
// Writing

void JamArea::startMessage() {
  msg_.start();
  clearMessageState();
  hdr_ = MsgHeader();
  hdrNumber_ = -1;
  hdrOffset_ = -1;
  reader_.start(0, 0);
  support::DosDateTime now = files::currentDosDateTime();
  date_ = support::formatDosDate(now);
  time_ = support::formatDosTime(now);
}

// A reader's message is never stored, nor spilled.
void JamArea::writeChar(uint8_t c) {
  if (!base_.readOnly()) msg_.writeChar(c, &lastLineWrapped_);
}

void JamArea::writeText(std::string_view text) {
  if (!base_.readOnly()) msg_.writeText(text, &lastLineWrapped_);
}

void JamArea::writeLine(std::string_view text) {
  writeText(text);
  writeChar('\r');
}

void JamArea::writeKludge(std::string_view text) { msg_.writeKludge(text, &hdr_); }

int16_t JamArea::writeMessage() {
  if (!base_.isOpen()) {
    discardNewMessage();
    return kStatusBadHandle;
  }
  if (lastLineWrapped_) {
    writeChar('\r');
    writeChar('\n');
  }
  // A text that did not reach the spill file whole is not stored at all:
  // its length would count bytes that were never written.
  if (msg_.textStatus() != kStatusOk) {
    int16_t status = msg_.textStatus();
    discardNewMessage();
    return status;
  }
  msg_.sealHeader(&hdr_);
  resolveDates();
  hdr_.dateWritten = jamDateFromTexts(date_, time_);
  hdr_.dateReceived = 0;
  hdr_.dateProcessed = 0;
  if (!lockBase()) {
    discardNewMessage();
    return kStatusLockFailed;
  }
  msg_.makeSubfields(to_, from_, subject_, attr(kAttrFileRequest), dest_, orig_);
  int64_t number = 0;
  int64_t offset = 0;
  // The text window serves as the copy buffer of a spilled text; it is
  // reloaded afterwards.
  int16_t status = base_.storeMessage(
      msg_, &hdr_, [this] { return reader_.borrowWindow(); }, &number, &offset);
  if (status == kStatusOk) {
    current_ = number;
    hdrNumber_ = number;
    hdrOffset_ = offset;
    hdrAsRead_ = hdr_;
  }
  int16_t unlocked = unlockStatus();
  if (status == kStatusOk) status = unlocked;
  discardNewMessage();
  msg_.forgetKludges();
  lastLineWrapped_ = false;
  lastStatus_ = status;
  return status;
}

// ---------------------------------------------------------------------------
// Changing stored messages

// Writes the fixed part of the current message's header back, under the
// lock the caller holds, and counts the change in memory.
int16_t JamArea::putHeader() {
  if (hdrNumber_ != current_) return kStatusDiskError;
  return base_.putHeader(current_ - base(), hdrOffset_, &hdrAsRead_, &hdr_);
}

// The header first, then the counters: a kill between them leaves the
// change made and only the modification counter behind, which no one
// misses.
int16_t JamArea::changeHeader() {
  if (!lockBase()) return kStatusLockFailed;
  int16_t status = putHeader();
  if (status == kStatusOk) status = base_.writeCounters();
  int16_t unlocked = unlockStatus();
  return status != kStatusOk ? status : unlocked;
}

void JamArea::rewriteHeader() { changeStatus_ = changeHeader(); }

// A delete goes in this order, so that a kill before any step leaves a
// state that every reader and the check accept:
//   1. the deleted bit in the header: the message is deleted for every
//      reader from here on, though its record still leads to it;
//   2. the counters (one active message fewer);
//   3. the index record marked deleted.
// A kill before step 2 leaves the message deleted and still counted and
// indexed (the walk visits it, so the count still matches the walk), and
// one before step 3 a deleted message whose record still leads to it; the
// next delete of it answers "already deleted", and repair clears the
// record and counts again.
int16_t JamArea::removeMessage() {
  if (hdrNumber_ != current_) readHeader();
  if (isDeleted()) return kStatusAlreadyDeleted;
  if (hdrNumber_ != current_) return kStatusDiskError;
  if (!lockBase()) return kStatusLockFailed;
  int16_t status = kStatusOk;
  IndexRecord rec;
  // Under the lock, from the file: a message that another program deleted
  // meanwhile is not counted off twice.
  if (!base_.freshRecord(current_ - base(), &rec) || !rec.inUse()) {
    status = kStatusAlreadyDeleted;
  } else {
    const uint32_t before = hdr_.attribute;
    hdr_.attribute |= kAttrDeleted;
    status = putHeader();
    if (status != kStatusOk) hdr_.attribute = before;  // still stored, still counted
    if (status == kStatusOk) {
      FixedHeader& fixed = base_.fixed();
      if (fixed.activeMsgs > 0) --fixed.activeMsgs;  // putHeader counted the change
      status = base_.writeCounters();
    }
    if (status == kStatusOk) {
      IndexRecord gone;
      gone.toCrc = kNoCrc;
      gone.hdrOffset = -1;
      status = base_.putRecord(current_ - base(), gone);
    }
  }
  int16_t unlocked = unlockStatus();
  return status != kStatusOk ? status : unlocked;
}

void JamArea::deleteMessage() { changeStatus_ = removeMessage(); }

}  // namespace jam
