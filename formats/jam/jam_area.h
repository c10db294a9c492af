// JamArea: the MessageArea of a JAM message base (area letter J).
//
// Where it differs from the contract of msgarea/message_area.h:
// - The location is the base path without extension; it is kept whole up
//   to 255 bytes (a longer or empty one makes openBase and createBase fail
//   with 3). The four files are found without regard to case; createBase
//   makes them with the lower-case extensions of jam_files.h and never
//   overwrites a header file that appeared meanwhile.
// - lockBase/unlockBase are the header lock (files::BaseLock on byte 0 of
//   ".jhr"). Taking it first re-reads the fixed header and mends what a
//   writer killed at the tail of the files left (jam_base_lock.cpp).
//   Every change writes the counters at its own place in its order of
//   steps, so the last release has nothing left to write.
// - A new message is appended under that lock (text, header, counters,
//   index record); texts longer than kTextBufferSize go through a spill
//   file beside the base, created exclusively and removed on every path.
// - Setters of header fields change the current message's header in memory;
//   rewriteHeader writes its 76-byte fixed part back (subfields are never
//   rewritten). Names, subject and addresses of a stored message cannot be
//   changed.
// - Text lines keep the byte 0x8D: in a JAM text it is the code page 866
//   letter, never a soft line end (only 0, LF and CR are line bytes). CR LF
//   ends one line, not two; a kludge line cut at the 2000-byte limit of the
//   kludge text still ends with its CR.
// - createBase makes the header file last, whole, by a rename that never
//   replaces: a program opening the base as soon as it exists finds all
//   four files and a complete fixed header.
// - A damaged base never makes it read outside its buffers: a header, text
//   or index record that lies outside its file reads as an empty message or
//   is skipped. Memory is fixed, whatever the size of the base or message.
// - Headers and texts are served from read windows: changes that another
//   program makes inside a window already read show after the next reload
//   (a new positioning far away, or reopening).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "formats/jam/jam_base.h"
#include "formats/jam/jam_files.h"
#include "formats/jam/jam_new_message.h"
#include "formats/jam/jam_text_reader.h"
#include "msgarea/area_check.h"
#include "msgarea/area_maintain.h"
#include "msgarea/message_area.h"
#include "platform/env.h"

namespace jam {

using msgarea::NetAddress;

// deleteMessage of a message that is already deleted.
inline constexpr int16_t kStatusAlreadyDeleted = 1;
// A pack was killed after its decision (jam_pack.cpp): an open for
// reading refuses the base until an open for writing finishes the pack.
inline constexpr int16_t kStatusPackLeft = 6001;

// How much of a name and of a subject the area keeps, read or written.
inline constexpr std::size_t kNameCapacity = 65;
inline constexpr std::size_t kSubjectCapacity = 100;

// The front: the operations of MessageArea carried out on the base
// (JamBase), the text being read (JamTextReader) and the message being
// written (JamNewMessage). It keeps the current message's header, read or
// new, and the walk and search positions.
class JamArea final : public msgarea::MessageArea,
                      public msgarea::BaseCheck,
                      public msgarea::BaseMaintenance {
 public:
  static constexpr std::size_t kTextBufferSize = JamNewMessage::kTextBufferSize;
  static constexpr std::size_t kKludgeTextLimit = JamTextReader::kKludgeTextLimit;

  JamArea();
  ~JamArea() override;

  void setLocation(std::string_view location) override;
  int16_t openBase() override;
  // The three files opened for reading; the fixed header is read under the
  // header lock in its shared form, which is given back at once. No file
  // is made, no tail mended; lockBase and every change fail with 5, and a
  // new message is neither stored nor spilled.
  int16_t openBaseForReading() override;
  std::string statusText(int16_t status) override;
  int16_t closeBase() override;
  int16_t createBase(uint16_t maxMessages, uint16_t daysToKeep) override;
  bool baseExists() override;
  bool lockBase() override;
  bool unlockBase() override;

  void setDestAddress(const NetAddress& address) override { dest_ = address; }
  void setOrigAddress(const NetAddress& address) override { orig_ = address; }
  void setFromName(std::string_view name) override;
  void setToName(std::string_view name) override;
  void setSubject(std::string_view subject) override;
  void setCost(uint16_t cost) override { hdr_.cost = cost; }
  void setReplyTo(int32_t number) override { hdr_.replyTo = static_cast<uint32_t>(number); }
  void setFirstReply(int32_t number) override { hdr_.reply1st = static_cast<uint32_t>(number); }
  void setDateText(std::string_view date) override;
  void setTimeText(std::string_view time) override;
  void setLocal(bool on) override { setAttr(kAttrLocal, on); }
  void setReceived(bool on) override { setAttr(kAttrRead, on); }
  void setPrivate(bool on) override { setAttr(kAttrPrivate, on); }
  void setCrash(bool on) override { setAttr(kAttrCrash, on); }
  void setKillSent(bool on) override { setAttr(kAttrKillSent, on); }
  void setSent(bool on) override { setAttr(kAttrSent, on); }
  void setFileAttached(bool on) override { setAttr(kAttrFileAttached, on); }
  void setReceiptRequest(bool on) override { setAttr(kAttrReceiptRequest, on); }
  void setAuditRequest(bool on) override { setAttr(kAttrAuditRequest, on); }
  void setIsReceipt(bool) override {}  // JAM has no bit for it
  void setFileRequest(bool on) override { setAttr(kAttrFileRequest, on); }

  void writeText(std::string_view text) override;
  void writeChar(uint8_t c) override;
  void writeLine(std::string_view text) override;
  void writeKludge(std::string_view text) override;
  int16_t writeMessage() override;

  uint8_t readChar() override;
  bool textEnded() override { return reader_.ended(); }
  std::string_view readLine(uint16_t maxLen) override;
  std::span<const std::string_view> readLines(uint16_t maxLen) override {
    return reader_.readLines(maxLen, &lastLineWrapped_);
  }
  std::string_view readTextRun() override { return reader_.readRun(); }

  std::string getFromName() override { return from_; }
  std::string getToName() override { return to_; }
  std::string getSubject() override { return subject_; }
  uint16_t getCost() override { return static_cast<uint16_t>(hdr_.cost); }
  std::string getDateText() override {
    resolveDates();
    return date_;
  }
  std::string getTimeText() override {
    resolveDates();
    return time_;
  }
  int32_t getReplyTo() override { return static_cast<int32_t>(hdr_.replyTo); }
  int32_t getFirstReply() override { return static_cast<int32_t>(hdr_.reply1st); }
  int32_t getNextReply() override { return static_cast<int32_t>(hdr_.replyNext); }
  void setNextReply(int32_t number) override { hdr_.replyNext = static_cast<uint32_t>(number); }
  // The number the index gives the current message (record i is number
  // base + i), known before readHeader and whatever its header says.
  int32_t getMsgNumber() override { return static_cast<int32_t>(current_); }
  void getOrigAddress(NetAddress& address) override { address = orig_; }
  void getDestAddress(NetAddress& address) override { address = dest_; }
  bool isLocal() override { return attr(kAttrLocal); }
  bool isCrash() override { return attr(kAttrCrash); }
  bool isKillSent() override { return attr(kAttrKillSent); }
  bool isSent() override { return attr(kAttrSent); }
  bool isFileAttached() override { return attr(kAttrFileAttached); }
  bool isReceiptRequest() override { return attr(kAttrReceiptRequest); }
  bool isAuditRequest() override { return attr(kAttrAuditRequest); }
  bool isReceipt() override { return false; }
  bool isFileRequest() override { return attr(kAttrFileRequest); }
  bool isReceived() override { return attr(kAttrRead); }
  bool isPrivate() override { return attr(kAttrPrivate); }
  bool isDeleted() override { return attr(kAttrDeleted); }
  // JAM keeps no export list: a JAM tosser scans a base for messages
  // written here (Local) that it has not sent yet (no Sent bit), and sets
  // Sent when it has packed one. So the export state is those two bits:
  // waiting marks the message Local and clears Sent, not waiting sets Sent.
  // A later setLocal or setSent changes it as well.
  bool isExportPending() override { return attr(kAttrLocal) && !attr(kAttrSent); }

  int32_t getPosition() override { return getMsgNumber(); }
  void setPosition(int32_t handle) override { current_ = handle; }
  void readHeader() override;
  void rewindText() override;
  void startMessage() override;
  void seekFrom(int32_t n) override;
  void seekNext() override;
  void seekPrev() override;
  bool msgFound() override;
  void findFirstTo(std::string_view name1, std::string_view name2) override;
  void findNextTo() override;
  bool searchFound() override { return searchHit_ && msgFound(); }
  int32_t getHighestNumber() override;
  void setAreaKind(uint8_t kind) override { msg_.setAreaKind(kind); }
  int16_t getBoardNumber() override { return 0; }
  void rewriteHeader() override;
  void deleteMessage() override;
  void setExportPending(bool on) override {
    if (on) setAttr(kAttrLocal, true);
    setAttr(kAttrSent, !on);
  }
  int32_t getMsgCount() override { return static_cast<int32_t>(base_.fixed().activeMsgs); }
  int32_t getLastRead(int32_t user) override;
  void setLastRead(int32_t user, int32_t number) override;
  // While a new message is composed: the bytes written so far.
  int32_t getTextPos() override {
    return static_cast<int32_t>(msg_.composing() ? msg_.textSize() : reader_.position());
  }
  void setTextPos(int32_t pos) override { reader_.setPosition(pos); }

  // Status of the latest file step (0 or an I/O status); a non-zero one
  // stops findNextTo.
  int16_t lastFileStatus() const { return lastStatus_; }
  // The status of the latest deleteMessage or rewriteHeader (0, 1 for an
  // already deleted message, 5 without the lock, or an I/O status).
  int16_t lastChangeStatus() const { return changeStatus_; }
  const std::string& basePath() const { return base_.path(); }
  // The four files against each other (jam_check.cpp).
  void checkFiles(std::vector<std::string>* problems) override;
  // Why the base does not open, and the rebuild of the index and the
  // counters from the headers (jam_repair.cpp).
  void diagnoseFiles(std::vector<std::string>* problems) override;
  int16_t repairFiles(bool dryRun, std::vector<std::string>* mends) override;
  // The delete undone where the header is still there (jam_maintain.cpp).
  int16_t undeleteMessage(int32_t number) override;
  // Headers and texts of deleted messages go; numbers stay (jam_pack.cpp).
  int16_t packBase(bool dryRun, msgarea::MaintenanceReport* report) override;
  // Numbers from 1 without gaps, last-read records and links following.
  int16_t renumberBase(bool dryRun, msgarea::MaintenanceReport* report) override;

  // Name of the spill file of the message being written ("" when none).
  const std::string& spillFileName() const { return msg_.spillPath(); }

 private:
  static int16_t failedStatus() { return JamBase::failedStatus(); }
  bool attr(uint32_t bit) const { return (hdr_.attribute & bit) != 0; }
  void setAttr(uint32_t bit, bool on);
  int64_t base() const { return base_.firstNumber(); }
  bool notAboveHighest(int64_t n) { return base_.holdsRecord(n - base()); }
  bool inUse(int64_t n, IndexRecord* rec = nullptr);
  int16_t openFiles(bool forReading);
  bool loadHeader(int64_t offset, std::string_view* subfields);
  void blankHeader();
  void applySubfields(std::string_view subfields);
  void resolveDates();
  void discardNewMessage() { msg_.discard(); }
  void clearMessageState();
  int16_t unlockStatus() { return base_.unlock(); }
  int16_t rebuildIndex(bool dryRun, std::vector<std::string>* mends);
  int16_t putHeader();
  int16_t changeHeader();
  int16_t removeMessage();
  int16_t forEachHeader(const std::function<void(int64_t, std::string_view)>& each);
  int16_t rewriteBase(bool renumber, bool dryRun, msgarea::MaintenanceReport* report);
  int16_t packLocked(bool renumber, bool dryRun, msgarea::MaintenanceReport* report);
  int16_t readLastReads(std::vector<uint8_t>* out);
  bool findLastRead(files::SharedFile& file, int32_t user, int64_t* pos, LastReadRecord* rec);

  int16_t lastStatus_ = 0;
  int16_t changeStatus_ = 0;
  JamBase base_{&lastStatus_};
  JamTextReader reader_{&base_.textFile(), &lastStatus_};  // the current message's text
  JamNewMessage msg_{&lastStatus_};

  int64_t current_ = 0;
  MsgHeader hdr_;
  MsgHeader hdrAsRead_;     // hdr_ as loaded: what the caller changed since
  int64_t hdrNumber_ = -1;  // the stored message hdr_ was read from
  int64_t hdrOffset_ = -1;  // and where its header lies
  std::string from_, to_, subject_, date_, time_;
  // date_ and time_ are still to be made from the pendingDate_ of the
  // header read (hdr_ itself may meanwhile hold a search candidate's).
  bool datesPending_ = false;
  uint32_t pendingDate_ = 0;
  NetAddress orig_, dest_;

  std::string search1_, search2_;
  uint32_t searchCrc1_ = kNoCrc, searchCrc2_ = kNoCrc;
  bool searchHit_ = false;
};

}  // namespace jam
