/*
 * Presents a Squish base through the message-area interface: it keeps the caller's place in the
 * index and one current message, leaving the file work to base_ and the text to reader_. A seek
 * moves pos_ without loading a header, so readHeader has to follow before the field getters and
 * text calls show the message reached; a search that finds a match loads it itself. Places count
 * from 1, index records from 0. clearCurrent drops header, text and wrap state together before
 * another message is loaded.
 */
#include "formats/squish/squish_area.h"

#include <algorithm>
#include <array>
#include <limits>

#include "files/status_text.h"
#include "formats/squish/squish.h"
#include "support/coding.h"
#include "support/dates.h"
#include "support/strings.h"

namespace squish {

namespace {

using platform::kStatusDiskError;
using platform::kStatusOk;

// Stored names keep 35 bytes, so a longer search name is cut alike and can still equal one.
constexpr std::size_t kSearchNameCapacity = 35;

// Zeroes the field first, so that "Al" set over "Alexander" leaves no tail of the longer name.
template <std::size_t N>
void putText(std::string_view text, std::size_t limit, std::array<uint8_t, N>* field) {
  field->fill(0);
  support::stringToFixed(text, limit, field->data());
}

}  // namespace

SquishArea::SquishArea() = default;
SquishArea::~SquishArea() = default;

// ---------------------------------------------------------------------------
// Base

void SquishArea::setLocation(std::string_view location) { base_.setLocation(location); }

bool SquishArea::baseExists() { return base_.exists(); }

int16_t SquishArea::openBase() { return openFiles(platform::kModeReadWriteShared); }

// The index is read at once: a reader needs it, and an open that cannot
// have the lock for it says so here rather than as an empty base.
int16_t SquishArea::openBaseForReading() {
  int16_t status = openFiles(platform::kModeReadShared);
  if (status == kStatusOk && !base_.ensureIndex()) {
    // A failed ensureIndex may leave the last status at 0; the disk error stands in so that the
    // failure is not returned as success. The status is taken before closeBase runs further file
    // steps.
    status = base_.lastStatus() != kStatusOk ? base_.lastStatus() : kStatusDiskError;
    closeBase();
  }
  return status;
}

// A location that cannot be a base fails the open before the base that is
// open now is closed.
int16_t SquishArea::openFiles(uint8_t mode) {
  if (base_.locationValid() && base_.isOpen()) closeBase();
  const int16_t status = base_.open(mode);
  // With a bad location the base opened earlier stays open, and so must its place and current
  // message.
  if (status != kStatusOk) return status;
  pos_ = 0;
  deleted_ = false;
  clearCurrent();
  return kStatusOk;
}

// A message still being written is dropped, not stored. The place and the current message are
// reset even when the close reports an error.
int16_t SquishArea::closeBase() {
  discardNewMessage();
  const int16_t status = base_.close();
  pos_ = 0;
  deleted_ = false;
  clearCurrent();
  return status;
}

int16_t SquishArea::createBase(uint16_t maxMessages, uint16_t daysToKeep) {
  return base_.create(maxMessages, daysToKeep);
}

bool SquishArea::lockBase() { return base_.lock(); }

bool SquishArea::unlockBase() { return base_.unlock(); }

int32_t SquishArea::getLastRead(int32_t user) { return base_.lastRead(user); }

void SquishArea::setLastRead(int32_t user, int32_t number) { base_.setLastRead(user, number); }

// ---------------------------------------------------------------------------
// Header fields

void SquishArea::setAttr(uint32_t bit, bool on) {
  if (on) {
    msg_.attr |= bit;
  } else {
    msg_.attr &= ~bit;
  }
}

void SquishArea::setFromName(std::string_view name) { putText(name, kNameFieldSize, &msg_.from); }
void SquishArea::setToName(std::string_view name) { putText(name, kNameFieldSize, &msg_.to); }
void SquishArea::setSubject(std::string_view subject) {
  putText(subject, kSubjectLimit, &msg_.subject);
}

std::string SquishArea::getFromName() {
  return support::fixedToString(msg_.from.data(), kNameLimit);
}
std::string SquishArea::getToName() { return support::fixedToString(msg_.to.data(), kNameLimit); }
std::string SquishArea::getSubject() {
  return support::fixedToString(msg_.subject.data(), kSubjectLimit);
}

std::string SquishArea::getDateText() { return support::formatDosDate(msg_.dateWritten); }
std::string SquishArea::getTimeText() { return support::formatDosTime(msg_.dateWritten); }

int32_t SquishArea::getHighestNumber() {
  const uint32_t uid = base_.header().uid;
  // The header's uid is the number the next message will get: after three messages it is 4 and the
  // answer is 3. Deleting the last message does not lower it.
  if (!base_.isOpen() || uid == 0) return 0;
  return static_cast<int32_t>(std::min<uint32_t>(uid - 1, std::numeric_limits<int32_t>::max()));
}

int32_t SquishArea::getMsgCount() { return base_.messageCount(); }

// ---------------------------------------------------------------------------
// Navigation

int32_t SquishArea::getMsgNumber() {
  // The index record is gone after a deletion, so the number comes from the copy kept in
  // deletedUid_.
  if (deleted_) return static_cast<int32_t>(deletedUid_);
  if (pos_ < 1 || static_cast<std::size_t>(pos_) > base_.count()) return -1;
  return static_cast<int32_t>(base_.index().at(static_cast<std::size_t>(pos_ - 1)).umsgid);
}

bool SquishArea::msgFound() {
  return deleted_ || (pos_ >= 1 && static_cast<std::size_t>(pos_) <= base_.count());
}

// Lands on the first message numbered n or higher: with 1 and 3 left, n = 2 gives place 2, number
// 3. Past the last number the place is one beyond the count and msgFound is false.
void SquishArea::seekFrom(int32_t n) {
  deleted_ = false;
  pos_ = 1;
  if (!base_.isOpen()) return;
  base_.refresh();
  if (!base_.ensureIndex()) return;
  // Cast directly, -1 would become 4294967295 and land past the end instead of on the first
  // message.
  uint32_t want = n < 0 ? 0u : static_cast<uint32_t>(n);
  pos_ = static_cast<int64_t>(base_.index().lowerBound(want)) + 1;
}

// After a deletion pos_ already names the message that followed.
void SquishArea::seekNext() {
  if (!deleted_) ++pos_;
  deleted_ = false;
}

// Deleting place 2 leaves pos_ at 2 on the follower, so 2 - 1 is right for a deleted message too.
// Place 0 is the floor.
void SquishArea::seekPrev() {
  deleted_ = false;
  pos_ = pos_ < 2 ? 0 : pos_ - 1;
}

void SquishArea::setPosition(int32_t handle) {
  seekFrom(handle);
  // A handle must match exactly: asked for 2 where only 1 and 3 exist, seekFrom stops at 3, and
  // the place is then moved past the end.
  if (msgFound() && getMsgNumber() != handle) pos_ = static_cast<int64_t>(base_.count()) + 1;
}

// ---------------------------------------------------------------------------
// Search

void SquishArea::findFirstTo(std::string_view name1, std::string_view name2) {
  // Hash and comparison both use this upper-case form, so the case of a name does not matter.
  search1_ = support::upperCase(support::capString(name1, kSearchNameCapacity));
  search2_ = support::upperCase(support::capString(name2, kSearchNameCapacity));
  hash1_ = squishHash(search1_);
  hash2_ = squishHash(search2_);
  deleted_ = false;
  pos_ = 0;
  if (base_.isOpen()) base_.refresh();
  findNextTo();
}

// The hashes are compared first: a header is read only for a candidate.
// A record another program marked read carries the top bit (ours: 0), so
// it never equals a hash asked for and is passed over unread.
void SquishArea::findNextTo() {
  if (!deleted_) ++pos_;
  deleted_ = false;
  // The candidates' headers come through the read window, where the text
  // of the current message may lie: the search leaves none current but
  // its match.
  clearCurrent();
  const std::size_t n = base_.count();
  for (; static_cast<std::size_t>(pos_) <= n; ++pos_) {
    const IndexRecord& r = base_.index().at(static_cast<std::size_t>(pos_ - 1));
    if (r.hash != hash1_ && r.hash != hash2_) continue;
    FrameHeader frame;
    MsgHeader msg;
    if (!base_.loadHeaderAt(r.offset, &frame, &msg) || (msg.attr & kAttrRead) != 0) continue;
    // Different names can share a hash, so the name itself decides.
    std::string to = support::upperCase(support::fixedToString(msg.to.data(), kNameLimit));
    if (to == search1_ || to == search2_) {
      readHeader();
      return;
    }
  }
}

bool SquishArea::searchFound() {
  return pos_ >= 1 && static_cast<std::size_t>(pos_) <= base_.count();
}

// ---------------------------------------------------------------------------
// The current message

void SquishArea::clearCurrent() {
  curLoaded_ = false;
  curOffset_ = 0;
  msg_ = MsgHeader();
  msgAsRead_ = msg_;
  reader_.clear();
  lastLineWrapped_ = false;
}

void SquishArea::readHeader() {
  discardNewMessage();
  base_.setLastStatus(kStatusOk);
  clearCurrent();
  // After a deletion pos_ names the following message, whose header must not pass for the deleted
  // one's.
  if (deleted_ || !msgFound()) return;
  const IndexRecord& r = base_.index().at(static_cast<std::size_t>(pos_ - 1));
  FrameHeader frame;
  if (base_.loadHeaderAt(r.offset, &frame, &msg_)) {
    curLoaded_ = true;
    curOffset_ = r.offset;
    reader_.show(r.offset, frame);
  } else {
    msg_ = MsgHeader();
  }
  // Taken after either outcome, so that a later rewrite sees just the caller's own changes.
  msgAsRead_ = msg_;
}

void SquishArea::rewindText() {
  reader_.rewind();
  // Without this the first line could be treated as the continuation of a wrapped one.
  lastLineWrapped_ = false;
}

uint8_t SquishArea::readChar() { return reader_.readChar(); }

bool SquishArea::textEnded() { return reader_.ended(); }

std::string_view SquishArea::readLine(uint16_t maxLen) {
  return reader_.readLine(maxLen, &lastLineWrapped_);
}

std::span<const std::string_view> SquishArea::readLines(uint16_t maxLen) {
  return reader_.readLines(maxLen, &lastLineWrapped_);
}

std::string_view SquishArea::readTextRun() { return reader_.readRun(); }

int32_t SquishArea::getTextPos() {
  if (newMessage_.active()) return newMessage_.textSize();
  return static_cast<int32_t>(reader_.position());
}

void SquishArea::setTextPos(int32_t pos) { reader_.setPosition(pos); }

std::unique_ptr<msgarea::MessageArea> newSquishArea() { return std::make_unique<SquishArea>(); }

std::string SquishArea::statusText(int16_t status) {
  switch (status) {
    case kStatusNoIndexFile: return files::withIoCause("the index file (.sqi) cannot be opened");
    case kStatusDataFileOpen: return "the base is open already";
    case kStatusBadBaseHeader: return "the base header of the data file (.sqd) does not decode";
    case kStatusNoSuchMessage: return "the index holds no record of the message";
    case kStatusNeedsRepair:
      return "a message frame does not hold its message whole: run news-area repair first";
    case kStatusPackLeft:
      return "a pack was stopped after its decision: the next open for writing (or news-area pack) "
             "finishes it";
    default: return MessageArea::statusText(status);
  }
}

}  // namespace squish
