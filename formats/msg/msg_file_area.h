// MsgFileArea: the MessageArea of a FidoNet *.MSG directory (letter F).
//
// One file per message: the 190-byte header (msg_header.h) and the text.
// The directory is read once when the area opens (msg_dir_scan.h); counting,
// walking and the highest number come from memory, and each number's file is
// opened under the name the scan saw, so reading never searches again.
// The 190 header bytes of the open message are held as read (MsgOpenHeader)
// and getters answer from them, else from the file; setters write their
// bytes at their offset in the one open file, through a BufferedFile whose
// 4000-byte window holds the header and most texts. A stored message is opened for
// reading, its first window read at once; the first setter that changes it
// opens it for writing.
//
// The area is the front of its parts: MsgBase (the directory, its view and
// the store's file steps), MsgTextReader (the message file and the text
// read through it) and MsgNewMessage (the message being written). The
// header of the message open, read or new, stays here (MsgOpenHeader): the
// getters and setters act on it, and the parts share it.
//
// Where this area differs from the plain contract of MessageArea:
//  - Netmail (area kind 2): the address setters append the TOPT, FMPT and
//    INTL control lines to the text, so set both addresses before any text.
//    Reading takes zones from INTL (else 1) and points from TOPT/FMPT.
//  - A new message is composed in a file without a name in the directory
//    (one write at the store for up to kNewMsgWindow bytes) and becomes
//    visible, whole, only when writeMessage links it in as "N.msg" (a link
//    never replaces a name); a kill before that leaves nothing. Where the file system makes
//    no unnamed files it is composed under a temporary name (eight random
//    letters and ".msg-tmp", created exclusively) and renamed to "N.msg"
//    with a rename that never replaces.
//    Number 1 is never given (Linux tossers keep 1.msg as their high-water
//    mark and never export it), so an empty directory gets 2.msg.
//  - No lock is ever taken; other programs may write the directory at any
//    time.
//
// Statuses of its own: 200 the current message has no file, 500 the
// directory does not exist, 1000 the message file does not open, 1001 no
// temporary name, 1002 the temporary file does not open, 1003 no message
// number is left (the next would lie past 31999, where no scan looks), 1004
// the file is shorter than a header, so no message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "formats/msg/buffered_file.h"
#include "formats/msg/msg_base.h"
#include "formats/msg/msg_header.h"
#include "formats/msg/msg_new_message.h"
#include "formats/msg/msg_number_set.h"
#include "formats/msg/msg_open_header.h"
#include "formats/msg/msg_text_reader.h"
#include "msgarea/area_check.h"
#include "msgarea/area_maintain.h"
#include "msgarea/message_area.h"

namespace msgfmt {

using support::NetAddress;

inline constexpr int16_t kStatusNoMessageFile = 200;
inline constexpr int16_t kStatusNoDirectory = 500;
inline constexpr int16_t kStatusOpenFailed = 1000;
inline constexpr int16_t kStatusNoTempName = 1001;
inline constexpr int16_t kStatusTempOpenFailed = 1002;
inline constexpr int16_t kStatusNoNumberLeft = 1003;
inline constexpr int16_t kStatusNotAMessage = 1004;
// renumber: the plan a stopped renumber left does not read (msg_maintain.cpp).
inline constexpr int16_t kStatusBadPlan = 1005;

// Window of the message file: the header and most texts in one read.
inline constexpr uint16_t kMsgWindow = 4000;
// Window of a new message: most go to disk in one write, at the store.
inline constexpr uint16_t kNewMsgWindow = 32000;
// Where the file system makes no unnamed files, a new message is composed
// under eight random letters and this suffix, a name no tosser takes for a
// message; one that a killed writer left behind goes at the first open of
// its directory in a process once it is older than kStaleTempSeconds (no
// store takes a thousandth of that).
inline constexpr std::string_view kTempSuffix = ".msg-tmp";
inline constexpr int64_t kStaleTempSeconds = 24 * 3600;
// check names, and repair removes, a temporary file untouched for ten
// minutes: a store takes well under a second, so no live writer's file is
// among them, and a sysop who repairs need not wait a day.
inline constexpr int64_t kAbandonedTempSeconds = 600;

class MsgFileArea final : public msgarea::MessageArea,
                          public msgarea::BaseCheck,
                          public msgarea::BaseMaintenance {
 public:
  MsgFileArea();
  ~MsgFileArea() override;

  void setLocation(std::string_view location) override;
  int16_t openBase() override;  // 0, or 500 when the directory is missing
  // No stale temporary file is swept; a new message gets no temporary
  // file (writeMessage answers 5), deleteMessage and setLastRead change
  // nothing, and a changed header is not written back (closeBase says so).
  int16_t openBaseForReading() override;
  std::string statusText(int16_t status) override;
  // 0, or the status of the first change of a stored message (a mark, a
  // field) that could not be written back since the area opened.
  int16_t closeBase() override;
  int16_t createBase(uint16_t maxMessages, uint16_t daysToKeep) override;
  bool baseExists() override;

  void setDestAddress(const NetAddress& address) override;
  void setOrigAddress(const NetAddress& address) override;
  void setFromName(std::string_view name) override;
  void setToName(std::string_view name) override;
  void setSubject(std::string_view subject) override;
  void setCost(uint16_t cost) override;
  void setReplyTo(int32_t number) override;     // 0..65535; others are ignored
  void setFirstReply(int32_t number) override;  // 0..65535; others are ignored
  void setDateText(std::string_view date) override;
  void setTimeText(std::string_view time) override;
  void setLocal(bool on) override;
  void setReceived(bool on) override;
  void setPrivate(bool on) override;
  void setCrash(bool on) override;
  void setKillSent(bool on) override;
  void setSent(bool on) override;
  void setFileAttached(bool on) override;
  void setReceiptRequest(bool on) override;
  void setAuditRequest(bool on) override;
  void setIsReceipt(bool on) override;
  void setFileRequest(bool on) override;

  void writeText(std::string_view text) override;
  void writeChar(uint8_t c) override;
  void writeLine(std::string_view text) override;
  // 0 when stored; otherwise the failed start's status (1001, 1002), 1003,
  // or the platform's status of the close or the rename. Nothing is stored
  // and no number is used then.
  int16_t writeMessage() override;

  uint8_t readChar() override;
  bool textEnded() override;
  // Lines of at most 254 bytes, each cut from a block of 255 bytes read at
  // the text position (one window access per line); a batch is the whole
  // lines the window holds.
  std::string_view readLine(uint16_t maxLen) override;
  std::span<const std::string_view> readLines(uint16_t maxLen) override;

  std::string getFromName() override;
  std::string getToName() override;
  std::string getSubject() override;
  uint16_t getCost() override;
  std::string getDateText() override;
  std::string getTimeText() override;
  int32_t getReplyTo() override;
  int32_t getFirstReply() override;
  int32_t getMsgNumber() override;
  void getOrigAddress(NetAddress& address) override;
  void getDestAddress(NetAddress& address) override;
  bool isLocal() override;
  bool isCrash() override;
  bool isKillSent() override;
  bool isSent() override;
  bool isFileAttached() override;
  bool isReceiptRequest() override;
  bool isAuditRequest() override;
  bool isReceipt() override;
  bool isFileRequest() override;
  bool isReceived() override;
  bool isPrivate() override;
  bool isDeleted() override;
  bool isExportPending() override;  // always true
  bool keepsExportState() override { return false; }

  int32_t getPosition() override;
  void setPosition(int32_t handle) override;  // unchecked
  void readHeader() override;
  void rewindText() override;
  void startMessage() override;
  void seekFrom(int32_t n) override;
  void seekNext() override;
  void seekPrev() override;
  bool msgFound() override;
  void findFirstTo(std::string_view name1, std::string_view name2) override;
  void findNextTo() override;
  bool searchFound() override;
  int32_t getHighestNumber() override;
  void setAreaKind(uint8_t kind) override;
  int16_t getBoardNumber() override;  // always 0
  void rewriteHeader() override;      // nothing: every field is in the file
  void deleteMessage() override;
  int32_t getMsgCount() override;
  int32_t getLastRead(int32_t user) override;
  void setLastRead(int32_t user, int32_t number) override;  // 0..65535
  int32_t getTextPos() override;
  void setTextPos(int32_t pos) override;

  // The result of the latest readHeader or startMessage (0, 200, 1000, 1001,
  // 1002, 1004); the interface never reports it, tests and tools may look.
  int16_t status() const { return status_; }

  // The message files of the directory as it was scanned, and the
  // temporary files killed writers left (msg_check.cpp).
  void checkFiles(std::vector<std::string>* problems) override;
  void diagnoseFiles(std::vector<std::string>* problems) override;
  // Removes the temporary files killed writers left; nothing else of a
  // *.MSG directory is derived from anything.
  int16_t repairFiles(bool dryRun, std::vector<std::string>* mends) override;

  // Renumber from 2 (1.msg keeps its number), and pack: links to messages
  // that are gone cleared; both finish a renumber that was stopped first
  // (msg_maintain.cpp).
  int16_t renumberBase(bool dryRun, msgarea::MaintenanceReport* report) override;
  int16_t packBase(bool dryRun, msgarea::MaintenanceReport* report) override;

 private:
  bool readLinks(int32_t n, int32_t* replyTo, int32_t* firstReply);
  int16_t carryOut(const std::string& planText, const msgarea::MaintenanceReport& report);
  int16_t rewriteNumbers(bool renumber, bool dryRun, msgarea::MaintenanceReport* report);

  BufferedFile& file() { return reader_.file(); }
  uint16_t readHeaderWord(int32_t offset);
  uint8_t readHeaderByte(int32_t offset) { return header_.byteAt(file(), offset); }
  std::string readHeaderString(int32_t offset, uint16_t maxLen);
  std::string_view headerField(int32_t offset, uint16_t maxLen, uint8_t* room);
  bool parseDateField();
  void writeHeaderBytes(int32_t offset, const uint8_t* bytes, uint16_t n) {
    header_.write(file(), offset, bytes, n);
  }
  void writeHeaderWord(int32_t offset, uint16_t value);
  void writeHeaderString(int32_t offset, std::string_view text, uint16_t maxLen);
  void setAttribute(uint16_t bit, bool on);
  bool testAttribute(uint16_t bit);
  void writeTextBytes(const uint8_t* bytes, std::size_t n);
  void closeMessageFile();

  // The header of the message open (read or new); the parts below work on
  // it too.
  MsgOpenHeader header_;
  MsgBase base_;
  MsgTextReader reader_{header_};
  MsgNewMessage new_{reader_.file(), header_};
  int16_t writeBackStatus_ = 0;  // the first failed write-back, for closeBase
  int16_t status_ = 0;
  int32_t currentNumber_ = 0;
  int32_t readNumber_ = 0;  // the message whose file readHeader opened, while it is current
  std::string searchName1_;
  std::string searchName2_;
  uint8_t areaKind_ = 0;
};

}  // namespace msgfmt
