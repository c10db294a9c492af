// EzycomArea: writing a new message, and changing a stored header. The
// file steps of a store and their order are the base's (ezycom_base.cpp).
#include <cstring>

#include "formats/ezycom/ezycom_area.h"

namespace ezycom {

namespace {

using platform::kStatusAccessDenied;
using platform::kStatusOk;

}  // namespace

void EzycomArea::startMessage() {
  newMessage_.start();
  hdr_ = MsgHeader();
}

int16_t EzycomArea::writeMessage() {
  if (!base_.isOpen() || !newMessage_.composing()) return platform::kStatusBadHandle;
  newMessage_.finish(&hdr_);
  if (int16_t s = takeBase(); s != kStatusOk) {
    newMessage_.discard();
    return status_ = s;
  }
  int32_t number = 0;
  const int16_t status = base_.storeMessage(newMessage_, &hdr_, isExportPending(), &number);
  // The flag and the count are not the message's: it is stored, and a mail
  // processor that misses them still finds the header.
  base_.unlock();
  newMessage_.discard();
  if (status == kStatusOk) {
    current_ = number;
    loaded_ = number;
    encodeMsgHeader(hdr_, asRead_);
    found_ = true;
  }
  return status_ = status;
}

// ---------------------------------------------------------------------------
// Changing stored headers

void EzycomArea::changed() {
  if (readMessageCurrent()) writeRecord(current_);
}

// What changed in memory since the header was read goes onto the record as
// the file holds it now.
int16_t EzycomArea::writeRecord(int32_t number) {
  if (!base_.isOpen() || number < 1 || number > base_.records()) {
    return status_ = platform::kStatusBadHandle;
  }
  if (base_.readOnly()) return status_ = kStatusAccessDenied;
  MsgHeader now;
  if (int16_t s = base_.readRecord(number, &now); s != kStatusOk) return status_ = s;
  MsgHeader asRead;
  decodeMsgHeader(asRead_, &asRead);
  MsgHeader merged = mergeHeaderChanges(now, asRead, hdr_);
  // A message that comes to wait for export raises the board's flag first:
  // a kill between the two leaves a flag with nothing behind it (a scan
  // for nothing), never a waiting message that no scan looks for.
  constexpr uint8_t kPending = kMsgNetmailPending | kMsgEchomailPending;
  if ((merged.msgAttr & kPending & ~now.msgAttr) != 0) base_.raiseExportFlag();
  uint8_t rec[kHeaderSize];
  encodeMsgHeader(merged, rec);
  if (int16_t s = base_.writeRecord(number, rec); s != kStatusOk) return status_ = s;
  hdr_ = merged;
  std::memcpy(asRead_, rec, kHeaderSize);
  loaded_ = number;
  return status_ = kStatusOk;
}

void EzycomArea::rewriteHeader() {
  if (newMessage_.composing() || current_ < 1 || current_ > base_.records()) return;
  writeRecord(current_);
}

void EzycomArea::deleteMessage() {
  if (newMessage_.composing() || current_ < 1 || current_ > base_.records()) return;
  if (base_.readOnly()) {
    status_ = kStatusAccessDenied;
    return;
  }
  if (loaded_ != current_) readHeader();
  if (loaded_ != current_) return;
  hdr_.msgAttr |= kMsgDeleted;
  writeRecord(current_);
}

}  // namespace ezycom
