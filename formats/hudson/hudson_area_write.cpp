// HudsonArea: a new message begun, written and stored, and stored ones
// rewritten and deleted. The order of the file steps, and why a kill at any
// of them leaves a base that opens, is in hudson_base_store.cpp.
#include <array>
#include <functional>

#include "formats/hudson/hudson_area.h"

namespace hudson {

namespace {

using platform::kStatusBadHandle;
using platform::kStatusOk;

constexpr std::string_view kBlank = "* Blank *";

}  // namespace

void HudsonArea::startMessage() {
  takeHeader(-1, nullptr);
  newMessage_.start();
  header_.time = "00:00";
  header_.date = "00-00-00";
  header_.to = kBlank;
  header_.from = kBlank;
  header_.subject = kBlank;
  exportMark_ = false;
}

void HudsonArea::writeText(std::string_view text) { newMessage_.writeText(text); }
void HudsonArea::writeChar(uint8_t c) { newMessage_.writeChar(c); }
void HudsonArea::writeLine(std::string_view text) { newMessage_.writeLine(text); }

int16_t HudsonArea::writeMessage() {
  if (!newMessage_.writing() || !base_.isOpen()) {
    newMessage_.discard();
    return kStatusBadHandle;
  }
  newMessage_.finish();
  int16_t status = kStatusOk;
  if (newMessage_.overflowed()) status = kStatusTextFull;
  if (badAddress_) status = kStatusBadAddress;
  if (status != kStatusOk) {
    newMessage_.discard();
    return status;
  }
  header_.blockCount = newMessage_.blockCount();
  // The kind decides the bits; only setExportPending makes the message wait.
  header_.msgAttr =
      static_cast<uint8_t>(header_.msgAttr & ~(kMsgNetmailPending | kMsgNetmail | kMsgEchoPending));
  if (base_.areaKind() == msgarea::kAreaNetmail) header_.msgAttr |= kMsgNetmail;
  setBit(&header_.msgAttr, base_.pendingBit(), exportMark_);
  header_.board = static_cast<uint8_t>(base_.board());

  int64_t stored = -1;
  status = base_.store(&header_, exportMark_, newMessage_, &stored);
  newMessage_.discard();
  if (stored >= 0) {
    headerRecord_ = stored;
    record_ = stored;
    currentNumber_ = header_.number;
    found_ = true;
    encodeMsgHeader(header_, asRead_.data());
    text_.reloadLater();
    pointsKnown_ = false;
  }
  return status;
}

// ---------------------------------------------------------------------------
// Changing stored messages

int16_t HudsonArea::changeHeader() {
  if (headerRecord_ < 0 || headerRecord_ != record_) return kStatusBadHandle;
  if (badAddress_) return kStatusBadAddress;
  setBit(&header_.msgAttr, base_.pendingBit(), exportMark_);
  return base_.changeStored(record_, [this](MsgHeader& current) {
    // Our copy may be older than what another program wrote since (a
    // tosser that sent the message): only what the caller changed goes onto
    // the header as it is now.
    MsgHeader h = mergeHeaderChanges(current, decodeMsgHeader(asRead_.data()), header_);
    const int16_t status = base_.rewriteStored(record_, current, h);
    if (status == kStatusOk) {
      header_ = h;
      encodeMsgHeader(h, asRead_.data());
    }
    return status;
  });
}

void HudsonArea::rewriteHeader() { changeStatus_ = changeHeader(); }

int16_t HudsonArea::removeMessage() {
  if (!base_.isOpen() || record_ < 0) return kStatusBadHandle;
  return base_.changeStored(record_, [this](MsgHeader& h) {
    const int16_t status = base_.markDeleted(record_, h);
    if (status != kStatusOk) return status;
    // The deleted message stays current, as it now is.
    if (headerRecord_ == record_) {
      MsgHeader asRead = decodeMsgHeader(asRead_.data());
      asRead.msgAttr |= kMsgDeleted;
      encodeMsgHeader(asRead, asRead_.data());
      header_.msgAttr |= kMsgDeleted;
    } else if (!newMessage_.writing()) {
      std::array<uint8_t, kHeaderSize> raw{};
      encodeMsgHeader(h, raw.data());
      takeHeader(record_, raw.data());
    }
    return status;
  });
}

void HudsonArea::deleteMessage() { changeStatus_ = removeMessage(); }

}  // namespace hudson
