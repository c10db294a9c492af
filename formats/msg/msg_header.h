// The 190-byte stored-message header of a *.MSG file: field offsets,
// attribute bits and the date texts it holds.
//
// The header is never kept as a record: MsgFileArea reads and writes each
// field at its offset through its BufferedFile, so these are the offsets and
// the pure text conversions of the date field.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace msgfmt {

inline constexpr int32_t kHeaderSize = 190;  // the text starts here

inline constexpr int32_t kOffFrom = 0;      // 36 bytes: 35 and NUL
inline constexpr int32_t kOffTo = 36;       // 36 bytes
inline constexpr int32_t kOffSubject = 72;  // 72 bytes: 71 and NUL
inline constexpr int32_t kOffDate = 144;    // 20 bytes of date text
inline constexpr int32_t kOffTime = 155;    // the HH:MM:SS part of it
inline constexpr int32_t kOffTimesRead = 164;
inline constexpr int32_t kOffDestNode = 166;
inline constexpr int32_t kOffOrigNode = 168;
inline constexpr int32_t kOffCost = 170;
inline constexpr int32_t kOffOrigNet = 172;
inline constexpr int32_t kOffDestNet = 174;
inline constexpr int32_t kOffDateWritten = 176;  // stamp: date word, then time word
inline constexpr int32_t kOffDateArrived = 180;
inline constexpr int32_t kOffReplyTo = 184;
inline constexpr int32_t kOffAttrLow = 186;   // bits 0x0001..0x0080
inline constexpr int32_t kOffAttrHigh = 187;  // bits 0x0100..0x8000
inline constexpr int32_t kOffFirstReply = 188;

inline constexpr uint16_t kMaxName = 35;
inline constexpr uint16_t kMaxSubject = 71;
inline constexpr uint16_t kDateFieldSize = 20;

inline constexpr uint16_t kAttrPrivate = 0x0001;
inline constexpr uint16_t kAttrCrash = 0x0002;
inline constexpr uint16_t kAttrReceived = 0x0004;
inline constexpr uint16_t kAttrSent = 0x0008;
inline constexpr uint16_t kAttrFileAttached = 0x0010;
inline constexpr uint16_t kAttrInTransit = 0x0020;
inline constexpr uint16_t kAttrOrphan = 0x0040;
inline constexpr uint16_t kAttrKillSent = 0x0080;
inline constexpr uint16_t kAttrLocal = 0x0100;
inline constexpr uint16_t kAttrHold = 0x0200;
inline constexpr uint16_t kAttrFileRequest = 0x0800;
inline constexpr uint16_t kAttrReceiptRequest = 0x1000;
inline constexpr uint16_t kAttrIsReceipt = 0x2000;
inline constexpr uint16_t kAttrAuditRequest = 0x4000;
inline constexpr uint16_t kAttrUpdateRequest = 0x8000;

// Date texts of an unreadable date field.
inline constexpr std::string_view kDefaultDateText = "09-06-89";
inline constexpr std::string_view kDefaultTimeText = "19:76";

// The 11 bytes "DD Mon YY  " written at kOffDate for a date text MM-DD-YY
// (pairs 1-2, 4-5, 7-8; separators not examined; a month outside 1..12 is
// "???").
std::string formatHeaderDate(std::string_view dateText);
// The 8 bytes "HH:MM:SS" written at kOffTime: the time text with ":00"
// appended, cut to 8.
std::string formatHeaderTime(std::string_view timeText);

// Recognises the date field (up to its NUL) in one of the four layouts:
// "DD Mon YY  HH:MM:SS", "DD Mon YY HH:MM:SS", "Www DD Mon YY HH:MM" and
// "DD-MM-YYYY HH:MM". A recognised layout replaces *date (MM-DD-YY) and
// *time (HH:MM); blanks in both become "0" in any case. True for a
// recognised layout with texts of exactly 8 and 5 bytes.
bool parseHeaderDate(std::string_view field, std::string* date, std::string* time);

// The 4 bytes of a stamp at kOffDateWritten or kOffDateArrived: the date
// word (the high half of the DosDateTime) first, then the time word, as
// every reader of these bytes (the Opus layout) takes them.
inline constexpr std::size_t kStampSize = 4;
void encodeStamp(uint8_t* field, uint32_t dosDateTime);
uint32_t decodeStamp(const uint8_t* field);

// Month number of a three-letter name in any case; 0 for none.
int monthFromName(std::string_view name);

}  // namespace msgfmt
