// HudsonArea: the base's operations handed to HudsonBase, the header
// setters, the walk through msgidx.bbs and the search through msgtoidx.bbs.
#include "formats/hudson/hudson_area.h"

#include <algorithm>
#include <array>
#include <memory>

#include "formats/hudson/hudson.h"
#include "support/strings.h"

namespace hudson {

namespace {

using platform::kStatusOk;

// Past every 16-bit number: where a walk stands after its last message.
constexpr int64_t kPastAllNumbers = 0x10000;

}  // namespace

std::unique_ptr<msgarea::MessageArea> newHudsonArea() { return std::make_unique<HudsonArea>(); }

HudsonArea::HudsonArea() : base_(this) {}

// ---------------------------------------------------------------------------
// Base

void HudsonArea::setLocation(std::string_view location) { base_.setLocation(location); }

std::string HudsonArea::statusText(int16_t status) {
  switch (status) {
    case kStatusBrokenBase: return "the base is broken: files missing or out of step";
    case kStatusPackLeft:
      return "a pack was stopped half-way: the next open for writing finishes it";
    case kStatusBadBoard:
      return "board " + base_.boardText() + " is outside 1.." + std::to_string(kBoardCount);
    case kStatusBadAddress:
      return "zone " + std::to_string(badZone_) + " cannot be stored in a Hudson base";
    // The limits in numbers, for the sysop who must pack or split the base.
    case kStatusNumbersUsedUp:
      return "the base has given out every message number (" + std::to_string(kHighestNumber) +
             " is the last)";
    case kStatusTextFull:
      return std::string(kTextName) + " is full: a new text must begin within its first " +
             std::to_string(kMaxTextBlocks) + " blocks and end within 65536 (" +
             std::to_string(kBlockSize) + " bytes each)";
    default: return MessageArea::statusText(status);
  }
}

bool HudsonArea::baseExists() { return base_.exists(); }

int16_t HudsonArea::createBase(uint16_t, uint16_t) { return base_.create(); }

int16_t HudsonArea::opened(int16_t status) {
  if (status == kStatusOk) {
    record_ = -1;
    found_ = false;
  }
  return status;
}

int16_t HudsonArea::openBase() {
  if (base_.isOpen()) return kStatusOk;
  if (!base_.locationValid()) return kStatusBadBoard;
  if (int16_t status = finishLeftPack(); status != kStatusOk) return status;
  return opened(base_.open());
}

int16_t HudsonArea::openBaseForReading() {
  if (base_.isOpen()) return kStatusOk;
  if (!base_.locationValid()) return kStatusBadBoard;
  return opened(base_.openForReading());
}

int16_t HudsonArea::closeBase() {
  newMessage_.discard();
  return base_.close();
}

bool HudsonArea::lockBase() { return base_.isOpen() && base_.lock().take() == kStatusOk; }
bool HudsonArea::unlockBase() { return base_.isOpen() && base_.lock().release() == kStatusOk; }

// What was read from the files is not what they hold now.
void HudsonArea::filesChanged(bool textsMoved) {
  text_.forgetWindow();
  if (textsMoved) text_.reloadLater();
}

int32_t HudsonArea::getMsgCount() { return base_.msgCount(); }
int32_t HudsonArea::getHighestNumber() { return base_.highestNumber(); }
int32_t HudsonArea::getLastRead(int32_t user) { return base_.lastRead(user); }
void HudsonArea::setLastRead(int32_t user, int32_t number) { base_.setLastRead(user, number); }

// ---------------------------------------------------------------------------
// Header setters that need more than a field

void HudsonArea::setDestAddress(const NetAddress& address) {
  resolvePoints();
  header_.destZone = static_cast<uint8_t>(address.zone);
  header_.destNet = address.net;
  header_.destNode = address.node;
  if (address.zone > 255) {
    badAddress_ = true;
    badZone_ = address.zone;
  }
  destPoint_ = address.point;
  newMessage_.writePoint(base_.areaKind(), "TOPT ", address.point);
}

void HudsonArea::setOrigAddress(const NetAddress& address) {
  resolvePoints();
  header_.origZone = static_cast<uint8_t>(address.zone);
  header_.origNet = address.net;
  header_.origNode = address.node;
  if (address.zone > 255) {
    badAddress_ = true;
    badZone_ = address.zone;
  }
  origPoint_ = address.point;
  newMessage_.writePoint(base_.areaKind(), "FMPT ", address.point);
}

void HudsonArea::getOrigAddress(NetAddress& address) {
  resolvePoints();
  address = NetAddress{header_.origZone, header_.origNet, header_.origNode, origPoint_};
}

void HudsonArea::getDestAddress(NetAddress& address) {
  resolvePoints();
  address = NetAddress{header_.destZone, header_.destNet, header_.destNode, destPoint_};
}

void HudsonArea::setFromName(std::string_view name) {
  header_.from = support::capString(name, kNameCapacity);
}
void HudsonArea::setToName(std::string_view name) {
  header_.to = support::capString(name, kNameCapacity);
}
void HudsonArea::setSubject(std::string_view subject) {
  header_.subject = support::capString(subject, kSubjectCapacity);
}

// "3-5-99" becomes "00--5-99": padded on the left, then the separators put
// where they belong, whatever stood there.
void HudsonArea::setDateText(std::string_view date) {
  std::string d = support::padLeft(date, '0', static_cast<int>(kDateCapacity));
  d[2] = '-';
  d[5] = '-';
  header_.date = d;
}

void HudsonArea::setTimeText(std::string_view time) {
  std::string t = support::padLeft(time, '0', static_cast<int>(kTimeCapacity));
  t[2] = ':';
  header_.time = t;
}

// ---------------------------------------------------------------------------
// Walk

void HudsonArea::seekFrom(int32_t n) {
  // A fresh walk reads the index and the windows afresh; a search begun
  // before keeps its chunk.
  forgetReads(/*numbers=*/true, /*names=*/false);
  record_ = -1;
  currentNumber_ = std::max<int32_t>(n, 1) - 1;
  seekNext();
}

// A record is the next message when it is of this board, not deleted, and
// numbered above the current one: records that another program left out of
// order are passed over rather than visited twice.
void HudsonArea::seekNext() {
  IdxRecord rec;
  for (int64_t r = std::max<int64_t>(record_ + 1, 0);; ++r) {
    if (!base_.numberRecordAt(r, true, &rec)) {
      // Past the last message: seekPrev from here finds the last one.
      record_ = r;
      currentNumber_ = kPastAllNumbers;
      found_ = false;
      return;
    }
    if (base_.ofThisBoard(rec) && rec.number > currentNumber_) {
      record_ = r;
      currentNumber_ = rec.number;
      found_ = true;
      return;
    }
  }
}

void HudsonArea::seekPrev() {
  IdxRecord rec;
  for (int64_t r = record_ - 1; r >= 0; --r) {
    if (!base_.numberRecordAt(r, false, &rec)) break;
    if (base_.ofThisBoard(rec) && rec.number < currentNumber_) {
      record_ = r;
      currentNumber_ = rec.number;
      found_ = true;
      return;
    }
  }
  record_ = -1;
  currentNumber_ = 0;
  found_ = false;
}

void HudsonArea::setPosition(int32_t handle) {
  record_ = handle;
  IdxRecord rec;
  found_ = base_.numberRecordAt(record_, true, &rec) && base_.ofThisBoard(rec);
  if (found_) currentNumber_ = rec.number;
}

// ---------------------------------------------------------------------------
// Search

void HudsonArea::findFirstTo(std::string_view name1, std::string_view name2) {
  auto searchName = [](std::string_view name) {
    return support::capString(support::trimBoth(support::upperCase(name), ' '), kNameCapacity);
  };
  search1_ = searchName(name1);
  search2_ = searchName(name2);
  forgetReads(/*numbers=*/false, /*names=*/true);
  searchRecord_ = -1;
  searchEnd_ = std::max<int64_t>(base_.numbers().size(), 0) / static_cast<int64_t>(kIdxSize);
  findNextTo();
}

// The name index covers every board; a name that matches leads to a
// message of this board only when its header says so. Received and deleted
// messages mostly drop out by their marks, and by their header bits when
// another program left the name.
void HudsonArea::findNextTo() {
  searchFound_ = false;
  std::string_view name;
  // A name record past the number index belongs to a message that is
  // still being stored, or whose writer was killed.
  for (int64_t r = searchRecord_ + 1; r < searchEnd_ && base_.nameRecordAt(r, &name); ++r) {
    searchRecord_ = r;
    if (!support::equalsIgnoreCase(name, search1_) && !support::equalsIgnoreCase(name, search2_)) {
      continue;
    }
    std::array<uint8_t, kHeaderSize> raw;
    if (!base_.headerAt(r, raw.data())) continue;
    const MsgHeader h = decodeMsgHeader(raw.data());
    if (h.board != base_.board() || (h.msgAttr & (kMsgDeleted | kMsgReceived))) continue;
    record_ = r;
    currentNumber_ = h.number;
    found_ = true;
    takeHeader(r, raw.data());
    searchFound_ = true;
    return;
  }
}

}  // namespace hudson
