// What the contract suite knows of each format: how to make a scratch area
// and what the format cannot hold. Everything else a format must do as
// message_area.h says; the suite (area_contract_test.cpp) checks it once for
// all of them. A format joins with one line in area_contract_formats.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace msgarea::contract {

// The header attributes, one bit each, for the declared limits below.
enum Attribute : uint32_t {
  kLocal = 1u << 0,
  kReceived = 1u << 1,
  kPrivate = 1u << 2,
  kCrash = 1u << 3,
  kKillSent = 1u << 4,
  kSent = 1u << 5,
  kFileAttached = 1u << 6,
  kReceiptRequest = 1u << 7,
  kAuditRequest = 1u << 8,
  kIsReceipt = 1u << 9,
  kFileRequest = 1u << 10,
};

// The writes a kill is tried on, one bit each (area_kill_test.cpp).
enum Job : uint32_t {
  kJobPost = 1u << 0,      // one message stored into a base of four
  kJobDelete = 1u << 1,    // one of the four deleted
  kJobMark = 1u << 2,      // one of the four marked received (rewriteHeader)
  kJobLastRead = 1u << 3,  // a last-read record stored
  kJobCreate = 1u << 4,    // a missing base made and a first message stored
  kJobBatch = 1u << 5,     // three messages stored under one lock (news-area copy)
};

struct Format {
  const char* name;  // for test names: letters and digits only
  char letter;
  // The AreaId of an area that does not exist yet, inside the empty scratch
  // directory `dir`.
  std::string (*areaIdIn)(const std::string& dir);
  std::size_t nameCapacity;     // bytes of a name kept
  std::size_t subjectCapacity;  // bytes of a subject kept
  bool timeHasSeconds;          // getTimeText gives "HH:MM:SS"
  uint32_t attributesNotHeld;   // Attribute bits the format has no room for
  bool softCrEndsLine;          // 0x8D is dropped as a soft line end
  bool walkShowsDeleted;        // a walk still visits deleted messages
  bool keepsExportState;        // isExportPending tells one message from another
  // Jobs whose kill may leave what only news-area repair mends (check is
  // not clean after the next write); every other kill the next writer
  // mends by itself.
  uint32_t killLeavesToRepair;
  // A line reads at most this many bytes of the stored text, its NUL end
  // included, and ends where they end (0: no such bound).
  std::size_t lineBlock = 0;
};

// Test output names a format by its name.
inline void PrintTo(const Format& format, std::ostream* out) { *out << format.name; }

// Every format built here.
const std::vector<Format>& formats();

}  // namespace msgarea::contract
