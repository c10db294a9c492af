// JamArea: a message's header read from its fixed part and subfields, and
// its text handed out through JamTextReader.
#include <algorithm>
#include <string>

#include "formats/jam/jam.h"
#include "formats/jam/jam_area.h"
#include "support/strings.h"

namespace jam {

namespace {

using platform::kStatusOk;

constexpr std::size_t kAddressTextCapacity = 128;

std::string_view head(std::string_view data, std::size_t n) { return data.substr(0, n); }

// "zone:net/node" or "zone:net/node.point" in plain digits, as every writer
// stores it, read without the general parser; false for any other text,
// which that parser then reads to the same result.
bool parsePlainAddress(std::string_view text, NetAddress* out) {
  uint16_t parts[4] = {0, 0, 0, 0};
  const char seps[3] = {':', '/', '.'};
  std::size_t i = 0;
  int part = 0;
  for (;; ++part) {
    std::size_t digits = 0;
    uint32_t v = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 6) {
      v = v * 10 + static_cast<uint32_t>(text[i] - '0');
      ++i;
      ++digits;
    }
    if (digits == 0 || digits > 5 || v > 65535) return false;
    parts[part] = static_cast<uint16_t>(v);
    if (i == text.size()) break;
    if (part == 3 || text[i] != seps[part]) return false;
    ++i;
  }
  if (part < 2) return false;
  out->zone = parts[0];
  out->net = parts[1];
  out->node = parts[2];
  out->point = parts[3];
  return true;
}

}  // namespace

void JamArea::clearMessageState() {
  lastLineWrapped_ = false;
  from_.clear();
  to_.clear();
  subject_.clear();
  orig_ = NetAddress();
  dest_ = NetAddress();
  reader_.clearKludges();
  date_.clear();
  time_.clear();
  datesPending_ = false;
}

// The header of a message that cannot be read: empty, with the number that
// was asked for, and no text.
void JamArea::blankHeader() {
  hdr_ = MsgHeader();
  hdr_.msgNum = static_cast<uint32_t>(current_);
  hdrNumber_ = -1;
  hdrOffset_ = -1;
}

// The fixed part at `offset` into hdr_ (and hdrAsRead_), through the
// base's header window.
bool JamArea::loadHeader(int64_t offset, std::string_view* subfields) {
  const bool loaded = base_.loadHeader(offset, &hdr_, subfields);
  if (loaded) hdrAsRead_ = hdr_;
  return loaded;
}

void JamArea::applySubfields(std::string_view subfields) {
  SubfieldReader reader(subfields, hdr_.subfieldLen);
  Subfield sf;
  const NetAddress zero;
  while (reader.next(&sf)) {
    switch (sf.id) {
      case kSfOrigAddress:
        if (!parsePlainAddress(head(sf.data, kAddressTextCapacity), &orig_)) {
          support::parseNetAddress(head(sf.data, kAddressTextCapacity), zero, &orig_);
        }
        break;
      case kSfDestAddress:
        if (!parsePlainAddress(head(sf.data, kAddressTextCapacity), &dest_)) {
          support::parseNetAddress(head(sf.data, kAddressTextCapacity), zero, &dest_);
        }
        break;
      case kSfSenderName: from_.assign(head(sf.data, kNameCapacity)); break;
      case kSfReceiverName: to_.assign(head(sf.data, kNameCapacity)); break;
      case kSfSubject: subject_.assign(head(sf.data, kSubjectCapacity)); break;
      case kSfEnclosedFile:
        if (attr(kAttrFileAttached)) subject_.assign(head(sf.data, kSubjectCapacity));
        break;
      case kSfRequestedFile:
        if (attr(kAttrFileRequest)) subject_.assign(head(sf.data, kSubjectCapacity));
        break;
      default:
        if (const char* prefix = kludgePrefix(sf.id)) reader_.addKludgeLine(prefix, sf.data);
        break;
    }
  }
}

void JamArea::readHeader() {
  discardNewMessage();
  lastStatus_ = kStatusOk;
  clearMessageState();
  blankHeader();
  if (msgFound()) {
    IndexRecord rec;
    rec.toCrc = 0;  // no deleted mark unless the record says so
    std::string_view subfields;
    if (inUse(current_, &rec) && loadHeader(rec.hdrOffset, &subfields)) {
      hdrNumber_ = current_;
      hdrOffset_ = rec.hdrOffset;
      pendingDate_ = hdr_.dateWritten;
      datesPending_ = true;
      applySubfields(subfields);
    } else {
      blankHeader();
      // A message deleted by its index record says so, so that deleting it
      // again answers "already deleted".
      if (rec.deletedMark()) {
        hdr_.attribute |= kAttrDeleted;
      }
    }
  }
  rewindText();
}

void JamArea::rewindText() {
  reader_.start(static_cast<int64_t>(hdr_.textOffset), static_cast<int64_t>(hdr_.textLen));
  lastLineWrapped_ = false;
}

uint8_t JamArea::readChar() { return reader_.readChar(); }

std::string_view JamArea::readLine(uint16_t maxLen) {
  return reader_.readLine(maxLen, &lastLineWrapped_);
}

}  // namespace jam
