// The three files of a Squish message base, byte by byte.
//
// ".sqd" holds a base header and then frames: each frame is a frame header
// followed by its space, which for a message holds the message header, the
// control information (kludges one after another, each starting with byte
// 1) and the text. Message frames form one doubly linked chain in message
// order, free frames a second one. ".sqi" holds one 12-byte index record
// per message in message order, ".sql" one 32-bit last-read number per
// user. Every number is little-endian and every record is read and written
// field by field through support/coding.h. Also here: the recipient hash
// of the index, the date conversions between the header's DOS stamps and
// the system's date and time texts, and the control information as kludge
// lines.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "support/dates.h"
#include "support/net_address.h"

namespace squish {

inline constexpr std::size_t kBaseHeaderSize = 256;
// Longer base headers are read whole (their tail kept as read) up to this.
inline constexpr std::size_t kMaxBaseHeaderSize = 356;
inline constexpr std::size_t kFrameHeaderSize = 28;
inline constexpr std::size_t kMsgHeaderSize = 238;
// A frame's two headers, before its control information.
inline constexpr std::size_t kHeadersSize = kFrameHeaderSize + kMsgHeaderSize;
inline constexpr std::size_t kIndexRecordSize = 12;
inline constexpr std::size_t kLastReadSize = 4;
inline constexpr uint32_t kFrameId = 0xAFAE4453;

// Extensions of the three files. New bases get them in lower case, as the
// Linux tossers and editors write them; existing ones are found in any case.
inline constexpr std::string_view kDataExt = ".sqd";
inline constexpr std::string_view kIndexExt = ".sqi";
inline constexpr std::string_view kLastReadExt = ".sql";

// Attribute bits of the message header.
inline constexpr uint32_t kAttrPrivate = 0x00000001;
inline constexpr uint32_t kAttrCrash = 0x00000002;
inline constexpr uint32_t kAttrRead = 0x00000004;
inline constexpr uint32_t kAttrSent = 0x00000008;
inline constexpr uint32_t kAttrFileAttached = 0x00000010;
inline constexpr uint32_t kAttrKillSent = 0x00000080;
inline constexpr uint32_t kAttrLocal = 0x00000100;
inline constexpr uint32_t kAttrFileRequest = 0x00000800;
inline constexpr uint32_t kAttrReceiptRequest = 0x00001000;
inline constexpr uint32_t kAttrIsReceipt = 0x00002000;
inline constexpr uint32_t kAttrAuditRequest = 0x00004000;
inline constexpr uint32_t kAttrScanned = 0x00010000;

// Frame types.
inline constexpr uint16_t kFrameMessage = 0;
inline constexpr uint16_t kFrameFree = 1;

// Base header at offset 0 of ".sqd" (its first kBaseHeaderSize bytes; a
// longer header's tail is the caller's to keep).
struct BaseHeader {
  uint16_t length = kBaseHeaderSize;  // 0 reads as kBaseHeaderSize
  uint16_t reserved = 0;
  uint32_t numMsg = 0;
  uint32_t highMsg = 0;
  uint32_t skipMsg = 0;
  uint32_t highWater = 0;
  uint32_t uid = 1;  // the next unique message number
  std::array<uint8_t, 80> baseName{};
  uint32_t beginFrame = 0;
  uint32_t lastFrame = 0;
  uint32_t freeFrame = 0;
  uint32_t lastFreeFrame = 0;
  uint32_t endFrame = kBaseHeaderSize;
  uint32_t maxMsg = 0;
  uint16_t keepDays = 0;
  uint16_t frameHeaderSize = kFrameHeaderSize;  // 0 reads as kFrameHeaderSize
  std::array<uint8_t, 124> reserved2{};
  friend bool operator==(const BaseHeader&, const BaseHeader&) = default;
};
BaseHeader decodeBaseHeader(const uint8_t* src);  // kBaseHeaderSize bytes
void encodeBaseHeader(const BaseHeader& h, uint8_t* dst);
// The header length a base's first two bytes give (0 counts as 256).
std::size_t baseHeaderLength(const uint8_t* src);

// Field offsets of a frame header, for the link updates that write one
// field where the rest of the header is not ours to rewrite.
inline constexpr std::size_t kFrameNextOffset = 4;
inline constexpr std::size_t kFramePrevOffset = 8;
inline constexpr std::size_t kFrameTypeOffset = 24;

struct FrameHeader {
  uint32_t id = kFrameId;
  uint32_t next = 0;
  uint32_t prev = 0;
  uint32_t frameLength = 0;  // bytes of space after the frame header
  uint32_t msgLength = 0;    // bytes used: header + control information + text
  uint32_t ctrlLength = 0;
  uint16_t frameType = kFrameMessage;
  uint16_t reserved = 0;
  friend bool operator==(const FrameHeader&, const FrameHeader&) = default;
};
FrameHeader decodeFrameHeader(const uint8_t* src);  // kFrameHeaderSize bytes
void encodeFrameHeader(const FrameHeader& h, uint8_t* dst);

// Names are read up to kNameLimit bytes and written with as many and a NUL,
// which fills their 36-byte fields. The subject is read up to all 72 bytes
// of its field (other writers fill it) and written with 71 and a NUL.
inline constexpr std::size_t kNameLimit = 35;
inline constexpr std::size_t kNameFieldSize = 36;
inline constexpr std::size_t kSubjectLimit = 72;

// The 238-byte message header. Text fields are kept as their raw bytes,
// so that a header rewritten goes back byte for byte as it was read.
struct MsgHeader {
  uint32_t attr = 0;
  std::array<uint8_t, 36> from{};
  std::array<uint8_t, 36> to{};
  std::array<uint8_t, 72> subject{};
  support::NetAddress orig;
  support::NetAddress dest;
  support::DosDateTime dateWritten = 0;  // date word first in the file
  support::DosDateTime dateArrived = 0;
  int16_t utcOffset = 0;
  uint32_t replyTo = 0;
  std::array<uint32_t, 9> replies{};
  uint32_t umsgid = 0;
  std::array<uint8_t, 20> ftscDate{};
  friend bool operator==(const MsgHeader&, const MsgHeader&) = default;
};
MsgHeader decodeMsgHeader(const uint8_t* src);  // kMsgHeaderSize bytes
void encodeMsgHeader(const MsgHeader& h, uint8_t* dst);

// Index record of ".sqi".
struct IndexRecord {
  uint32_t offset = 0;  // of the frame in ".sqd"
  uint32_t umsgid = 0;
  uint32_t hash = 0;  // squishHash of the recipient; see kHashRead
  friend bool operator==(const IndexRecord&, const IndexRecord&) = default;
};
IndexRecord decodeIndexRecord(const uint8_t* src);
void encodeIndexRecord(const IndexRecord& r, uint8_t* dst);

// squishHash never sets the top bit; other writers set it in the index for
// a message marked read (we store 0 there). Either way the record is no
// longer a candidate of a recipient search.
inline constexpr uint32_t kHashRead = 0x80000000;
inline bool hashMarksRead(uint32_t hash) { return hash == 0 || (hash & kHashRead) != 0; }

// The recipient hash: Latin letters folded to lower case, 31 bits.
uint32_t squishHash(std::string_view name);
// squishHash of the header's recipient.
uint32_t recipientHash(const MsgHeader& h);

// "MM-DD-YY" and "HH:MM:SS" or "HH:MM" (second 0) as the DOS stamp of the
// header, which halves the second; years 80..99 are 19xx, the others 20xx.
support::DosDateTime squishDateFromTexts(std::string_view date, std::string_view time);
// The FidoNet date text of the header for the same texts:
// "DD Mon YY  HH:MM:SS", the second as given.
std::string squishFtscDate(std::string_view date, std::string_view time);

// The control information as kludge lines: each kludge (byte 1 and what
// follows up to the next byte 1) becomes one line of `out` ending in CR.
// A NUL ends the control information; line ends a writer put after a
// kludge are dropped and empty kludges left out.
void appendControlLines(std::string_view ctrl, std::string* out);
// The other way: the kludge lines at the head of `text` (each ended by CR,
// an LF after it dropped) as control information in *ctrl, the kludges one
// after another and a NUL, as the other Squish writers lay it out (empty
// without kludges); the bytes of `text` they took.
std::size_t takeControlLines(std::string_view text, std::string* ctrl);

}  // namespace squish
