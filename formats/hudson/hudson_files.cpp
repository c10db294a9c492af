/*
 * Converts between the packed records of a Hudson base and plain structs, working on memory the
 * caller supplies. Decoders and encoders come in pairs that repeat the same literal offsets, so a
 * change to one side must be made to the other. On top of them sit the rules that tie records
 * together: merging a changed header into the stored one, deriving the name index entry from a
 * header, and judging raw header bytes before they are relied on. Texts go the other way only, cut
 * into length-prefixed blocks appended to a buffer.
 */
#include "formats/hudson/hudson_files.h"

#include <algorithm>
#include <cstring>

#include "support/coding.h"
#include "support/header_merge.h"
#include "support/strings.h"

namespace hudson {

using support::decodeFixed16;
using support::encodeFixed16;
using support::prefixedToString;
using support::stringToPrefixed;

MsgInfo decodeMsgInfo(const uint8_t* src) {
  MsgInfo info;
  info.lowest = decodeFixed16(src);
  info.highest = decodeFixed16(src + 2);
  info.total = decodeFixed16(src + 4);
  for (int b = 0; b < kBoardCount; ++b) {
    // Three 16-bit counters fill bytes 0 to 5, so board 1 (b = 0) sits at 6 and board 200 at 404,
    // ending exactly at kInfoSize.
    info.boardCounts[static_cast<std::size_t>(b)] = decodeFixed16(src + 6 + 2 * b);
  }
  return info;
}

void encodeMsgInfo(const MsgInfo& info, uint8_t* dst) {
  encodeFixed16(dst, info.lowest);
  encodeFixed16(dst + 2, info.highest);
  encodeFixed16(dst + 4, info.total);
  for (int b = 0; b < kBoardCount; ++b) {
    encodeFixed16(dst + 6 + 2 * b, info.boardCounts[static_cast<std::size_t>(b)]);
  }
}

IdxRecord decodeIdxRecord(const uint8_t* src) {
  IdxRecord rec;
  rec.number = decodeFixed16(src);
  rec.board = src[2];
  return rec;
}

void encodeIdxRecord(const IdxRecord& rec, uint8_t* dst) {
  encodeFixed16(dst, rec.number);
  dst[2] = rec.board;
}

// The 36 bytes of a record are one length byte and kNameCapacity bytes of name.
std::string decodeToIdx(const uint8_t* src) { return prefixedToString(src, kNameCapacity); }

void encodeToIdx(std::string_view name, uint8_t* dst) {
  stringToPrefixed(name, kNameCapacity, dst);
}

MsgHeader decodeMsgHeader(const uint8_t* src) {
  MsgHeader h;
  h.number = decodeFixed16(src);
  h.replyTo = decodeFixed16(src + 2);
  h.firstReply = decodeFixed16(src + 4);
  h.timesRead = decodeFixed16(src + 6);
  h.startBlock = decodeFixed16(src + 8);
  h.blockCount = decodeFixed16(src + 10);
  h.destNet = decodeFixed16(src + 12);
  h.destNode = decodeFixed16(src + 14);
  h.origNet = decodeFixed16(src + 16);
  h.origNode = decodeFixed16(src + 18);
  h.destZone = src[20];
  h.origZone = src[21];
  h.cost = decodeFixed16(src + 22);
  h.msgAttr = src[24];
  h.netAttr = src[25];
  h.board = src[26];
  // Each text field takes its length byte plus its capacity: 27 + 1 + 5 = 33 is where the date
  // starts, and the subject ends at 114 + 1 + 72 = 187, which is kHeaderSize.
  h.time = prefixedToString(src + 27, kTimeCapacity);
  h.date = prefixedToString(src + 33, kDateCapacity);
  h.to = prefixedToString(src + 42, kNameCapacity);
  h.from = prefixedToString(src + 78, kNameCapacity);
  h.subject = prefixedToString(src + 114, kSubjectCapacity);
  return h;
}

void encodeMsgHeader(const MsgHeader& h, uint8_t* dst) {
  encodeFixed16(dst, h.number);
  encodeFixed16(dst + 2, h.replyTo);
  encodeFixed16(dst + 4, h.firstReply);
  encodeFixed16(dst + 6, h.timesRead);
  encodeFixed16(dst + 8, h.startBlock);
  encodeFixed16(dst + 10, h.blockCount);
  encodeFixed16(dst + 12, h.destNet);
  encodeFixed16(dst + 14, h.destNode);
  encodeFixed16(dst + 16, h.origNet);
  encodeFixed16(dst + 18, h.origNode);
  dst[20] = h.destZone;
  dst[21] = h.origZone;
  encodeFixed16(dst + 22, h.cost);
  dst[24] = h.msgAttr;
  dst[25] = h.netAttr;
  dst[26] = h.board;
  stringToPrefixed(h.time, kTimeCapacity, dst + 27);
  stringToPrefixed(h.date, kDateCapacity, dst + 33);
  stringToPrefixed(h.to, kNameCapacity, dst + 42);
  stringToPrefixed(h.from, kNameCapacity, dst + 78);
  stringToPrefixed(h.subject, kSubjectCapacity, dst + 114);
}

// A three-way merge that starts from the stored header, so a field left out of the list below
// keeps the file's value. A new field in MsgHeader needs its own line here, or changes to it are
// dropped.
MsgHeader mergeHeaderChanges(const MsgHeader& current, const MsgHeader& asRead,
                             const MsgHeader& ours) {
  MsgHeader h = current;
  support::takeChanged(h.replyTo, asRead.replyTo, ours.replyTo);
  support::takeChanged(h.firstReply, asRead.firstReply, ours.firstReply);
  support::takeChanged(h.timesRead, asRead.timesRead, ours.timesRead);
  support::takeChanged(h.destNet, asRead.destNet, ours.destNet);
  support::takeChanged(h.destNode, asRead.destNode, ours.destNode);
  support::takeChanged(h.origNet, asRead.origNet, ours.origNet);
  support::takeChanged(h.origNode, asRead.origNode, ours.origNode);
  support::takeChanged(h.destZone, asRead.destZone, ours.destZone);
  support::takeChanged(h.origZone, asRead.origZone, ours.origZone);
  support::takeChanged(h.cost, asRead.cost, ours.cost);
  support::takeChanged(h.time, asRead.time, ours.time);
  support::takeChanged(h.date, asRead.date, ours.date);
  support::takeChanged(h.to, asRead.to, ours.to);
  support::takeChanged(h.from, asRead.from, ours.from);
  support::takeChanged(h.subject, asRead.subject, ours.subject);
  // Attributes merge bit by bit: with 0x40 as read, 0x50 ours and 0x60 in the file now, the result
  // is 0x70, keeping both sides' new bits.
  support::takeChangedBits(h.msgAttr, asRead.msgAttr, ours.msgAttr);
  support::takeChangedBits(h.netAttr, asRead.netAttr, ours.netAttr);
  // Number, board and text blocks say where the message is: never ours to
  // change.
  return h;
}

std::string_view toIdxNameOf(const MsgHeader& h) {
  // Deleted is tested first, so a message both received and deleted gets the deleted mark.
  if (h.msgAttr & kMsgDeleted) return kDeletedMark;
  if (h.msgAttr & kMsgReceived) return kReceivedMark;
  return h.to;
}

bool nameRecordFits(const MsgHeader& h, std::string_view name) {
  return support::equalsIgnoreCase(name, toIdxNameOf(h));
}

// Works on the raw bytes because the length bytes must be seen as stored. The first fault found is
// returned, texts before board before number. The offsets repeat those of decodeMsgHeader and must
// stay in step with them.
std::string headerFault(const uint8_t* src) {
  struct Text {
    const char* what;
    std::size_t at, capacity;
  };
  static const Text texts[] = {{"post time", 27, kTimeCapacity},
                               {"post date", 33, kDateCapacity},
                               {"recipient", 42, kNameCapacity},
                               {"sender", 78, kNameCapacity},
                               {"subject", 114, kSubjectCapacity}};
  for (const Text& t : texts) {
    if (src[t.at] > t.capacity) {
      return std::string("its ") + t.what + " claims " + std::to_string(src[t.at]) + " bytes of " +
             std::to_string(t.capacity);
    }
  }
  if (src[26] < 1 || src[26] > kBoardCount) {
    return "its board " + std::to_string(src[26]) + " lies outside 1.." +
           std::to_string(kBoardCount);
  }
  const uint16_t number = decodeFixed16(src);
  if (number == 0 || number > kHighestNumber) {
    return "its number " + std::to_string(number) + " lies outside 1.." +
           std::to_string(kHighestNumber);
  }
  return {};
}

uint32_t blocksFor(std::size_t textLength) {
  if (textLength == 0) return 1;
  // Rounds up: 255 bytes give 1 block, 256 give 2.
  return static_cast<uint32_t>((textLength + kBlockText - 1) / kBlockText);
}

void encodeTextBlocks(std::string_view text, std::string* out) {
  const uint32_t blocks = blocksFor(text.size());
  // Kept as an index, not a pointer, since the resize may move the buffer.
  std::size_t at = out->size();
  out->resize(at + static_cast<std::size_t>(blocks) * kBlockSize, '\0');
  for (uint32_t b = 0; b < blocks; ++b) {
    const std::size_t from = static_cast<std::size_t>(b) * kBlockText;
    // For a text of 300 bytes, block 0 takes 255 and block 1 the other 45. The inner min keeps the
    // unsigned subtraction from wrapping.
    const std::size_t n = std::min(kBlockText, text.size() - std::min(from, text.size()));
    (*out)[at] = static_cast<char>(n);
    // An empty text leaves n at 0, and its view may hold a null pointer, which memcpy must not be
    // given.
    if (n > 0) std::memcpy(out->data() + at + 1, text.data() + from, n);
    at += kBlockSize;
  }
}

}  // namespace hudson
