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
//   last release (ezycom_base.cpp gives the order). A step that fails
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

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "formats/ezycom/ezycom_base.h"
#include "formats/ezycom/ezycom_files.h"
#include "formats/ezycom/ezycom_new_message.h"
#include "formats/ezycom/ezycom_settings.h"
#include "formats/ezycom/ezycom_text_reader.h"
#include "msgarea/area_check.h"
#include "msgarea/area_maintain.h"
#include "msgarea/message_area.h"
#include "platform/env.h"

namespace ezycom {

// The front: it carries out the operations by calling its three parts, the
// base (EzycomBase), the text being read (EzycomTextReader) and the message
// being written (EzycomNewMessage), and holds the current message's header
// and the walk's and search's place.
class EzycomArea final : public msgarea::MessageArea,
                         public msgarea::BaseCheck,
                         public msgarea::BaseMaintenance {
 public:
  // A text longer than this is read into a buffer of its own.
  static constexpr std::size_t kTextWindowSize = EzycomTextReader::kWindowSize;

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
  bool unlockBase() override { return base_.unlock() == platform::kStatusOk; }

  void setDestAddress(const NetAddress& address) override;
  void setOrigAddress(const NetAddress& address) override;
  void setFromName(std::string_view name) override;
  void setToName(std::string_view name) override;
  void setSubject(std::string_view subject) override;
  void setCost(uint16_t cost) override;
  void setReplyTo(int32_t number) override;
  void setFirstReply(int32_t number) override;
  void setDateText(std::string_view date) override { newMessage_.setDateText(date); }
  void setTimeText(std::string_view time) override { newMessage_.setTimeText(time); }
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

  void writeText(std::string_view text) override { newMessage_.writeText(text); }
  void writeChar(uint8_t c) override { newMessage_.writeChar(c); }
  void writeLine(std::string_view text) override { newMessage_.writeLine(text); }
  int16_t writeMessage() override;

  uint8_t readChar() override { return reader_.readChar(); }
  bool textEnded() override { return reader_.ended(); }
  std::string_view readLine(uint16_t maxLen) override;
  std::span<const std::string_view> readLines(uint16_t maxLen) override;
  std::string_view readTextRun() override { return reader_.readRun(); }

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
  int32_t getHighestNumber() override { return base_.records(); }
  void setAreaKind(uint8_t kind) override { areaKind_ = kind; }
  int16_t getBoardNumber() override { return static_cast<int16_t>(base_.board()); }
  void rewriteHeader() override;
  void deleteMessage() override;
  int32_t getMsgCount() override { return base_.records(); }
  int32_t getLastRead(int32_t user) override;
  void setLastRead(int32_t user, int32_t number) override;
  int32_t getTextPos() override { return static_cast<int32_t>(reader_.position()); }
  void setTextPos(int32_t pos) override {
    reader_.setPosition(static_cast<std::size_t>(pos < 0 ? 0 : pos));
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
  const std::string& baseDirectory() const { return base_.baseDirectory(); }

 private:
  // The stored message whose header is in memory, when that is the
  // current one and no new message is being written.
  bool readMessageCurrent() const {
    return !newMessage_.composing() && loaded_ > 0 && loaded_ == current_;
  }
  void setMsgAttr(uint8_t bit, bool on);
  void setNetAttr(uint8_t bit, bool on);
  void changed();  // a setter ran: write a read message's header through
  // What changed in memory since the header was read, onto record `number`.
  int16_t writeRecord(int32_t number);
  // The board's lock; a take that finished a killed pack drops what was read.
  int16_t takeBase();
  void forgetRead();  // the board's files were rewritten: nothing read holds
  void opened();      // the state of a board just opened
  uint8_t exportBit() const;

  EzycomBase base_;
  EzycomTextReader reader_;
  EzycomNewMessage newMessage_;
  MsgHeader hdr_;                     // the current message's, read or new
  uint8_t asRead_[kHeaderSize] = {};  // hdr_'s record as loaded: what a rewrite changes
  int32_t current_ = 0;
  int32_t loaded_ = 0;  // the record hdr_ was read from (0: none)
  bool found_ = false;
  uint8_t areaKind_ = msgarea::kAreaLocal;
  int16_t status_ = 0;
  std::string search1_, search2_;
};

}  // namespace ezycom
