// EzycomArea: the MessageArea of one board of an Ezycom base (letter E).
//
// Where it differs from the contract of msgarea/message_area.h:
// - The location is the board number in four digits, then the base
//   directory, kept whole ("0005/var/spool/fido/ezycom"; an empty directory
//   is the current one). Boards 1..999 only: 0 and four-digit numbers name
//   files that other boards share, so createBase and openBase fail with
//   kStatusNoSuchBoard for them and the factory's openArea answers false.
//   baseExists answers for them whether the base directory exists, so that
//   the open's status tells what is wrong.
// - Messages are visited by record: message n is header record n - 1, and
//   deleted messages are visited too (callers test isDeleted). getMsgCount
//   and getHighestNumber both count the records.
// - readHeader loads the header only; rewindText loads the text, whole,
//   however long (the header's 32-bit length, bounded by the text file).
//   Reading stops at the text's first NUL. The byte 0x8D is the code page
//   866 letter it is in these texts, never a soft line end.
// - A setter called while a read message is current writes its header
//   record at once, onto what the file holds now, so that another program's
//   change of other fields survives. rewriteHeader writes what changed in
//   memory since the last readHeader onto the current message's record.
// - lockBase is the board's lock (files::BaseLock): the board's text file
//   opened deny-write (others may read), waiting up to 15 s for another
//   writer of the board, then the board's word of the count table locked.
//   writeMessage takes it too; under it the text, the header and the
//   recipient-index record go out, and the export flag and the count at the
//   last release (ezycom_area_write.cpp gives the order). A step that fails
//   after the text went out takes the text and header back, so no header
//   points at a text that is not there, and reports the status. A date or
//   time text not set for the message is now's; without startMessage
//   there is nothing to store (status 6).
// - The export state is the message's bit of the area's kind (none in a
//   local area) and the board's flag in the export table: a message that
//   comes to wait, new or stored, raises the flag; clearing one leaves it.
// - Last-read words live in the combined last-read file, in the directory
//   and with the record length of the settings the area was made with
//   (ezycom_settings.h; the factory reads them from its options); a stored 0 or a file
//   that cannot be read gives last-read 0.
// - A damaged base never makes it read outside its buffers: a text start or
//   length outside the text file reads as what lies inside (status 400 for
//   a start beyond the end), a header file with a torn last record counts
//   whole records only, and tables of any size read missing bytes as 0.
// - Headers and texts are served from read windows: a change that another
//   program makes inside a window already read shows after the next reload
//   (a new positioning far away, or reopening); our own header changes are
//   seen at once.
// - closeBase answers the status of the latest failed step since the last
//   one that cleared it (rewindText, writeMessage), as procedures report
//   nothing themselves.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "files/base_lock.h"
#include "files/read_window.h"
#include "files/shared_file.h"
#include "formats/ezycom/ezycom_files.h"
#include "formats/ezycom/ezycom_settings.h"
#include "msgarea/area_check.h"
#include "msgarea/area_maintain.h"
#include "msgarea/message_area.h"
#include "platform/env.h"
#include "support/memory_text.h"

namespace ezycom {

// Status of an operation on a board whose directory cannot be made.
inline constexpr int16_t kStatusBadLocation = platform::kStatusPathNotFound;
// Status of an operation on an area whose board number is outside 1..999 or
// whose location does not start with four digits.
inline constexpr int16_t kStatusNoSuchBoard = 401;
// rewindText: the header's text start lies outside the text file.
inline constexpr int16_t kStatusTextOutside = 400;
// A reader met a pack stopped after its decision: the next open for
// writing finishes it (ezycom_pack.cpp).
inline constexpr int16_t kStatusPackLeft = 402;

class EzycomArea final : public msgarea::MessageArea,
                         public msgarea::BaseCheck,
                         public msgarea::BaseMaintenance,
                         private files::BaseLock::Owner {
 public:
  // Read windows over the header and text files; a text longer than the
  // text window is read into a buffer of its own.
  static constexpr std::size_t kHeaderWindowRecords = 128;
  static constexpr std::size_t kTextWindowSize = 32 * 1024;

  explicit EzycomArea(EzycomSettings settings = {});
  ~EzycomArea() override;

  void setLocation(std::string_view location) override;
  int16_t openBase() override;
  // Both board files opened for reading; no lock is taken (the board has
  // none for its readers). writeMessage, lockBase, rewriteHeader and
  // deleteMessage answer or leave status 5, setLastRead does nothing.
  int16_t openBaseForReading() override;
  // Words for 400 and 401 ("board 1000 is outside 1..999").
  std::string statusText(int16_t status) override;
  int16_t closeBase() override;
  int16_t createBase(uint16_t maxMessages, uint16_t daysToKeep) override;
  bool baseExists() override;
  bool lockBase() override { return takeBase() == platform::kStatusOk; }
  bool unlockBase() override { return releaseBase() == platform::kStatusOk; }

  void setDestAddress(const NetAddress& address) override;
  void setOrigAddress(const NetAddress& address) override;
  void setFromName(std::string_view name) override;
  void setToName(std::string_view name) override;
  void setSubject(std::string_view subject) override;
  void setCost(uint16_t cost) override;
  void setReplyTo(int32_t number) override;
  void setFirstReply(int32_t number) override;
  void setDateText(std::string_view date) override;
  void setTimeText(std::string_view time) override;
  void setLocal(bool on) override { setMsgAttr(kMsgLocal, on); }
  void setReceived(bool on) override { setMsgAttr(kMsgReceived, on); }
  void setPrivate(bool on) override { setMsgAttr(kMsgPrivate, on); }
  void setCrash(bool on) override { setNetAttr(kNetCrash, on); }
  void setKillSent(bool on) override { setNetAttr(kNetKillSent, on); }
  void setSent(bool on) override { setNetAttr(kNetSent, on); }
  void setFileAttached(bool on) override { setNetAttr(kNetFileAttached, on); }
  void setReceiptRequest(bool on) override { setNetAttr(kNetReceiptRequest, on); }
  void setAuditRequest(bool) override {}  // no such bit
  void setIsReceipt(bool on) override { setNetAttr(kNetIsReceipt, on); }
  void setFileRequest(bool on) override { setNetAttr(kNetFileRequest, on); }

  void writeText(std::string_view text) override;
  void writeChar(uint8_t c) override;
  void writeLine(std::string_view text) override;
  int16_t writeMessage() override;

  uint8_t readChar() override;
  bool textEnded() override { return text_.ended(); }
  std::string_view readLine(uint16_t maxLen) override;
  std::span<const std::string_view> readLines(uint16_t maxLen) override;
  std::string_view readTextRun() override { return text_.readRun(); }

  std::string getFromName() override { return hdr_.from; }
  std::string getToName() override { return hdr_.to; }
  std::string getSubject() override { return hdr_.subject; }
  uint16_t getCost() override { return hdr_.cost; }
  std::string getDateText() override;
  std::string getTimeText() override;
  int32_t getReplyTo() override { return hdr_.replyTo; }
  int32_t getFirstReply() override { return hdr_.firstReply; }
  int32_t getMsgNumber() override { return current_; }
  void getOrigAddress(NetAddress& address) override { address = hdr_.orig; }
  void getDestAddress(NetAddress& address) override { address = hdr_.dest; }
  bool isLocal() override { return (hdr_.msgAttr & kMsgLocal) != 0; }
  bool isCrash() override { return (hdr_.netAttr & kNetCrash) != 0; }
  bool isKillSent() override { return (hdr_.netAttr & kNetKillSent) != 0; }
  bool isSent() override { return (hdr_.netAttr & kNetSent) != 0; }
  bool isFileAttached() override { return (hdr_.netAttr & kNetFileAttached) != 0; }
  bool isReceiptRequest() override { return (hdr_.netAttr & kNetReceiptRequest) != 0; }
  bool isAuditRequest() override { return false; }
  bool isReceipt() override { return (hdr_.netAttr & kNetIsReceipt) != 0; }
  bool isFileRequest() override { return (hdr_.netAttr & kNetFileRequest) != 0; }
  bool isReceived() override { return (hdr_.msgAttr & kMsgReceived) != 0; }
  bool isPrivate() override { return (hdr_.msgAttr & kMsgPrivate) != 0; }
  bool isDeleted() override { return (hdr_.msgAttr & kMsgDeleted) != 0; }
  // Echomail: the echomail mark; netmail: the netmail mark; local: none.
  bool isExportPending() override;
  void setExportPending(bool on) override;

  int32_t getPosition() override { return current_; }
  void setPosition(int32_t handle) override { current_ = handle; }
  void readHeader() override;
  void rewindText() override;
  void startMessage() override;
  void seekFrom(int32_t n) override;
  void seekNext() override;
  void seekPrev() override;
  bool msgFound() override { return found_; }
  void findFirstTo(std::string_view name1, std::string_view name2) override;
  void findNextTo() override;
  bool searchFound() override { return found_; }
  int32_t getHighestNumber() override { return records(); }
  void setAreaKind(uint8_t kind) override { areaKind_ = kind; }
  int16_t getBoardNumber() override { return static_cast<int16_t>(board_); }
  void rewriteHeader() override;
  void deleteMessage() override;
  int32_t getMsgCount() override { return records(); }
  int32_t getLastRead(int32_t user) override;
  void setLastRead(int32_t user, int32_t number) override;
  int32_t getTextPos() override { return static_cast<int32_t>(text_.position()); }
  void setTextPos(int32_t pos) override {
    text_.setPosition(static_cast<std::size_t>(pos < 0 ? 0 : pos));
  }

  // The headers against the text file, the recipient index and the count
  // table against the board (news-area check).
  void checkFiles(std::vector<std::string>* problems) override;
  // Why the board does not open: its location, its directory or files.
  void diagnoseFiles(std::vector<std::string>* problems) override;
  // The board's torn file ends, its recipient-index records and its count
  // from its header file (ezycom_repair.cpp).
  int16_t repairFiles(bool dryRun, std::vector<std::string>* mends) override;
  // The delete undone where the header is still there (ezycom_maintain.cpp).
  int16_t undeleteMessage(int32_t number) override;
  // The board's deleted messages given back; the later ones move up, their
  // links, recipient-index records and last-read words with them
  // (ezycom_pack.cpp).
  int16_t packBase(bool dryRun, msgarea::MaintenanceReport* report) override;

  // Status of the latest file step (0 or a status number).
  int16_t lastStatus() const { return status_; }
  const std::string& baseDirectory() const { return baseDir_; }

 private:
  // The status the files layer left, never 0 after a failed step.
  static int16_t failedStatus() { return files::lastIoErrorOr(platform::kStatusDiskError); }
  bool usable() const { return board_ != 0; }
  // Opens the header file in `headerMode` and the text file for reading;
  // on a failure both are closed and its status answered.
  int16_t openBoardFiles(uint8_t headerMode);
  void opened();  // the state of a board just opened
  std::string boardPath(std::string_view name) const { return boardDir_ + std::string(name); }
  std::string basePath(std::string_view name) const { return baseDir_ + std::string(name); }
  // Whole records in the open header file (a torn last one does not count).
  int32_t records();
  // The bytes of record `number` from the header window.
  int16_t headerRecord(int32_t number, const uint8_t** rec);
  // The stored message whose header is in memory, when that is the
  // current one and no new message is being written.
  bool readMessageCurrent() const { return !composing_ && loaded_ > 0 && loaded_ == current_; }
  void setMsgAttr(uint8_t bit, bool on);
  void setNetAttr(uint8_t bit, bool on);
  void changed();  // a setter ran: write a read message's header through
  int16_t readRecord(int32_t number, MsgHeader* out);
  int16_t writeRecord(int32_t number);
  void clearText();
  // The board's lock: the deny-write text file and the count table are
  // opened for the first take and closed after the last release.
  int16_t takeBase();
  int16_t releaseBase();
  void endLock();
  int16_t lockTaken() override;
  int16_t lockReleasing() override;
  // Messages first..last, stored without their count: the export flag and
  // the recipient-index records they may lack.
  int16_t mendUncounted(int32_t first, int32_t last);
  // Cuts text bytes past every text the first `records` headers name.
  int16_t cutUnnamedText(int32_t records);
  int16_t appendMessage(int32_t* number);
  void appendFastRecord(const FastRecord& r);
  // Opens a shared table for update, making a missing one as long as the
  // table is (zeros).
  static bool openTable(files::SharedFile& file, const std::string& path, std::size_t size);
  uint8_t exportBit() const;
  void raiseExportFlag();
  std::string lastReadPath() const;
  // Pack: the decision, and the copy of the decided files that the next
  // take of the lock does again after a kill.
  int16_t packLocked(bool dryRun, msgarea::MaintenanceReport* report);
  std::string packMarkPath() const;
  std::array<std::string, 3> packSidePaths() const;
  bool packLeft() const;
  int16_t finishPack();

  const EzycomSettings settings_;
  std::string baseDir_;   // with its separator, "" for the current directory
  std::string boardDir_;  // baseDir_ + "AREAk/"
  int board_ = 0;         // 0: the location names no usable board
  int asked_ = -1;        // the four digits of the location; -1: none
  uint8_t areaKind_ = msgarea::kAreaLocal;
  bool open_ = false;
  bool readOnly_ = false;  // opened by openBaseForReading
  files::SharedFile hdrFile_, txtFile_;
  int16_t status_ = 0;

  files::BaseLock lock_;
  files::SharedFile textOut_;    // deny-write while the lock is held
  files::SharedFile countFile_;  // the locked range is the board's word
  uint16_t lockCount_ = 0;       // the board's count, as verified under the lock
  bool countDirty_ = false;
  bool exportDue_ = false;  // a message stored under the lock waits for export
  bool repairing_ = false;  // repair mends (and reports) what a take would

  MsgHeader hdr_;
  uint8_t asRead_[kHeaderSize] = {};  // hdr_'s record as loaded: what a rewrite changes
  int32_t current_ = 0;
  int32_t loaded_ = 0;  // the record hdr_ was read from (0: none)
  int32_t knownRecords_ = 0;
  bool found_ = false;
  bool composing_ = false;

  files::ReadWindow hdrWin_, txtWin_;
  std::string ownText_;  // a text longer than the window
  // The text up to its first NUL, in the window or in ownText_.
  support::MemoryText text_{support::kLettersOnly};

  std::string newText_;
  bool lastWasCr_ = false;
  std::string dateText_, timeText_;

  std::string search1_, search2_;
};

}  // namespace ezycom
