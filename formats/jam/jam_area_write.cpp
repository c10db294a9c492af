// JamArea: composing a new message and appending it under the header lock,
// changing stored headers in place and deleting messages.
#include <algorithm>
#include <array>
#include <limits>
#include <string>

#include "files/current_time.h"
#include "formats/jam/jam_area.h"
#include "support/dates.h"
#include "support/net_address.h"

namespace jam {

using platform::kStatusBadHandle;
using platform::kStatusDiskError;
using platform::kStatusOk;

// ---------------------------------------------------------------------------
// Writing

void JamArea::discardNewMessage() {
  text_.clear();
  composing_ = false;
}

void JamArea::startMessage() {
  discardNewMessage();
  clearMessageState();
  hdr_ = MsgHeader();
  hdrNumber_ = -1;
  hdrOffset_ = -1;
  sub_.clear();
  cursor_.start(0, 0);
  composing_ = true;
  support::DosDateTime now = files::currentDosDateTime();
  date_ = support::formatDosDate(now);
  time_ = support::formatDosTime(now);
}

void JamArea::writeChar(uint8_t c) {
  if (readOnly_) return;  // a reader's message is never stored, nor spilled
  if (c == '\r') {
    lastLineWrapped_ = false;
  } else if (c != '\n') {
    lastLineWrapped_ = true;
  }
  // The full buffer goes to the spill file, which lies beside the base,
  // not in the current directory: under cron that may be "/" or not
  // writable, and the base's own directory is where we can write anyway.
  if (text_.full()) lastStatus_ = text_.spill();
  text_.push(static_cast<char>(c));
}

// writeChar for every byte, a run at a time: the line state follows the
// last byte that is not LF, and the buffer spills where it is full.
void JamArea::writeText(std::string_view text) {
  if (readOnly_) return;
  const std::size_t last = text.find_last_not_of('\n');
  if (last != std::string_view::npos) lastLineWrapped_ = text[last] != '\r';
  if (int16_t status = text_.append(text); status != kStatusOk) lastStatus_ = status;
}

void JamArea::writeLine(std::string_view text) {
  writeText(text);
  writeChar('\r');
}

void JamArea::writeKludge(std::string_view text) {
  KludgeSubfield k = kludgeToSubfield(text);
  if (!k.keep) return;
  if (sub_.size() + kSubfieldHeaderSize + k.data.size() >= kKludgeBudget) return;
  appendSubfield(&sub_, k.id, k.data);
  if (k.crc == KludgeSubfield::kMsgIdCrc) hdr_.msgIdCrc = jamNameCrc(k.data);
  if (k.crc == KludgeSubfield::kReplyCrc) hdr_.replyCrc = jamNameCrc(k.data);
}

// Puts the text at `offset` of the text file: the buffer alone, or the
// spill file followed by the rest of the buffer. The text window serves as
// the copy buffer then; it is reloaded afterwards.
int16_t JamArea::storeText(int64_t offset) {
  return text_.writeTo(txtFile_, offset, text_.spilled() ? cursor_.borrowWindow() : nullptr);
}

// Storing a message, under the lock: every step runs only while the
// earlier ones succeeded; files appended to are not rolled back. The steps
// go in this order, so that a kill before any of them leaves a base that
// opens with every message stored before, whole, and no number twice:
//   1. the text, at the end of ".jdt": unreferenced until its header is in;
//   2. the header, at the end of ".jhr": unindexed, so no reader finds it
//      (also none that takes no lock), and the number stays free;
//   3. the counters (active count and modification counter, 8 bytes);
//   4. the index record, at the end of ".jdx": the message is in.
// The counters come before the record: a kill between them leaves a whole
// header past the index, which the next take sees at a glance and mends
// by a count (jam_base_lock.cpp); the other way round it would leave a
// count one short that nothing cheap can see.
int16_t JamArea::appendMessage() {
  const Ends known = ends_;
  ends_ = Ends();  // until this append has succeeded
  int64_t txtSize = known.text >= 0 ? known.text : txtFile_.size();
  int64_t hdrSize = known.text >= 0 ? known.headers : hdrFile_.size();
  if (txtSize < 0 || hdrSize < 0) return kStatusDiskError;
  int64_t records = known.text >= 0 ? known.records : recordCount();
  int64_t number = base() + records;
  int64_t textLen = text_.size();
  // Offsets are 32 bits wide in the files (header offsets signed): a base
  // that full takes no more messages rather than wrapping them around.
  if (txtSize + textLen > static_cast<int64_t>(std::numeric_limits<uint32_t>::max()) ||
      hdrSize + static_cast<int64_t>(kMsgHeaderSize + kSubfieldLimit) >
          static_cast<int64_t>(std::numeric_limits<int32_t>::max()) ||
      number > static_cast<int64_t>(std::numeric_limits<int32_t>::max())) {
    return platform::kStatusDiskFull;
  }
  hdr_.textOffset = static_cast<uint32_t>(txtSize);
  hdr_.textLen = static_cast<uint32_t>(textLen);
  hdr_.msgNum = static_cast<uint32_t>(number);

  int16_t status = storeText(txtSize);
  if (status != kStatusOk) return status;

  std::string subfields = sub_;
  if (!to_.empty()) appendSubfield(&subfields, kSfReceiverName, to_);
  if (!from_.empty()) appendSubfield(&subfields, kSfSenderName, from_);
  if (!subject_.empty()) {
    appendSubfield(&subfields, kSfSubject, subject_);
    // A file request names its files in subfield 11 as well; the other
    // programs show the subject from subfield 6 only.
    if (attr(kAttrFileRequest)) appendSubfield(&subfields, kSfRequestedFile, subject_);
  }
  if (!dest_.isZero()) appendSubfield(&subfields, kSfDestAddress, support::formatNetAddress(dest_));
  if (!orig_.isZero()) appendSubfield(&subfields, kSfOrigAddress, support::formatNetAddress(orig_));
  hdr_.subfieldLen = static_cast<uint32_t>(subfields.size());

  std::string record(kMsgHeaderSize, '\0');
  encodeMsgHeader(hdr_, reinterpret_cast<uint8_t*>(record.data()));
  record += subfields;
  if (!hdrFile_.writeAtRetry(hdrSize, reinterpret_cast<const uint8_t*>(record.data()),
                             record.size())) {
    return failedStatus();
  }
  ++fixed_.activeMsgs;
  ++fixed_.modCounter;
  if (int16_t counted = writeCounters(); counted != kStatusOk) {
    --fixed_.activeMsgs;
    return counted;
  }
  IndexRecord idx;
  idx.toCrc = jamNameCrc(to_);
  idx.hdrOffset = static_cast<int32_t>(hdrSize);
  std::array<uint8_t, kIndexRecordSize> raw{};
  encodeIndexRecord(idx, raw.data());
  if (!idxFile_.writeAtRetry(records * static_cast<int64_t>(kIndexRecordSize), raw.data(),
                             raw.size())) {
    const int16_t status = failedStatus();
    // The message is not in: it must not stay counted.
    --fixed_.activeMsgs;
    writeCounters();
    return status;
  }
  knownRecords_ = records + 1;
  ends_ = {txtSize + textLen, hdrSize + static_cast<int64_t>(record.size()), knownRecords_};
  current_ = number;
  hdrNumber_ = number;
  hdrOffset_ = hdrSize;
  hdrAsRead_ = hdr_;
  return kStatusOk;
}

int16_t JamArea::writeMessage() {
  if (!open_) {
    discardNewMessage();
    return kStatusBadHandle;
  }
  if (lastLineWrapped_) {
    writeChar('\r');
    writeChar('\n');
  }
  // A text that did not reach the spill file whole is not stored at all:
  // its length would count bytes that were never written.
  if (text_.status() != kStatusOk) {
    int16_t status = text_.status();
    discardNewMessage();
    return status;
  }
  hdr_.signature = {{'J', 'A', 'M', 0}};
  switch (areaKind_) {
    case msgarea::kAreaLocal: hdr_.attribute |= kAttrTypeLocal; break;
    case msgarea::kAreaEcho: hdr_.attribute |= kAttrTypeEcho; break;
    case msgarea::kAreaNetmail: hdr_.attribute |= kAttrTypeNetmail; break;
    default: break;
  }
  hdr_.revision = 1;
  resolveDates();
  hdr_.dateWritten = jamDateFromTexts(date_, time_);
  hdr_.dateReceived = 0;
  hdr_.dateProcessed = 0;
  if (!lockBase()) {
    discardNewMessage();
    return kStatusLockFailed;
  }
  int16_t status = appendMessage();
  int16_t unlocked = unlockStatus();
  if (status == kStatusOk) status = unlocked;
  discardNewMessage();
  sub_.clear();
  lastLineWrapped_ = false;
  lastStatus_ = status;
  return status;
}

// ---------------------------------------------------------------------------
// Changing stored messages

// Writes the fixed part of the current message's header back, under the
// lock the caller holds, and counts the change in memory.
int16_t JamArea::putHeader() {
  int16_t status = kStatusOk;
  IndexRecord rec;
  // Only a header read from this very place goes back; an empty one (a
  // damaged or unread message) would overwrite what is there.
  if (hdrNumber_ == current_ && freshRecord(current_ - base(), &rec) && rec.inUse() &&
      rec.hdrOffset == hdrOffset_) {
    std::array<uint8_t, kMsgHeaderSize> raw{};
    std::size_t got = 0;
    if (!hdrFile_.readAtRetry(rec.hdrOffset, raw.data(), raw.size(), &got)) {
      status = failedStatus();
    } else if (got < raw.size()) {
      status = kStatusDiskError;
    } else {
      // Our copy may be older than what another program wrote since (a
      // walk reads headers from a window): only what the caller changed
      // goes onto the header as it is now, so no one's change is lost.
      hdr_ = mergeHeaderChanges(decodeMsgHeader(raw.data()), hdrAsRead_, hdr_);
      hdrAsRead_ = hdr_;
      encodeMsgHeader(hdr_, raw.data());
      if (!hdrFile_.writeAtRetry(rec.hdrOffset, raw.data(), raw.size())) {
        status = failedStatus();
      } else {
        // Every change of the base counts, a changed attribute or link as
        // much as a new message: readers that keep a base in memory reload
        // when the counter moves.
        ++fixed_.modCounter;
        if (hdrWin_.covers(rec.hdrOffset, kMsgHeaderSize)) {
          std::copy(raw.begin(), raw.end(),
                    hdrWin_.bytes.begin() + (rec.hdrOffset - hdrWin_.start));
        }
      }
    }
  } else {
    status = kStatusDiskError;
  }
  return status;
}

// The header first, then the counters: a kill between them leaves the
// change made and only the modification counter behind, which no one
// misses.
int16_t JamArea::changeHeader() {
  if (!lockBase()) return kStatusLockFailed;
  int16_t status = putHeader();
  if (status == kStatusOk) status = writeCounters();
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
  if (!freshRecord(current_ - base(), &rec) || !rec.inUse()) {
    status = kStatusAlreadyDeleted;
  } else {
    const uint32_t before = hdr_.attribute;
    hdr_.attribute |= kAttrDeleted;
    status = putHeader();
    if (status != kStatusOk) hdr_.attribute = before;  // still stored, still counted
    if (status == kStatusOk) {
      if (fixed_.activeMsgs > 0) --fixed_.activeMsgs;  // putHeader counted the change
      status = writeCounters();
    }
    if (status == kStatusOk) {
      IndexRecord gone;
      gone.toCrc = kNoCrc;
      gone.hdrOffset = -1;
      IndexRecord cached;
      int16_t s = kStatusOk;
      if (index_.locate(idxFile_, current_ - base(), &cached, &s)) {
        status = index_.update(idxFile_, current_ - base(), gone);
      } else {
        std::array<uint8_t, kIndexRecordSize> raw{};
        encodeIndexRecord(gone, raw.data());
        if (!idxFile_.writeAtRetry((current_ - base()) * static_cast<int64_t>(kIndexRecordSize),
                                   raw.data(), raw.size())) {
          status = failedStatus();
        }
      }
    }
  }
  int16_t unlocked = unlockStatus();
  return status != kStatusOk ? status : unlocked;
}

void JamArea::deleteMessage() { changeStatus_ = removeMessage(); }

}  // namespace jam
