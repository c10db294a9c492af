// The files of a Hudson message base, byte by byte.
//
// Up to 200 boards share one directory and one numbering. "msginfo.bbs"
// holds the counters of the whole base; "msghdr.bbs" one 187-byte header
// per message ever written; "msgidx.bbs" (number and board) and
// "msgtoidx.bbs" (recipient or a marker) one record per header, in the same
// order; "msgtxt.bbs" the texts in 256-byte blocks. Beside them:
// "lastread.bbs" (400 bytes per user) and the export lists "echomail.bbs"
// and "netmail.bbs" (record numbers of headers still to be sent). Every
// number is little-endian; names and texts are length-prefixed. Records go
// through support/coding.h field by field; nothing here does I/O.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace hudson {

inline constexpr std::size_t kInfoSize = 406;
inline constexpr std::size_t kIdxSize = 3;
inline constexpr std::size_t kToIdxSize = 36;
inline constexpr std::size_t kHeaderSize = 187;
inline constexpr std::size_t kBlockSize = 256;
inline constexpr std::size_t kBlockText = 255;  // text bytes of one block
inline constexpr std::size_t kLastReadSize = 400;
inline constexpr std::size_t kExportSize = 2;

inline constexpr int kBoardCount = 200;
inline constexpr uint16_t kDeletedNumber = 0xFFFF;  // a deleted msgidx record
inline constexpr uint16_t kHighestNumber = 0xFFFE;  // numbers are 1..65534
// Block numbers are 16 bits: a text file longer than this takes no more
// messages.
inline constexpr uint32_t kMaxTextBlocks = 65280;

// The base lock. The DOS programs that share these files lock byte 406 of
// msginfo.bbs, one past its end; the Linux ones (editors and tossers built
// on the same libraries) lock byte 407. Holding both as one lock excludes
// either kind, and neither kind can slip in between.
inline constexpr int64_t kLockOffset = 406;
inline constexpr int64_t kLockLength = 2;

// New files get the lower-case names the Linux programs write; existing
// ones are found in any case.
inline constexpr std::string_view kInfoName = "msginfo.bbs";
inline constexpr std::string_view kIdxName = "msgidx.bbs";
inline constexpr std::string_view kToIdxName = "msgtoidx.bbs";
inline constexpr std::string_view kHeaderName = "msghdr.bbs";
inline constexpr std::string_view kTextName = "msgtxt.bbs";
inline constexpr std::string_view kLastReadName = "lastread.bbs";
inline constexpr std::string_view kEchomailName = "echomail.bbs";
inline constexpr std::string_view kNetmailName = "netmail.bbs";

// What msgtoidx.bbs holds instead of the recipient once a message has been
// received or deleted: searches by recipient pass over them.
inline constexpr std::string_view kReceivedMark = "* Received *";
inline constexpr std::string_view kDeletedMark = "* Deleted *";

// Message attribute bits.
inline constexpr uint8_t kMsgDeleted = 0x01;
inline constexpr uint8_t kMsgNetmailPending = 0x02;  // outgoing netmail not yet moved
inline constexpr uint8_t kMsgNetmail = 0x04;
inline constexpr uint8_t kMsgPrivate = 0x08;
inline constexpr uint8_t kMsgReceived = 0x10;
inline constexpr uint8_t kMsgEchoPending = 0x20;  // outgoing echomail not yet moved
inline constexpr uint8_t kMsgLocal = 0x40;
// Network attribute bits.
inline constexpr uint8_t kNetKillSent = 0x01;
inline constexpr uint8_t kNetSent = 0x02;
inline constexpr uint8_t kNetFileAttached = 0x04;
inline constexpr uint8_t kNetCrash = 0x08;
inline constexpr uint8_t kNetReceiptRequest = 0x10;
inline constexpr uint8_t kNetAuditRequest = 0x20;
inline constexpr uint8_t kNetIsReceipt = 0x40;
inline constexpr uint8_t kNetFileRequest = 0x80;

// Capacities of the header's texts.
inline constexpr std::size_t kTimeCapacity = 5;
inline constexpr std::size_t kDateCapacity = 8;
inline constexpr std::size_t kNameCapacity = 35;
inline constexpr std::size_t kSubjectCapacity = 72;

// msginfo.bbs: the counters of the whole base.
struct MsgInfo {
  uint16_t lowest = 1;
  uint16_t highest = 0;                             // the number of the latest message written
  uint16_t total = 0;                               // messages not deleted, all boards
  std::array<uint16_t, kBoardCount> boardCounts{};  // boards 1..200
  // REQUIRES: 1 <= board <= kBoardCount.
  uint16_t& countOf(int board) { return boardCounts[static_cast<std::size_t>(board - 1)]; }
};
MsgInfo decodeMsgInfo(const uint8_t* src);  // kInfoSize bytes
void encodeMsgInfo(const MsgInfo& info, uint8_t* dst);

// msgidx.bbs.
struct IdxRecord {
  uint16_t number = 0;
  uint8_t board = 0;
  bool isDeleted() const { return number == kDeletedNumber; }
};
IdxRecord decodeIdxRecord(const uint8_t* src);
void encodeIdxRecord(const IdxRecord& rec, uint8_t* dst);

// msgtoidx.bbs: a recipient name or one of the two marks.
std::string decodeToIdx(const uint8_t* src);
void encodeToIdx(std::string_view name, uint8_t* dst);

// msghdr.bbs.
struct MsgHeader {
  uint16_t number = 0;
  uint16_t replyTo = 0;
  uint16_t firstReply = 0;
  uint16_t timesRead = 0;
  uint16_t startBlock = 0;  // record of its first block in msgtxt.bbs
  uint16_t blockCount = 0;  // consecutive blocks from there
  uint16_t destNet = 0;     // signed in the file; kept as its bit pattern
  uint16_t destNode = 0;
  uint16_t origNet = 0;
  uint16_t origNode = 0;
  uint8_t destZone = 0;
  uint8_t origZone = 0;
  uint16_t cost = 0;
  uint8_t msgAttr = 0;
  uint8_t netAttr = 0;
  uint8_t board = 0;
  std::string time;  // "HH:MM"
  std::string date;  // "MM-DD-YY"
  std::string to;
  std::string from;
  std::string subject;
  friend bool operator==(const MsgHeader&, const MsgHeader&) = default;
};
MsgHeader decodeMsgHeader(const uint8_t* src);  // kHeaderSize bytes
void encodeMsgHeader(const MsgHeader& h, uint8_t* dst);
// `current` (the header as the file holds it now) with what `ours` changed
// against `asRead`: changed fields and attribute bits are ours, the rest
// stays as another program may have set it since.
MsgHeader mergeHeaderChanges(const MsgHeader& current, const MsgHeader& asRead,
                             const MsgHeader& ours);

// The name index record that belongs to a header: the recipient, or the
// mark of a received or deleted message.
std::string_view toIdxNameOf(const MsgHeader& h);
// The number msgidx.bbs holds for the header `h`.
inline uint16_t idxNumberOf(const MsgHeader& h) {
  return (h.msgAttr & kMsgDeleted) ? kDeletedNumber : h.number;
}
// Whether `name`, as msgtoidx.bbs holds it, is the header `h`'s own
// record (letter case aside). The other programs keep the two in step, and
// the strictest of them refuse a base where a received or deleted message
// keeps its recipient there.
bool nameRecordFits(const MsgHeader& h, std::string_view name);

// Why the kHeaderSize bytes at `src` are no header that an index can be
// derived from (a text length beyond its field, a board outside 1..200, a
// number outside 1..kHighestNumber); empty when they are one.
std::string headerFault(const uint8_t* src);

// msgtxt.bbs: blocks needed for a text of `textLength` bytes, every block
// full but the last; an empty text still takes one (empty) block.
uint32_t blocksFor(std::size_t textLength);
// Appends the blocks of `text` to `out`, kBlockSize bytes each; the unused
// bytes of the last block are 0.
void encodeTextBlocks(std::string_view text, std::string* out);

// lastread.bbs: the entry of `board` sits this far into a user's record.
inline constexpr int64_t lastReadOffset(int64_t user, int board) {
  return user * static_cast<int64_t>(kLastReadSize) + 2 * static_cast<int64_t>(board - 1);
}

}  // namespace hudson
