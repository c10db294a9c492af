// The four files of a JAM message base, byte by byte.
//
// ".jhr" holds a 1024-byte fixed header and then the message headers (a
// 76-byte fixed part followed by its subfields), each appended once and
// never moved; ".jdt" the message texts; ".jdx" one 8-byte index record per
// message number; ".jlr" 16-byte last-read records. Every number is
// little-endian and every record is read and written field by field through
// support/coding.h. Also here: the recipient-name CRC that links the index
// to the headers, the date conversion between JAM's seconds since 1970 and
// the system's date and time texts, and the mapping between kludge lines
// and subfields.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace jam {

inline constexpr std::size_t kFixedHeaderSize = 1024;
inline constexpr std::size_t kMsgHeaderSize = 76;
inline constexpr std::size_t kSubfieldHeaderSize = 8;
// We keep (and read) at most this many subfield bytes per message.
inline constexpr std::size_t kSubfieldLimit = 4000;
inline constexpr std::size_t kIndexRecordSize = 8;
inline constexpr std::size_t kLastReadRecordSize = 16;
inline constexpr uint32_t kNoCrc = 0xFFFFFFFF;

// Extensions of the four files. New bases get them in lower case, as the
// Linux tossers and editors write them; existing ones are found in any case.
inline constexpr std::string_view kHeaderExt = ".jhr";
inline constexpr std::string_view kTextExt = ".jdt";
inline constexpr std::string_view kIndexExt = ".jdx";
inline constexpr std::string_view kLastReadExt = ".jlr";

// Attribute bits of the message header.
inline constexpr uint32_t kAttrLocal = 0x00000001;
inline constexpr uint32_t kAttrPrivate = 0x00000004;
inline constexpr uint32_t kAttrRead = 0x00000008;
inline constexpr uint32_t kAttrSent = 0x00000010;
inline constexpr uint32_t kAttrKillSent = 0x00000020;
inline constexpr uint32_t kAttrCrash = 0x00000100;
inline constexpr uint32_t kAttrFileRequest = 0x00001000;
inline constexpr uint32_t kAttrFileAttached = 0x00002000;
inline constexpr uint32_t kAttrReceiptRequest = 0x00010000;
inline constexpr uint32_t kAttrAuditRequest = 0x00020000;
inline constexpr uint32_t kAttrTypeLocal = 0x00800000;
inline constexpr uint32_t kAttrTypeEcho = 0x01000000;
inline constexpr uint32_t kAttrTypeNetmail = 0x02000000;
inline constexpr uint32_t kAttrDeleted = 0x80000000;

// Subfield identifiers the system knows.
enum SubfieldId : uint16_t {
  kSfOrigAddress = 0,
  kSfDestAddress = 1,
  kSfSenderName = 2,
  kSfReceiverName = 3,
  kSfMsgId = 4,
  kSfReplyId = 5,
  kSfSubject = 6,
  kSfPid = 7,
  kSfTrace = 8,
  kSfEnclosedFile = 9,
  kSfRequestedFile = 11,
  kSfFtsKludge = 2000,
  kSfSeenBy = 2001,
  kSfPath = 2002,
  kSfFlags = 2003,
  kSfTimeZone = 2004,
};

// Fixed header at offset 0 of ".jhr".
struct FixedHeader {
  std::array<uint8_t, 4> signature{{'J', 'A', 'M', 0}};
  uint32_t dateCreated = 0;
  uint32_t modCounter = 0;
  uint32_t activeMsgs = 0;
  uint32_t passwordCrc = kNoCrc;
  uint32_t baseMsgNum = 1;
  std::array<uint8_t, 1000> reserved{};  // kept as read
};
FixedHeader decodeFixedHeader(const uint8_t* src);  // kFixedHeaderSize bytes
void encodeFixedHeader(const FixedHeader& h, uint8_t* dst);

// The 76-byte fixed part of a message header.
struct MsgHeader {
  std::array<uint8_t, 4> signature{{'J', 'A', 'M', 0}};
  uint16_t revision = 1;
  uint16_t reservedWord = 0;
  uint32_t subfieldLen = 0;
  uint32_t timesRead = 0;
  uint32_t msgIdCrc = kNoCrc;
  uint32_t replyCrc = kNoCrc;
  uint32_t replyTo = 0;
  uint32_t reply1st = 0;
  uint32_t replyNext = 0;
  uint32_t dateWritten = 0;
  uint32_t dateReceived = 0;
  uint32_t dateProcessed = 0;
  uint32_t msgNum = 0;
  uint32_t attribute = 0;
  uint32_t attribute2 = 0;
  uint32_t textOffset = 0;
  uint32_t textLen = 0;
  uint32_t passwordCrc = kNoCrc;
  uint32_t cost = 0;
};
MsgHeader decodeMsgHeader(const uint8_t* src);  // kMsgHeaderSize bytes
void encodeMsgHeader(const MsgHeader& h, uint8_t* dst);
// `current` (the header as the file holds it now) with what `ours` changed
// against `asRead`: changed fields and attribute bits are ours, the rest
// stays as another program may have set it.
MsgHeader mergeHeaderChanges(const MsgHeader& current, const MsgHeader& asRead,
                             const MsgHeader& ours);

// One subfield as it lies in a header: the data points into the caller's
// buffer.
struct Subfield {
  uint16_t id = 0;
  std::string_view data;
};

// Walks the subfields of a header in file order. `bytes` are the subfield
// bytes at hand (they may be fewer than `subfieldLen` after a short read);
// only subfields lying wholly inside the subfield length, the first
// kSubfieldLimit bytes and the bytes at hand are taken; the walk stops at
// the first that does not fit. Never reads outside `bytes`.
class SubfieldReader {
 public:
  SubfieldReader(std::string_view bytes, uint32_t subfieldLen);
  bool next(Subfield* out);

 private:
  std::string_view bytes_;
  std::size_t limit_;
  std::size_t pos_ = 0;
};

// Appends one subfield (identifier, high word 0, length, data) unless the
// subfields would then reach kSubfieldLimit bytes; false when left out.
bool appendSubfield(std::string* subfields, uint16_t id, std::string_view data);

// Index record of ".jdx".
struct IndexRecord {
  uint32_t toCrc = kNoCrc;
  int32_t hdrOffset = -1;
  // Deleted messages keep their record with both fields 0xFFFFFFFF. The
  // CRC alone says nothing: 0xFFFFFFFF is also the CRC of an empty
  // recipient name, and such a message is there for every other reader.
  bool inUse() const { return hdrOffset >= 0; }
  bool deletedMark() const { return hdrOffset == -1 && toCrc == kNoCrc; }
};
IndexRecord decodeIndexRecord(const uint8_t* src);
void encodeIndexRecord(const IndexRecord& r, uint8_t* dst);

// Last-read record of ".jlr".
struct LastReadRecord {
  uint32_t userCrc = 0;
  uint32_t userId = 0;
  uint32_t lastRead = 0;
  uint32_t highRead = 0;
};
LastReadRecord decodeLastRead(const uint8_t* src);
void encodeLastRead(const LastReadRecord& r, uint8_t* dst);

// CRC-32 register of the name with Latin letters folded to lower case,
// started at 0xFFFFFFFF and not inverted: the empty name gives 0xFFFFFFFF.
uint32_t jamNameCrc(std::string_view name);

// "MM-DD-YY" and "HH:MM:SS" (or shorter) to seconds since 1970 of the same
// wall-clock time; years 80..99 are 19xx, the others 20xx.
uint32_t jamDateFromTexts(std::string_view date, std::string_view time);
// Seconds since 1970 to "MM-DD-YY" and "HH:MM:SS", every pair two digits.
void jamDateToTexts(uint32_t seconds, std::string* date, std::string* time);

// What a kludge line becomes in the header.
struct KludgeSubfield {
  enum Crc { kNone, kMsgIdCrc, kReplyCrc };
  bool keep = false;  // INTL, TOPT and FMPT are dropped: addresses are subfields
  uint16_t id = 0;
  std::string data;
  Crc crc = kNone;  // which header CRC the data sets
};
KludgeSubfield kludgeToSubfield(std::string_view line);
// The kludge line (byte 1 first, no line end) a subfield reads as, or
// nothing for identifiers that are not kludges. Data is cut to
// kKludgeDataLimit bytes.
inline constexpr std::size_t kKludgeDataLimit = 240;
std::optional<std::string> subfieldToKludge(uint16_t id, std::string_view data);
// The keyword part of that line after byte 1 ("MSGID: ", "" for a plain
// kludge), or nullptr for identifiers that are not kludges.
const char* kludgePrefix(uint16_t id);

}  // namespace jam
