// The files of an Ezycom message base, byte by byte.
//
// Every board b (1..999) has a header file "MSGHddd.BBS" of 186-byte
// records (message n is record n - 1, appended once and never moved) and a
// text file "MSGTddd.BBS" of bytes, both in the board directory "AREAk"
// (k = (b - 1) / 100 + 1) of the base directory. Beside the board
// directories lie four files that every board shares: the recipient index
// "MSGFAST.BBS" (8-byte records), the export flags "MSGEXPRT.BBS" (one byte
// per board), the message counts "MSGCOUNT.BBS" (one 16-bit word per board)
// and the combined last-read file "LASTCOMB.BBS" (one record per user).
//
// Names are spelled as the other Ezycom programs on Linux write them, in
// upper case; existing files are found in any case. Every number is
// little-endian and every record is read and written field by field through
// support/coding.h. Nothing here does I/O.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "support/dates.h"
#include "support/net_address.h"

namespace ezycom {

using support::NetAddress;

inline constexpr std::size_t kHeaderSize = 186;
inline constexpr std::size_t kFastRecordSize = 8;
inline constexpr std::size_t kExportTableSize = 1024;  // bytes, one per board
inline constexpr std::size_t kCountTableSize = 2048;   // bytes, one word per board
// The length of one user's record in the combined last-read file as the
// other programs write it: 1024 boards in groups of 16, each group 17 words.
inline constexpr uint32_t kLastReadRecordSize = 1024 / 16 * 17 * 2;

// Board numbers whose files have names of their own. A number of four digits
// would repeat the first three of another board's names.
inline constexpr int kMinBoard = 1;
inline constexpr int kMaxBoard = 999;

inline constexpr std::size_t kToCapacity = 35;
inline constexpr std::size_t kFromCapacity = 35;
inline constexpr std::size_t kSubjectCapacity = 72;

inline constexpr std::string_view kFastIndexName = "MSGFAST.BBS";
inline constexpr std::string_view kExportTableName = "MSGEXPRT.BBS";
inline constexpr std::string_view kCountTableName = "MSGCOUNT.BBS";
inline constexpr std::string_view kLastReadName = "LASTCOMB.BBS";

// Message attribute bits (header offset 30).
inline constexpr uint8_t kMsgDeleted = 0x01;
inline constexpr uint8_t kMsgNetmailPending = 0x02;
inline constexpr uint8_t kMsgPrivate = 0x08;
inline constexpr uint8_t kMsgReceived = 0x10;
inline constexpr uint8_t kMsgEchomailPending = 0x20;
inline constexpr uint8_t kMsgLocal = 0x40;

// Network attribute bits (header offset 31). There is no audit request.
inline constexpr uint8_t kNetKillSent = 0x01;
inline constexpr uint8_t kNetSent = 0x02;
inline constexpr uint8_t kNetFileAttached = 0x04;
inline constexpr uint8_t kNetCrash = 0x08;
inline constexpr uint8_t kNetFileRequest = 0x10;
inline constexpr uint8_t kNetReceiptRequest = 0x20;
inline constexpr uint8_t kNetIsReceipt = 0x80;

// "AREA1" for boards 1..100, "AREA2" for 101..200, ...
std::string boardDirectoryName(int board);
std::string headerFileName(int board);  // "MSGH007.BBS"
std::string textFileName(int board);    // "MSGT007.BBS"

// One record of a board's header file.
struct MsgHeader {
  uint16_t replyTo = 0;
  uint16_t firstReply = 0;
  int32_t textStart = 0;   // byte offset in the board's text file
  int32_t textLength = 0;  // bytes, the closing NUL included
  NetAddress dest;
  NetAddress orig;
  uint16_t cost = 0;
  uint8_t msgAttr = 0;
  uint8_t netAttr = 0;
  uint8_t extAttr = 0;  // kept as read; 0 in new messages
  support::DosDateTime written = 0;
  support::DosDateTime received = 0;
  std::string to;       // at most kToCapacity bytes
  std::string from;     // at most kFromCapacity bytes
  std::string subject;  // at most kSubjectCapacity bytes
};
// kHeaderSize bytes into `out`; its strings keep their capacity, so a walk
// that decodes into one header allocates nothing per message.
void decodeMsgHeader(const uint8_t* src, MsgHeader* out);
// Names and subject longer than their fields are cut.
void encodeMsgHeader(const MsgHeader& h, uint8_t* dst);

// `current` (the record as the file holds it now) with what `ours` changed
// against `asRead`: changed fields and attribute bits are ours, the rest
// stays as another program may have set it.
MsgHeader mergeHeaderChanges(const MsgHeader& current, const MsgHeader& asRead,
                             const MsgHeader& ours);

// One record of the recipient index.
struct FastRecord {
  uint32_t nameCrc = 0;
  uint16_t board = 0;
  uint16_t number = 0;
};
FastRecord decodeFastRecord(const uint8_t* src);  // kFastRecordSize bytes
void encodeFastRecord(const FastRecord& r, uint8_t* dst);

// A message that a fast-index record should name: one not yet received,
// and not deleted (a writer adds the record when it stores the message).
inline bool wantsFastRecord(const MsgHeader& h) {
  return (h.msgAttr & (kMsgReceived | kMsgDeleted)) == 0;
}

// CRC-32 register of the name with a..z upper-cased, started at 0xFFFFFFFF
// and not inverted: the empty name gives 0xFFFFFFFF.
uint32_t ezycomNameCrc(std::string_view name);

// Where board b's byte lies in the export table, and its word in the count
// table.
inline int64_t exportFlagOffset(int board) { return board - 1; }
inline int64_t countOffset(int board) { return 2 * static_cast<int64_t>(board - 1); }
// Where board b's word lies in the combined last-read file for user u: each
// group of 16 boards is led by a word that belongs to no board.
int64_t lastReadOffset(int board, int32_t user, uint32_t recordLength);

// The stamp of the date text "MM-DD-YY" and time text "HH:MM" of a new
// message: years 80..99 are 19xx, the others 20xx; seconds are 0.
support::DosDateTime stampFromTexts(std::string_view date, std::string_view time);

}  // namespace ezycom
