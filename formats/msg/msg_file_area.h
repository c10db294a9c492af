// MsgFileArea: the MessageArea of a FidoNet *.MSG directory (letter F).
//
// One file per message: the 190-byte header (msg_header.h) and the text.
// The directory is read once when the area opens (msg_dir_scan.h); counting,
// walking and the highest number come from memory, and each number's file is
// opened under the name the scan saw, so reading never searches again.
// Header fields are never kept in memory: every getter and setter reads or
// writes its bytes at their offset in the one open file, through a
// BufferedFile whose 4000-byte window holds the header and most texts. A
// stored message is opened for reading, its first window read at once; the
// first setter that changes it opens it for writing.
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

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "files/temp_file.h"
#include "formats/msg/buffered_file.h"
#include "formats/msg/msg_header.h"
#include "formats/msg/msg_number_set.h"
#include "msgarea/area_check.h"
#include "msgarea/area_maintain.h"
#include "msgarea/message_area.h"
#include "support/line_cutter.h"
#include "support/line_scan.h"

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
  std::string planPath() const;
  bool planLeft();
  bool readLinks(int32_t n, int32_t* replyTo, int32_t* firstReply);
  int16_t carryOut(const std::string& planText, const msgarea::MaintenanceReport& report);
  int16_t rewriteNumbers(bool renumber, bool dryRun, msgarea::MaintenanceReport* report);

  virtual void parseIntlKludge(std::string_view line);
  virtual void parsePointKludge(std::string_view line);
  virtual void parseKludgeLine(std::string_view line);
  virtual bool parseDateField();
  virtual uint16_t readHeaderWord(int32_t offset);
  virtual uint8_t readHeaderByte(int32_t offset);
  virtual std::string readHeaderString(int32_t offset, uint16_t maxLen);
  std::string_view headerField(int32_t offset, uint16_t maxLen, uint8_t* room);
  bool headerHolds(int32_t offset, uint16_t n) const;

  // readLine's rules from the text position on, past its end too (the
  // header scan reads there).
  std::string_view cutLine(uint16_t maxLen);
  // The second half of readHeader: the control lines and the text's end.
  void scanText();
  // Passes over the lines from textPos_ on that readHeader's scan would
  // read and find nothing in; see the definition.
  void skipPlainLines(uint16_t maxLen);
  // Where the line bytes of msgFile_'s window lie (made once per window).
  const support::LineByteMap& windowLines();
  void writeTextBytes(const uint8_t* bytes, std::size_t n);
  void stampHeader();
  void writeHeaderBytes(int32_t offset, const uint8_t* bytes, uint16_t n);
  void writeHeaderWord(int32_t offset, uint16_t value);
  void writeHeaderString(int32_t offset, std::string_view text, uint16_t maxLen);
  void setAttribute(uint16_t bit, bool on);
  bool testAttribute(uint16_t bit);
  void beginNewLine();
  void writeIntlLine();
  void closeMessageFile();
  void discardTemp();
  void createTemporary();
  int16_t linkUnnamed(const std::string& native);
  // The directory's view: from the process memory or a scan; records the
  // modification time the view stands for.
  // `fresh` reads the directory even when the memory has it.
  // `stamp`, when not -1, is the modification time just taken.
  // `temporary`, when given, gets the names of temporary files the read
  // saw (the directory is then read even when the memory has it).
  void scanDirectory(bool fresh = false, int64_t stamp = -1,
                     std::vector<std::string>* temporary = nullptr);
  // Finds the directory's native path once (the names below it are then
  // used as spelled on disk).
  void resolveDirectory();
  std::string nativeName(std::string_view diskName) const {
    return nativeDir_ + std::string(diskName);
  }
  std::string dosName(int32_t n, std::string_view ext) const;
  int16_t storeUnderNextNumber(int32_t* stored);
  // A new message is being composed (in the unnamed file or the temporary).
  bool composing() const { return unnamed_ || temp_.active(); }

  BufferedFile msgFile_{kMsgWindow};
  support::LineCutter cutter_;  // holds the line readLine hands out when it is not in the window
  support::LineBatch batch_;
  uint8_t blockCopy_[255];  // a line's block where the window does not hold it
  support::LineByteMap windowLines_;
  uint64_t windowLinesVersion_ = 0;
  bool windowLinesMade_ = false;
  // The stamps in the new message's header, and whether they are there.
  bool stamped_ = false;
  uint32_t stampWritten_ = 0;
  uint32_t stampArrived_ = 0;
  // readHeader loaded a message whose text is not scanned yet.
  bool scanPending_ = false;
  int32_t textPos_ = kHeaderSize;
  files::TempFile temp_;    // the new message until it has its number
  bool unnamed_ = false;    // or: the new message is msgFile_'s unnamed file
  std::string openedPath_;  // native path of the message file last opened
  bool msgOpen_ = false;
  // The header of the open message (read or new) as the file holds it with
  // our changes, while headerHeld_.
  std::array<uint8_t, kHeaderSize> header_{};
  bool headerHeld_ = false;
  int16_t writeBackStatus_ = 0;  // the first failed write-back, for closeBase
  bool readOnly_ = false;        // opened by openBaseForReading
  int16_t status_ = 0;
  std::string dirPath_;  // as given, with a trailing backslash unless empty
  bool locationFits_ = true;
  std::string nativeDir_;  // "" or ending in "/"; valid when nativeResolved_
  bool nativeResolved_ = false;
  int64_t scanMtime_ = -1;     // the directory's modification time of numbers_
  int64_t checkedStamp_ = -1;  // the time baseExists saw, for the openBase after it
  NetAddress destAddr_;
  NetAddress origAddr_;
  int32_t textEndFound_ = 0;
  int32_t textEnd_ = 0;
  uint16_t defaultZone_ = 1;
  std::string dateText_;
  std::string timeText_;
  bool endOfText_ = false;
  int32_t currentNumber_ = 0;
  int32_t readNumber_ = 0;  // the message whose file readHeader opened, while it is current
  std::string searchName1_;
  std::string searchName2_;
  uint8_t areaKind_ = 0;
  MsgNumberSet numbers_;
};

}  // namespace msgfmt
