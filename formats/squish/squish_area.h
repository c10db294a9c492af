// SquishArea: the MessageArea of a Squish message base (area letter S).
//
// Where it differs from the contract of msgarea/message_area.h:
// - The location is the base path without extension, kept whole up to 255
//   bytes (a trailing ".sqd", ".sqi" or ".sql" of its last name is
//   dropped); a longer or empty one makes openBase and createBase fail
//   with 3. The files are found without regard to case; createBase makes
//   a new base with the lower-case extensions of squish_files.h and never
//   overwrites a data file that appeared meanwhile. A file that a base
//   lacks is made in the spelling of its data file ("NET.SQD": "NET.SQL").
// - Messages are addressed by their place in the index (1 = first); the
//   message number (and the handle of getPosition) is the unique number of
//   the index record there, and getSequenceNumber gives the place. A
//   deleted message stays current with its number until the next step.
// - The index is read a page at a time as records are asked for, a few
//   pages kept (squish_index.h), so that a command on one message of a
//   large base reads a few dozen records, not 12 bytes for every message.
//   What was read is read again only when the base header shows that
//   another program changed the base since our last look (at a lock,
//   seekFrom and findFirstTo); a change of an index hash alone shows after
//   reopening.
// - lockBase/unlockBase are the base lock (files::BaseLock): an
//   open-file-description lock on byte 0 of ".sqd", the byte other Squish
//   programs lock with POSIX record locks. Writing, deleting and rewriting
//   take it too; each writes what it changed at once (only the index
//   records it changed), so the last release has nothing left to write.
//   The first take re-reads the base header and finishes what a writer of
//   ours that was killed left half done (squish_base_mend.cpp).
// - The control information of a frame is handed out as kludge lines
//   ahead of the text (one line per kludge, at negative text positions).
//   What we write keeps the kludge lines at the head of its text (written
//   by writeLine or writeKludge alike) in the control information, where
//   the other Squish programs look for them; kludges after the first line
//   of text stay lines of the text. Texts are read and written whole,
//   whatever their size.
//   Text lines keep the byte 0x8D; a NUL ends the text.
// - The time of a new message keeps its seconds (the stamp halves them).
// - rewriteHeader writes the 238-byte message header only, merged onto the
//   header as the file holds it now; the frame header and its links stay
//   as others may have changed them.
// - checkFiles (news-area check) looks the files over against each other.
// - packBase (news-area pack) lays the frames anew beside the base and
//   copies them over it once decided (squish_pack.cpp). An open finds a
//   pack killed after its decision: for writing it finishes it, for
//   reading it refuses with kStatusPackLeft.
// - A damaged base never makes it read outside its buffers or loop: frame
//   offsets and lengths that lie outside the file read as an empty
//   message, the free chain is followed for at most
//   SquishBase::kMaxFreeFrames, and new frames go at the end of the data
//   file, never past it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "formats/squish/squish_base.h"
#include "formats/squish/squish_files.h"
#include "formats/squish/squish_new_message.h"
#include "formats/squish/squish_text_reader.h"
#include "msgarea/area_check.h"
#include "msgarea/area_maintain.h"
#include "msgarea/message_area.h"

namespace squish {

using msgarea::NetAddress;

class SquishArea final : public msgarea::MessageArea,
                         public msgarea::BaseCheck,
                         public msgarea::BaseMaintenance {
 public:
  SquishArea();
  ~SquishArea() override;

  void setLocation(std::string_view location) override;
  int16_t openBase() override;
  // Both files opened for reading only; the header and the index are read
  // under the base lock in its shared form (see loadIndex). Changes and
  // lockBase fail with kStatusLockFailed, setLastRead changes nothing.
  int16_t openBaseForReading() override;
  std::string statusText(int16_t status) override;
  int16_t closeBase() override;
  int16_t createBase(uint16_t maxMessages, uint16_t daysToKeep) override;
  bool baseExists() override;
  bool lockBase() override;
  bool unlockBase() override;

  void setDestAddress(const NetAddress& address) override { msg_.dest = address; }
  void setOrigAddress(const NetAddress& address) override { msg_.orig = address; }
  void setFromName(std::string_view name) override;
  void setToName(std::string_view name) override;
  void setSubject(std::string_view subject) override;
  void setReplyTo(int32_t number) override { msg_.replyTo = static_cast<uint32_t>(number); }
  void setFirstReply(int32_t number) override { msg_.replies[0] = static_cast<uint32_t>(number); }
  void setDateText(std::string_view date) override { newMessage_.setDateText(date); }
  void setTimeText(std::string_view time) override { newMessage_.setTimeText(time); }
  void setLocal(bool on) override { setAttr(kAttrLocal, on); }
  void setReceived(bool on) override { setAttr(kAttrRead, on); }
  void setPrivate(bool on) override { setAttr(kAttrPrivate, on); }
  void setCrash(bool on) override { setAttr(kAttrCrash, on); }
  void setKillSent(bool on) override { setAttr(kAttrKillSent, on); }
  void setSent(bool on) override { setAttr(kAttrSent, on); }
  void setFileAttached(bool on) override { setAttr(kAttrFileAttached, on); }
  void setReceiptRequest(bool on) override { setAttr(kAttrReceiptRequest, on); }
  void setAuditRequest(bool on) override { setAttr(kAttrAuditRequest, on); }
  void setIsReceipt(bool on) override { setAttr(kAttrIsReceipt, on); }
  void setFileRequest(bool on) override { setAttr(kAttrFileRequest, on); }
  void setExportPending(bool on) override { setAttr(kAttrScanned, !on); }

  void writeText(std::string_view text) override;
  void writeChar(uint8_t c) override;
  void writeLine(std::string_view text) override;
  int16_t writeMessage() override;

  uint8_t readChar() override;
  bool textEnded() override;
  std::string_view readLine(uint16_t maxLen) override;
  std::span<const std::string_view> readLines(uint16_t maxLen) override;
  std::string_view readTextRun() override;

  std::string getFromName() override;
  std::string getToName() override;
  std::string getSubject() override;
  std::string getDateText() override;
  std::string getTimeText() override;
  int32_t getReplyTo() override { return static_cast<int32_t>(msg_.replyTo); }
  int32_t getFirstReply() override { return static_cast<int32_t>(msg_.replies[0]); }
  int32_t getMsgNumber() override;
  void getOrigAddress(NetAddress& address) override { address = msg_.orig; }
  void getDestAddress(NetAddress& address) override { address = msg_.dest; }
  bool isLocal() override { return attr(kAttrLocal); }
  bool isCrash() override { return attr(kAttrCrash); }
  bool isKillSent() override { return attr(kAttrKillSent); }
  bool isSent() override { return attr(kAttrSent); }
  bool isFileAttached() override { return attr(kAttrFileAttached); }
  bool isReceiptRequest() override { return attr(kAttrReceiptRequest); }
  bool isAuditRequest() override { return attr(kAttrAuditRequest); }
  bool isReceipt() override { return attr(kAttrIsReceipt); }
  bool isFileRequest() override { return attr(kAttrFileRequest); }
  bool isReceived() override { return attr(kAttrRead); }
  bool isPrivate() override { return attr(kAttrPrivate); }
  bool isDeleted() override { return deleted_; }
  bool isExportPending() override { return !attr(kAttrScanned); }

  int32_t getPosition() override { return getMsgNumber(); }
  void setPosition(int32_t handle) override;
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
  void setAreaKind(uint8_t) override {}
  int16_t getBoardNumber() override { return 0; }
  void rewriteHeader() override;
  void deleteMessage() override;
  int32_t getMsgCount() override;
  int32_t getLastRead(int32_t user) override;
  void setLastRead(int32_t user, int32_t number) override;
  int32_t getSequenceNumber() override { return static_cast<int32_t>(pos_); }
  int32_t getTextPos() override;
  void setTextPos(int32_t pos) override;

  // The base header, the index and both chains against each other
  // (news-area check); reads only.
  void checkFiles(std::vector<std::string>* problems) override;
  // Why the base does not open, and the index, both chains and the base
  // header's counters rebuilt from the frames (squish_repair.cpp).
  void diagnoseFiles(std::vector<std::string>* problems) override;
  int16_t repairFiles(bool dryRun, std::vector<std::string>* mends) override;
  // Gives back the room of deleted messages (squish_pack.cpp).
  int16_t packBase(bool dryRun, msgarea::MaintenanceReport* report) override;

  // Status of the latest file step (0 or an I/O status).
  int16_t lastFileStatus() const { return base_.lastStatus(); }
  // Status of the latest deleteMessage or rewriteHeader.
  int16_t lastChangeStatus() const { return changeStatus_; }
  const std::string& basePath() const { return base_.path(); }

 private:
  bool attr(uint32_t bit) const { return (msg_.attr & bit) != 0; }
  void setAttr(uint32_t bit, bool on);
  int16_t openFiles(uint8_t mode);
  // Nothing current: no header, no text.
  void clearCurrent();
  void discardNewMessage() { newMessage_.discard(); }

  SquishBase base_;
  SquishTextReader reader_{&base_};
  SquishNewMessage newMessage_;

  // Place of the current message in the index (1 = first; 0 and places
  // past the last mean none).
  int64_t pos_ = 0;
  // The current message was deleted: its record is gone, pos_ now names
  // the one after it, and seekNext steps there.
  bool deleted_ = false;
  uint32_t deletedUid_ = 0;
  // The header of the current message, read or new: where it lies (when
  // curLoaded_), the fields as the caller sees them, and as they were read,
  // so that a rewrite knows what the caller changed.
  bool curLoaded_ = false;
  uint32_t curOffset_ = 0;
  MsgHeader msg_;
  MsgHeader msgAsRead_;

  std::string search1_, search2_;
  uint32_t hash1_ = 0, hash2_ = 0;
  int16_t changeStatus_ = 0;
};

}  // namespace squish
