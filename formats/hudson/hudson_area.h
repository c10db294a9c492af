// HudsonArea: the MessageArea of one board of a Hudson message base (area
// letter H). It is the front: it holds the header of the current message
// (read or new) and where the walk and the search stand, and carries out
// every operation through three parts: HudsonBase (hudson_base.h: the files,
// the lock, the counters and the ordered file steps of every change),
// HudsonTextReader (the text being read) and HudsonNewMessage (the message
// being written).
//
// Where it differs from the contract of msgarea/message_area.h:
// - The location is the board in three digits and the base directory
//   ("012/var/spool/fido/hudson"); the directory is kept whole. baseExists
//   tells whether the directory holds a base, whatever the board; a board
//   outside 1..200 makes createBase and both opens fail with
//   kStatusBadBoard. statusText puts the statuses below in words.
// - The five base files are found without regard to case; createBase makes
//   the missing ones under the lower-case names of hudson_files.h and never
//   empties one that exists (msginfo.bbs comes last and whole). openBase
//   makes a base where none of the five exists, finishes one that is being
//   made (empty files, no msginfo.bbs yet) and refuses a broken one
//   (kStatusBrokenBase); files out of step are looked at again under the
//   lock, since a writer that appends makes them so for a moment.
// - lockBase/unlockBase are the base lock (files::BaseLock): bytes 406 and
//   407 of msginfo.bbs (see hudson_files.h). The first take re-reads the
//   counters and mends what a writer of ours that was killed half-way left
//   (hudson_mend.cpp); the last release writes the counters back.
// - A base whose header and name files are one record ahead of the number
//   index (a writer killed before its number record) opens: the walk goes
//   by the number index, so the unfinished message is not seen, and the
//   search stops where the number index ends.
// - Positions (getPosition/setPosition) are record numbers of msghdr.bbs,
//   not message numbers.
// - readHeader loads the header only; the text is read from the blocks when
//   it is first asked for (so also by getOrigAddress/getDestAddress: the
//   points of a read message come from its TOPT and FMPT control lines). A
//   NUL byte ends a text (the Linux editors store one after the last line);
//   0x8D and LF are dropped from lines. Every block of a message is read,
//   however many; memory grows to the largest message read or written.
// - Headers and texts come from read windows: another program's change
//   inside a window already read shows after the next seekFrom or
//   findFirstTo. Changes of ours are made from the files under the lock.
// - writeMessage stores a text whole (block counts are 16 bits), appends
//   text blocks, header, name record, export entry and number record in
//   that order under the lock, and takes back what it appended when a step
//   fails: a header or index record never points at blocks that are not
//   there, and counters never count a message that was not stored. The
//   lock it took is released on every path. It refuses a zone above 255,
//   a full text file (kStatusTextFull) and a base whose numbers are used up
//   (kStatusNumbersUsedUp).
// - findFirstTo/findNextTo go through the name index of the whole base but
//   stop only at messages of this board.
// - isExportPending of a read message is its "not yet moved" bit; of a new
//   one the mark set by setExportPending. A message of an echomail or
//   netmail area waits (its bit set, its record number on the area kind's
//   export list) only when setExportPending(true) was given; rewriteHeader
//   sets or clears the bit and adds or takes off the entry. A local area
//   keeps no export state.
// - A damaged base never makes it read outside its buffers: a header, text
//   block or index record that lies outside its file reads as empty or is
//   skipped.
// - checkFiles (news-area check) looks the five files of the whole base
//   over against each other, every board. It reads only and takes no lock,
//   so that a look never holds up the programs that write; a writer caught
//   half-way may show as a problem, and a second look tells.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/hudson/hudson_base.h"
#include "formats/hudson/hudson_files.h"
#include "formats/hudson/hudson_new_message.h"
#include "formats/hudson/hudson_text_reader.h"
#include "msgarea/area_check.h"
#include "msgarea/area_maintain.h"
#include "msgarea/message_area.h"

namespace hudson {

using msgarea::NetAddress;

class HudsonArea final : public msgarea::MessageArea,
                         public msgarea::BaseCheck,
                         public msgarea::BaseMaintenance,
                         private HudsonBase::Watcher {
 public:
  // The longest text a header can describe.
  static constexpr std::size_t kMaxText = HudsonNewMessage::kMaxText;

  HudsonArea();
  ~HudsonArea() override = default;

  void setLocation(std::string_view location) override;
  int16_t openBase() override;
  // The five files opened for reading: no base is made or finished, and a
  // half-made one answers kStatusBrokenBase (none at all: file not found).
  // Stores, rewrites and deletes fail with kStatusLockFailed, lockBase
  // with false; setLastRead writes nothing.
  int16_t openBaseForReading() override;
  int16_t closeBase() override;
  int16_t createBase(uint16_t maxMessages, uint16_t daysToKeep) override;
  bool baseExists() override;
  std::string statusText(int16_t status) override;
  bool lockBase() override;
  bool unlockBase() override;

  void setDestAddress(const NetAddress& address) override;
  void setOrigAddress(const NetAddress& address) override;
  void setFromName(std::string_view name) override;
  void setToName(std::string_view name) override;
  void setSubject(std::string_view subject) override;
  void setCost(uint16_t cost) override { header_.cost = cost; }
  void setReplyTo(int32_t number) override { header_.replyTo = static_cast<uint16_t>(number); }
  void setFirstReply(int32_t number) override {
    header_.firstReply = static_cast<uint16_t>(number);
  }
  void setDateText(std::string_view date) override;
  void setTimeText(std::string_view time) override;
  void setLocal(bool on) override { setBit(&header_.msgAttr, kMsgLocal, on); }
  void setReceived(bool on) override { setBit(&header_.msgAttr, kMsgReceived, on); }
  void setPrivate(bool on) override { setBit(&header_.msgAttr, kMsgPrivate, on); }
  void setCrash(bool on) override { setBit(&header_.netAttr, kNetCrash, on); }
  void setKillSent(bool on) override { setBit(&header_.netAttr, kNetKillSent, on); }
  void setSent(bool on) override { setBit(&header_.netAttr, kNetSent, on); }
  void setFileAttached(bool on) override { setBit(&header_.netAttr, kNetFileAttached, on); }
  void setReceiptRequest(bool on) override { setBit(&header_.netAttr, kNetReceiptRequest, on); }
  void setAuditRequest(bool on) override { setBit(&header_.netAttr, kNetAuditRequest, on); }
  void setIsReceipt(bool on) override { setBit(&header_.netAttr, kNetIsReceipt, on); }
  void setFileRequest(bool on) override { setBit(&header_.netAttr, kNetFileRequest, on); }

  void writeText(std::string_view text) override;
  void writeChar(uint8_t c) override;
  void writeLine(std::string_view text) override;
  int16_t writeMessage() override;

  uint8_t readChar() override;
  bool textEnded() override;
  std::string_view readLine(uint16_t maxLen) override;
  std::span<const std::string_view> readLines(uint16_t maxLen) override;
  std::string_view readTextRun() override;

  std::string getFromName() override { return header_.from; }
  std::string getToName() override { return header_.to; }
  std::string getSubject() override { return header_.subject; }
  uint16_t getCost() override { return header_.cost; }
  std::string getDateText() override { return header_.date; }
  std::string getTimeText() override { return header_.time; }
  int32_t getReplyTo() override { return header_.replyTo; }
  int32_t getFirstReply() override { return header_.firstReply; }
  // The number the index gives the current message, known before
  // readHeader; 0 while none is current or a new one is being written.
  int32_t getMsgNumber() override {
    return found_ && !newMessage_.writing() ? static_cast<int32_t>(currentNumber_) : 0;
  }
  void getOrigAddress(NetAddress& address) override;
  void getDestAddress(NetAddress& address) override;
  bool isLocal() override { return (header_.msgAttr & kMsgLocal) != 0; }
  bool isCrash() override { return (header_.netAttr & kNetCrash) != 0; }
  bool isKillSent() override { return (header_.netAttr & kNetKillSent) != 0; }
  bool isSent() override { return (header_.netAttr & kNetSent) != 0; }
  bool isFileAttached() override { return (header_.netAttr & kNetFileAttached) != 0; }
  bool isReceiptRequest() override { return (header_.netAttr & kNetReceiptRequest) != 0; }
  bool isAuditRequest() override { return (header_.netAttr & kNetAuditRequest) != 0; }
  bool isReceipt() override { return (header_.netAttr & kNetIsReceipt) != 0; }
  bool isFileRequest() override { return (header_.netAttr & kNetFileRequest) != 0; }
  bool isReceived() override { return (header_.msgAttr & kMsgReceived) != 0; }
  bool isPrivate() override { return (header_.msgAttr & kMsgPrivate) != 0; }
  bool isDeleted() override { return (header_.msgAttr & kMsgDeleted) != 0; }
  bool isExportPending() override { return exportMark_; }
  void setExportPending(bool on) override { exportMark_ = on; }

  int32_t getPosition() override { return static_cast<int32_t>(record_); }
  void setPosition(int32_t handle) override;
  void readHeader() override;
  void rewindText() override;
  void startMessage() override;
  void seekFrom(int32_t n) override;
  void seekNext() override;
  void seekPrev() override;
  bool msgFound() override { return found_; }
  void findFirstTo(std::string_view name1, std::string_view name2) override;
  void findNextTo() override;
  bool searchFound() override { return searchFound_; }
  // The highest number of this board's messages; the next store's number
  // comes from the counters of the whole base.
  int32_t getHighestNumber() override;
  void setAreaKind(uint8_t kind) override { base_.setAreaKind(kind); }
  int16_t getBoardNumber() override { return header_.board; }
  void rewriteHeader() override;
  void deleteMessage() override;
  int32_t getMsgCount() override;
  int32_t getLastRead(int32_t user) override;
  void setLastRead(int32_t user, int32_t number) override;
  int32_t getTextPos() override;
  void setTextPos(int32_t pos) override;

  // The status of the latest rewriteHeader or deleteMessage (0, 5 without
  // the lock, kStatusBadAddress, or the failed file step's status).
  int16_t lastChangeStatus() const { return changeStatus_; }
  int board() const { return base_.board(); }
  const std::string& directory() const { return base_.directory(); }
  // The counters, the indexes, the headers, the text file and the export
  // lists against each other (hudson_check.cpp).
  void checkFiles(std::vector<std::string>* problems) override;
  // Why the base does not open, and the rebuild of its indexes and
  // counters from msghdr.bbs (hudson_repair.cpp).
  void diagnoseFiles(std::vector<std::string>* problems) override;
  int16_t repairFiles(bool dryRun, std::vector<std::string>* mends) override;
  // The delete undone where the header is still there (hudson_maintain.cpp).
  int16_t undeleteMessage(int32_t number) override;
  // The deleted messages of every board given back, numbers kept
  // (hudson_pack.cpp).
  int16_t packBase(bool dryRun, msgarea::MaintenanceReport* report) override;
  // A pack with the messages numbered from 1 without gaps.
  int16_t renumberBase(bool dryRun, msgarea::MaintenanceReport* report) override;

 private:
  // The base opened: no message current yet.
  int16_t opened(int16_t status);
  // A pack stopped after its decision, finished before the files are
  // judged (hudson_pack.cpp).
  int16_t finishLeftPack();
  int16_t rewriteBase(bool renumber, bool dryRun, msgarea::MaintenanceReport* report);
  static void setBit(uint8_t* field, uint8_t bit, bool on) {
    *field = on ? static_cast<uint8_t>(*field | bit) : static_cast<uint8_t>(*field & ~bit);
  }
  // HudsonBase::Watcher.
  void filesChanged(bool textsMoved) override;

  // Makes the header `raw`, read from `record`, the current message's
  // (a blank one for record -1).
  void takeHeader(int64_t record, const uint8_t* raw);
  // The points of a read message, from its TOPT and FMPT lines.
  void resolvePoints();
  void ensureText() {
    if (!newMessage_.writing() && !text_.holds(headerRecord_)) {
      text_.load(base_.texts(), headerRecord_, header_);
    }
  }
  // A new walk reads the number index, a new search the name index, and
  // either the headers and texts afresh.
  void forgetReads(bool numbers, bool names) {
    base_.forgetReads(numbers, names);
    text_.forgetWindow();
  }
  int16_t changeHeader();
  int16_t removeMessage();

  HudsonBase base_;
  HudsonTextReader text_;
  HudsonNewMessage newMessage_;

  // The current message's header, read or new.
  MsgHeader header_;
  std::array<uint8_t, kHeaderSize> asRead_{};  // header_ as read: what the caller changed since
  int64_t headerRecord_ = -1;                  // where header_ was read from (-1: new or none)
  uint16_t origPoint_ = 0, destPoint_ = 0;
  bool pointsKnown_ = true;
  bool exportMark_ = false;
  bool badAddress_ = false;
  uint16_t badZone_ = 0;  // the zone that badAddress_ refused, for its words

  // Walk: the current record and its number.
  int64_t record_ = -1;
  int64_t currentNumber_ = 0;
  bool found_ = false;

  // Search: the names looked for and where it stands.
  int64_t searchRecord_ = -1;
  int64_t searchEnd_ = 0;  // the records of the number index when it began
  std::string search1_, search2_;
  bool searchFound_ = false;

  int16_t changeStatus_ = 0;
};

}  // namespace hudson
