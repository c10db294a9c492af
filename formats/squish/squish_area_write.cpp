// The changes a caller asks of a Squish area: a new message, a deletion,
// a header rewrite. Each takes the base lock and runs the file steps of
// squish_base_store.cpp under it; what stays here is the current message
// and the walk position around them.
#include "formats/squish/squish_area.h"

namespace squish {

namespace {

using platform::kStatusOk;

}  // namespace

void SquishArea::startMessage() {
  clearCurrent();
  deleted_ = false;
  newMessage_.start();
}

void SquishArea::writeChar(uint8_t c) { newMessage_.writeChar(c); }

void SquishArea::writeText(std::string_view text) { newMessage_.writeText(text); }

void SquishArea::writeLine(std::string_view text) { newMessage_.writeLine(text); }

int16_t SquishArea::writeMessage() {
  if (!base_.isOpen() || !newMessage_.active()) {
    discardNewMessage();
    return platform::kStatusBadHandle;
  }
  newMessage_.finish(&msg_);
  if (base_.readOnly()) {
    discardNewMessage();
    return kStatusLockFailed;
  }
  files::BaseLock::Scope lock(base_.baseLock());
  if (!lock.ok()) {
    discardNewMessage();
    return kStatusLockFailed;
  }
  uint32_t offset = 0;
  FrameHeader frame;
  int16_t status = base_.storeMessage(&newMessage_, msg_, &offset, &frame);
  if (status == kStatusOk) {
    pos_ = base_.header().numMsg;
    curLoaded_ = true;
    curOffset_ = offset;
    msgAsRead_ = msg_;
    reader_.show(offset, frame);
    status = base_.purge(&pos_);
  }
  if (status != kStatusOk) base_.forgetChanges();
  lock.release();
  discardNewMessage();
  base_.setLastStatus(status);
  return status;
}

// The message stays current as deleted: a walk steps on from it to the
// message that followed it.
void SquishArea::deleteMessage() {
  discardNewMessage();
  if (deleted_ || !msgFound()) {
    changeStatus_ = kStatusNoSuchMessage;
    return;
  }
  const uint32_t uid = static_cast<uint32_t>(getMsgNumber());
  if (base_.readOnly()) {
    changeStatus_ = kStatusLockFailed;
    return;
  }
  files::BaseLock::Scope lock(base_.baseLock());
  if (!lock.ok()) {
    changeStatus_ = kStatusLockFailed;
    return;
  }
  std::size_t place = 0;
  changeStatus_ = base_.removeMessage(uid, pos_, &place);
  if (changeStatus_ != kStatusOk) base_.forgetChanges();
  lock.release();
  if (changeStatus_ != kStatusOk) return;
  clearCurrent();
  deleted_ = true;
  deletedUid_ = uid;
  pos_ = static_cast<int64_t>(place) + 1;
}

void SquishArea::rewriteHeader() {
  if (base_.readOnly()) {
    changeStatus_ = kStatusLockFailed;
    return;
  }
  files::BaseLock::Scope lock(base_.baseLock());
  if (!lock.ok()) {
    changeStatus_ = kStatusLockFailed;
    return;
  }
  changeStatus_ =
      curLoaded_ ? base_.rewriteHeader(curOffset_, pos_, &msg_, &msgAsRead_) : kStatusNoSuchMessage;
}

}  // namespace squish
