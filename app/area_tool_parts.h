// The pieces of news-area that its commands share: the parsed command
// line, a message as the tool shows it, and the ways to answer. The
// commands live in area_tool.cpp (list, show, post, the command line) and
// area_tool_edit.cpp (count, delete, mark, copy, check, repair) and
// area_tool_maintain.cpp (create, undelete, link, renumber, pack, purge).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/area_tool.h"
#include "formats/area_factory.h"
#include "support/net_address.h"

namespace app::tool {

using msgarea::AreaPtr;
using msgarea::MessageArea;
using support::NetAddress;

// A stored text that no real message comes near; it only stops a damaged
// base from feeding the reader for ever.
inline constexpr std::size_t kMaxTextBytes = 16u << 20;

// Attribute tokens, in the order list and show give them, and the setter
// that stores each (none for the two states that are no header bit).
struct AttrToken {
  const char* token;
  bool (MessageArea::*test)();
  void (MessageArea::*set)(bool);
};
inline constexpr AttrToken kAttrTokens[] = {
    {"Pvt", &MessageArea::isPrivate, &MessageArea::setPrivate},
    {"Cra", &MessageArea::isCrash, &MessageArea::setCrash},
    {"Rcv", &MessageArea::isReceived, &MessageArea::setReceived},
    {"Snt", &MessageArea::isSent, &MessageArea::setSent},
    {"Att", &MessageArea::isFileAttached, &MessageArea::setFileAttached},
    {"K/S", &MessageArea::isKillSent, &MessageArea::setKillSent},
    {"Loc", &MessageArea::isLocal, &MessageArea::setLocal},
    {"FRq", &MessageArea::isFileRequest, &MessageArea::setFileRequest},
    {"RRq", &MessageArea::isReceiptRequest, &MessageArea::setReceiptRequest},
    {"Rct", &MessageArea::isReceipt, &MessageArea::setIsReceipt},
    {"ARq", &MessageArea::isAuditRequest, &MessageArea::setAuditRequest},
    {"Del", &MessageArea::isDeleted, nullptr},
    {"Exp", &MessageArea::isExportPending, nullptr},
};

// Attribute options (post, mark) and the setters they call.
struct AttrFlag {
  const char* option;
  void (MessageArea::*set)(bool);
};

inline constexpr AttrFlag kAttrFlags[] = {
    {"local", &MessageArea::setLocal},
    {"private", &MessageArea::setPrivate},
    {"crash", &MessageArea::setCrash},
    {"kill-sent", &MessageArea::setKillSent},
    {"received", &MessageArea::setReceived},
    {"sent", &MessageArea::setSent},
    {"file-attached", &MessageArea::setFileAttached},
    {"file-request", &MessageArea::setFileRequest},
    {"receipt-request", &MessageArea::setReceiptRequest},
    {"audit-request", &MessageArea::setAuditRequest},
    {"is-receipt", &MessageArea::setIsReceipt},
};

enum class Charset { kEnvironment, kUtf8, kCp866 };

struct Options {
  std::vector<std::string> positional;
  bool json = false;
  Charset charset = Charset::kEnvironment;
  bool help = false;
  bool version = false;
  bool clear = false;        // mark: clear the attributes given instead of setting them
  bool exportState = false;  // mark: the waiting-for-export state is among them
  bool dryRun = false;  // repair and the maintenance jobs: say what would be done, change nothing
  std::optional<std::string> keep, olderThan;  // purge
  uint8_t kind = msgarea::kAreaNetmail;
  // What the formats are made with: Ezycom's last-read file (--lastread-dir,
  // --lastread-record).
  msgarea::AreaOptions areaOptions;
  // Post only (copy takes --from as the first number to copy).
  std::optional<std::string> from, to, subject, orig, dest, date, time, replyTo;
  std::vector<void (MessageArea::*)(bool)> flags;
  std::vector<std::string> postOnlyGiven;
  // list: the filters besides --from, --to and --subject, and the page.
  std::optional<std::string> since, last, unread, msgid, after, limit;
};

// What list shows: every test given must hold.
struct ListFilter {
  std::optional<std::string> from, to, subject;  // code page 866, ASCII letters upper case
  bool nothing = false;                          // a part the areas cannot hold: no message matches
  int64_t sinceDay = -1;                         // Julian day
  int64_t unreadUser = -1;
  std::optional<std::string> msgid;
  int64_t last = 0, after = 0, limit = 0;  // 0: not given
};

// A message as list and show give it.
struct Record {
  int32_t number = 0;
  std::string from, to, subject, date, time;
  NetAddress orig, dest;
  std::vector<std::string> attrs;
  int32_t replyTo = 0;
  int32_t firstReply = 0;
  std::vector<std::string> lines;
};

bool parseNumber(std::string_view text, int64_t max, int64_t* value);
// zone:net/node[.point][@domain], every part present and in range.
bool parseAddress(std::string_view text, NetAddress* a);
// The header of the current message (and its text lines with `withText`).
Record readRecord(MessageArea& area, bool withText);
// The record as one JSON object, as list and show give it.
std::string jsonRecord(const Record& r, bool withText);
bool outputUtf8(const Options& o, const AreaToolIo& io);
bool inputUtf8(const Options& o, const AreaToolIo& io);
// One input text as code page 866: converted from UTF-8 when the input is
// read as UTF-8 (what the code page lacks counted in *lost, when given),
// refused (false) when it is not valid UTF-8 then.
bool takeInput(const std::string& text, bool utf8, std::size_t* lost, std::string* out);
// Input the command line was right to give but that cannot be taken.
int refused(AreaToolIo& io, const std::string& why);
// Every line of the current message's text, byte for byte (control lines
// included, 0x8D kept), as CR, CR LF and LF end them.
std::vector<std::string> readText(MessageArea& area);
// Makes message n current and loaded; false when the area has no such
// live message (a deleted one too, also where the walk still visits it).
bool loadMessage(MessageArea& area, int32_t n);
// The address control lines (byte 1 first) that a netmail area writes
// itself from the header's addresses: stored as text they would stand twice.
bool isAddressKludge(std::string_view line);
int usageError(AreaToolIo& io, const std::string& why);
// Says `why` on standard error and keeps it under `code` for --json;
// kAreaToolFailed.
int failure(AreaToolIo& io, const char* code, const std::string& why);
// What keeps a closed area's last changes from the disk, in words: the
// latest file status, when one is left.
std::string closingFailed(const std::string& areaId);
// The failures as JSON: one {"code":...,"text":...} object, or an array of them.
std::string jsonError(const AreaToolIo::Error& e);
std::string jsonErrors(const std::vector<AreaToolIo::Error>& errors);
// An area object for AREAID, made and never opened (kAreaToolOk, or the
// unknown-area failure); makeExistingArea also fails with no-such-area (the
// object disposed) where the base is not there.
int makeArea(const Options& o, const std::string& areaId, AreaPtr& area, AreaToolIo& io);
int makeExistingArea(const Options& o, const std::string& areaId, AreaPtr& area, AreaToolIo& io);
// Opens an existing area for reading only (MessageArea::openBaseForReading),
// without creating anything; kAreaToolOk or the answer.
// With `why`, a base that exists but does not open is not answered:
// kAreaToolFailed, and *why tells what keeps it shut in the format's words
// (the file and its fault) or by its status.
int openForReading(const Options& o, const std::string& areaId, AreaPtr& area, AreaToolIo& io,
                   std::vector<std::string>* why = nullptr);
// The same for a command that changes the area (delete, mark, a stored
// last-read record): opened for writing, never created.
int openForChange(const Options& o, const std::string& areaId, AreaPtr& area, AreaToolIo& io);
// Hands a long output over to the sink as it grows; false when it failed.
bool streamOut(AreaToolIo& io);

// area_tool_find.cpp: the list filters. kAreaToolOk, or the usage answer.
int makeListFilter(const Options& o, AreaToolIo& io, ListFilter* f);
// The tests that the header tells; lastRead is the --unread user's.
bool headerMatches(const ListFilter& f, const Record& r, int32_t lastRead);
// Whether the current message's MSGID is `msgid` (ASCII case ignored).
bool msgidMatches(MessageArea& area, const std::string& msgid);

// area_tool_transfer.cpp
// The control lines (without byte 1) that lead the current message's text.
std::vector<std::string> readHeadKludges(MessageArea& area);
int runExport(const Options& o, AreaToolIo& io);
int runImport(const Options& o, AreaToolIo& io);

int runCount(const Options& o, AreaToolIo& io);
int runDelete(const Options& o, AreaToolIo& io);
int runMark(const Options& o, AreaToolIo& io);
int runCopy(const Options& o, AreaToolIo& io);
int runCheck(const Options& o, AreaToolIo& io);
int runRepair(const Options& o, AreaToolIo& io);
// area_tool_maintain.cpp
int runCreate(const Options& o, AreaToolIo& io);
int runUndelete(const Options& o, AreaToolIo& io);
int runLink(const Options& o, AreaToolIo& io);
int runRenumberOrPack(const Options& o, AreaToolIo& io);
int runPurge(const Options& o, AreaToolIo& io);
// area_tool_tags.cpp
// The AREAID words of the command line as AreaIds (tags resolved); the
// configuration's warnings go to standard error. kAreaToolOk or the answer.
int resolveAreaWords(Options& o, AreaToolIo& io);
// What to say of an area the factory would not make: the unknown tag where
// the word can be nothing else, else `usual`.
std::string unknownAreaText(const std::string& areaId, const std::string& usual);
int runAreas(const Options& o, AreaToolIo& io);

}  // namespace app::tool
