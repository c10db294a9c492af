// JamNewMessage: the text and control lines of a new message, and the
// bytes of its header and index records.
#include "formats/jam/jam_new_message.h"

#include "support/net_address.h"

namespace jam {

// The subfields_, record_ and toCrc_ of the message before stay as they are here; makeSubfields
// and headerRecord replace them.
void JamNewMessage::start() {
  text_.clear();
  sub_.clear();
  composing_ = true;
}

void JamNewMessage::writeKludge(std::string_view text, MsgHeader* hdr) {
  KludgeSubfield k = kludgeToSubfield(text);
  if (!k.keep) return;
  // The subfield's own header counts too, and a line that would bring the total to kKludgeBudget
  // or past it is dropped whole. Leaving here also keeps the CRCs in *hdr from naming a subfield
  // that was not stored.
  if (sub_.size() + kSubfieldHeaderSize + k.data.size() >= kKludgeBudget) return;
  appendSubfield(&sub_, k.id, k.data);
  if (k.crc == KludgeSubfield::kMsgIdCrc) hdr->msgIdCrc = jamNameCrc(k.data);
  if (k.crc == KludgeSubfield::kReplyCrc) hdr->replyCrc = jamNameCrc(k.data);
}

void JamNewMessage::sealHeader(MsgHeader* hdr) const {
  hdr->signature = {{'J', 'A', 'M', 0}};
  // The type bit is ORed in, so attributes already set stay; any other kind adds no bit.
  switch (areaKind_) {
    case msgarea::kAreaLocal: hdr->attribute |= kAttrTypeLocal; break;
    case msgarea::kAreaEcho: hdr->attribute |= kAttrTypeEcho; break;
    case msgarea::kAreaNetmail: hdr->attribute |= kAttrTypeNetmail; break;
    default: break;
  }
  hdr->revision = 1;
}

void JamNewMessage::makeSubfields(std::string_view to, std::string_view from,
                                  std::string_view subject, bool fileRequest,
                                  const msgarea::NetAddress& dest,
                                  const msgarea::NetAddress& orig) {
  // Built from a copy, so that sub_ stays unchanged and a second call does not add the names
  // twice.
  subfields_ = sub_;
  if (!to.empty()) appendSubfield(&subfields_, kSfReceiverName, to);
  if (!from.empty()) appendSubfield(&subfields_, kSfSenderName, from);
  if (!subject.empty()) {
    appendSubfield(&subfields_, kSfSubject, subject);
    // A file request names its files in subfield 11 as well; the other
    // programs show the subject from subfield 6 only.
    if (fileRequest) appendSubfield(&subfields_, kSfRequestedFile, subject);
  }
  if (!dest.isZero()) appendSubfield(&subfields_, kSfDestAddress, support::formatNetAddress(dest));
  if (!orig.isZero()) appendSubfield(&subfields_, kSfOrigAddress, support::formatNetAddress(orig));
  toCrc_ = jamNameCrc(to);
}

std::string_view JamNewMessage::headerRecord(MsgHeader* hdr) {
  // Set before the encoding, which writes *hdr into the fixed part of the record.
  hdr->subfieldLen = static_cast<uint32_t>(subfields_.size());
  record_.assign(kMsgHeaderSize, '\0');
  encodeMsgHeader(*hdr, reinterpret_cast<uint8_t*>(record_.data()));
  record_ += subfields_;
  return record_;
}

// REQUIRES: makeSubfields has run for this message, as it sets toCrc_, and hdrOffset fits in 32
// signed bits.
IndexRecord JamNewMessage::indexRecord(int64_t hdrOffset) const {
  IndexRecord idx;
  idx.toCrc = toCrc_;
  idx.hdrOffset = static_cast<int32_t>(hdrOffset);
  return idx;
}

}  // namespace jam
