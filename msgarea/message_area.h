// MessageArea: the one contract that every message-base format implements.
//
// One current message at a time; header fields are read and written one by
// one, text is read line by line (or byte by byte) and written byte by byte.
// Strings are code page 866 bytes of at most 255 bytes. Message numbers,
// positions and last-read values are signed 32-bit; status results are 0 for
// success or an error number (below 1000: platform and shared-file statuses;
// the formats add their own).
//
// The 92 virtual operations stand in this order in every implementation;
// formats replace only the defaults they need. Procedures report nothing:
// a failure inside them shows in later results (an empty field, a message
// that isDeleted reports as gone, a later status).
//
// Usage: open and close through the factory (formats/area_factory.h); call
// setAreaKind once after opening; walk with seekFrom/seekNext and msgFound;
// readHeader then rewindText before reading text; write with startMessage,
// the setters and writers, then writeMessage. A setter called while a read
// message is current changes that stored message: some formats write it at
// once (*.MSG, Ezycom), the others when rewriteHeader is called, so a
// caller that changes a stored message calls rewriteHeader afterwards.
//
// REQUIRES for every operation but setLocation, baseExists, createBase and
// openBase: an open area (openBase answered 0). After closeBase the object
// is only destroyed (closeArea does both); what other calls do then is not
// defined.
//
// A format that cannot hold a value keeps what fits: names and subjects are
// cut to its fields, attributes it has no bit for read back false, reply
// numbers it cannot store read back 0. What each format holds is stated in
// its header and in the table of the contract suite
// (area_contract_formats.cpp), which checks every format against this file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "support/line_batch.h"
#include "support/net_address.h"

namespace msgarea {

using support::NetAddress;

inline constexpr uint8_t kAreaLocal = 0;
inline constexpr uint8_t kAreaEcho = 1;
inline constexpr uint8_t kAreaNetmail = 2;

// Most lines one readLines call hands out.
inline constexpr std::size_t kMaxBatchLines = support::LineBatch::kMaxLines;

class MessageArea {
 public:
  MessageArea() = default;
  MessageArea(const MessageArea&) = delete;
  MessageArea& operator=(const MessageArea&) = delete;

  // 1. Closes a message file open for reading, discards an unfinished new
  // message and frees everything the object holds.
  virtual ~MessageArea() = default;

  // Remembers where the area lives (the AreaId after its letter). Called once.
  virtual void setLocation(std::string_view location) = 0;
  // Opens an existing area: 0, or the format's error status.
  virtual int16_t openBase() = 0;
  // Opens an existing area for reading only, as a user or script may that
  // owns none of its files (read permission is enough): every file is
  // opened for reading, nothing is created, finished or mended (a base
  // half made or broken answers the format's error status, and
  // BaseCheck::diagnoseFiles tells why), and a lock the format has for its
  // readers is taken in its shared form. Walks, searches, headers, texts
  // and last-read records read as after openBase; every change
  // (writeMessage, rewriteHeader, deleteMessage, setLastRead, lockBase)
  // fails and changes nothing. Default: openBase.
  virtual int16_t openBaseForReading();
  // Words for a status this area answered (openBase, writeMessage, a
  // format's change status): the format's own numbers in its words ("board
  // 201 is outside 1..200"), the platform's as files::statusText says them.
  virtual std::string statusText(int16_t status);
  virtual int16_t closeBase() = 0;
  // Creates an empty area; formats without such limits ignore both values.
  virtual int16_t createBase(uint16_t maxMessages, uint16_t daysToKeep) = 0;
  virtual bool baseExists() = 0;
  // The format's update lock (files::BaseLock): takes nest by counting,
  // the last unlockBase releases; a write of the area's own takes it too,
  // so a caller that holds it stores many messages under one take. False:
  // not taken (lockBase) or not held (unlockBase). Default: nothing
  // happens and the answer means nothing.
  virtual bool lockBase();
  virtual bool unlockBase();

  // Header setters of the current (new or read) message.
  virtual void setDestAddress(const NetAddress& address) = 0;
  virtual void setOrigAddress(const NetAddress& address) = 0;
  virtual void setFromName(std::string_view name) = 0;
  virtual void setToName(std::string_view name) = 0;
  virtual void setSubject(std::string_view subject) = 0;
  virtual void setCost(uint16_t cost);  // default: ignored
  virtual void setReplyTo(int32_t number) = 0;
  virtual void setFirstReply(int32_t number) = 0;
  // "MM-DD-YY": month, day, year from character pairs 1-2, 4-5, 7-8; the
  // separators are not examined.
  virtual void setDateText(std::string_view date) = 0;
  // "HH:MM" or "HH:MM:SS".
  virtual void setTimeText(std::string_view time) = 0;
  virtual void setLocal(bool on) = 0;
  virtual void setReceived(bool on) = 0;
  virtual void setPrivate(bool on) = 0;
  virtual void setCrash(bool on) = 0;
  virtual void setKillSent(bool on) = 0;
  virtual void setSent(bool on) = 0;
  virtual void setFileAttached(bool on) = 0;
  virtual void setReceiptRequest(bool on) = 0;
  virtual void setAuditRequest(bool on) = 0;
  virtual void setIsReceipt(bool on) = 0;
  virtual void setFileRequest(bool on) = 0;

  // Text of the new message, appended at the text position.
  virtual void writeText(std::string_view text) = 0;
  virtual void writeChar(uint8_t c) = 0;
  virtual void writeLine(std::string_view text) = 0;  // text, then CR (13)
  // A control line beginning with byte 1. Default: writeLine.
  virtual void writeKludge(std::string_view text);
  // Stores the message begun by startMessage; its number becomes current.
  virtual int16_t writeMessage() = 0;

  // Next text byte; 0 and the end-of-text state at the end. Formats that
  // keep control lines apart from the text (JAM subfields) hand them out
  // first, as lines of byte 1 and the kludge, each ended by CR.
  virtual uint8_t readChar() = 0;
  virtual bool textEnded() = 0;
  // Next line of at most maxLen bytes (255 at most): CR ends it; 0, LF and
  // 0x8D are dropped; a full line is cut after its last space (the rest of
  // the word starts the next line); the one leading space of a continuation
  // is dropped. At the end of the text: an empty line. Every format cuts
  // its lines with support::LineCutter, its differences (0x8D kept as a
  // letter, a narrower width) stated in its header. Default: built on
  // readChar, textEnded, getTextPos and setTextPos.
  //
  // The line points into memory of the area (its read window or a line
  // buffer): it stays valid until the next call of any operation on this
  // area, or the area's end. A caller that keeps it copies it.
  virtual std::string_view readLine(uint16_t maxLen);
  // Next line that is not a control line (byte 1 first); at the end of the
  // text this can still be a control line. Valid as readLine's.
  virtual std::string_view readBodyLine(uint16_t maxLen);
  // The lines that `while (!textEnded()) readLine(maxLen)` gives next,
  // several at once: as many as lie at hand (kMaxBatchLines at most), at
  // least one unless the text has ended, none then. The area is left as
  // after the last of them (textEnded, lastLineWrapped and the text
  // position tell of that one). For a reader of many lines without two
  // calls a line. The views stay valid until the next call of any
  // operation on this area. Default: built on readLine and textEnded.
  virtual std::span<const std::string_view> readLines(uint16_t maxLen);
  // The next bytes of the text exactly as readChar would give them one by
  // one (NULs and line ends included), as many as lie at hand: at least
  // one unless the text has ended, and empty then. For a reader that keeps
  // the text byte for byte (a copy) without a call per byte. Valid as
  // readLine's. Default: built on readChar and textEnded.
  virtual std::string_view readTextRun();
  // True after a line that ended because it was full or the text ran out.
  virtual bool lastLineWrapped() { return lastLineWrapped_; }

  virtual std::string getFromName() = 0;
  virtual std::string getToName() = 0;
  virtual std::string getSubject() = 0;
  virtual uint16_t getCost();             // default: 0
  virtual std::string getDateText() = 0;  // "MM-DD-YY"
  virtual std::string getTimeText() = 0;  // "HH:MM" (JAM, Squish: "HH:MM:SS")
  virtual int32_t getReplyTo() = 0;
  virtual int32_t getFirstReply() = 0;
  virtual int32_t getNextReply();             // default: 0
  virtual void setNextReply(int32_t number);  // default: ignored
  virtual int32_t getMsgNumber() = 0;
  virtual void getOrigAddress(NetAddress& address) = 0;
  virtual void getDestAddress(NetAddress& address) = 0;
  virtual bool isLocal() = 0;
  virtual bool isCrash() = 0;
  virtual bool isKillSent() = 0;
  virtual bool isSent() = 0;
  virtual bool isFileAttached() = 0;
  virtual bool isReceiptRequest() = 0;
  virtual bool isAuditRequest() = 0;
  virtual bool isReceipt() = 0;
  virtual bool isFileRequest() = 0;
  virtual bool isReceived() = 0;
  virtual bool isPrivate() = 0;
  virtual bool isDeleted() = 0;
  // Whether the current message waits for export, in the format's own way
  // (header bits, an export list, the board's flag); true in a format that
  // keeps no such state (every message may go).
  virtual bool isExportPending() = 0;
  // Whether the format keeps an export state at all: false where
  // isExportPending answers true of every message. Default: true.
  virtual bool keepsExportState();

  // A handle of the current message for setPosition (the number, except
  // where a format addresses messages by record position). setPosition with
  // a handle this area did not give makes no message current.
  virtual int32_t getPosition() = 0;
  virtual void setPosition(int32_t handle) = 0;
  // Loads the current message: header fields, addresses (with those of
  // control lines) and, where the format has them at hand, the text limits.
  virtual void readHeader() = 0;
  // Text position back to the start of the text; clears the end-of-text
  // state and lastLineWrapped.
  virtual void rewindText() = 0;
  // Begins a new message (empty header and text); discards an unfinished one.
  virtual void startMessage() = 0;
  // First existing message with a number >= n; msgFound tells. Past the
  // last message msgFound is false and no message is current.
  virtual void seekFrom(int32_t n) = 0;
  // The next (previous) existing message after (before) the current one;
  // msgFound false past either end. Both step from a message that was
  // deleted meanwhile as from any other.
  virtual void seekNext() = 0;
  virtual void seekPrev() = 0;
  virtual bool msgFound() = 0;
  // Unreceived messages to name1 or name2 (Latin case ignored), from the
  // first message on; the match becomes current; searchFound tells.
  virtual void findFirstTo(std::string_view name1, std::string_view name2) = 0;
  virtual void findNextTo() = 0;
  virtual bool searchFound() = 0;
  virtual int32_t getHighestNumber() = 0;  // 0 for an empty area
  // 2 netmail, 1 echomail, anything else local; given once after opening.
  virtual void setAreaKind(uint8_t kind) = 0;
  virtual int16_t getBoardNumber() = 0;
  // Writes changed header fields of the current message back.
  virtual void rewriteHeader() = 0;
  // Removes the current message. It stays current (isDeleted answers true,
  // seekNext and seekPrev step on from it); walks and searches after it do
  // not visit it, except in a format that walks by record and says so.
  virtual void deleteMessage() = 0;
  // Marks the current message as waiting for export or not: a new one as
  // writeMessage stores it, a stored one with the next rewriteHeader, in
  // the format's own way. A format without such state ignores it. Default:
  // ignored.
  virtual void setExportPending(bool on);
  virtual int32_t getMsgCount() = 0;
  // Last-read number stored for a user index (from 0); 0 when none.
  virtual int32_t getLastRead(int32_t user) = 0;
  virtual void setLastRead(int32_t user, int32_t number) = 0;
  virtual int32_t getSequenceNumber();  // default: getMsgNumber
  // The text position: where the next read of the current message starts,
  // growing as the text is read. Its unit is the format's own (*.MSG: the
  // offset in the message file; JAM: the offset in the base's text file);
  // negative positions lie in control lines that the format keeps ahead of
  // the text (JAM: -n is n bytes before their end). setTextPos takes only
  // what getTextPos gave for the same message; other values leave what the
  // next read gives undefined (never out of bounds).
  virtual int32_t getTextPos() = 0;
  virtual void setTextPos(int32_t pos) = 0;
  // Makes the last message current and returns its number (0: none).
  virtual int32_t seekLast();

 protected:
  bool lastLineWrapped_ = false;
  // The line the default readLine hands out; formats may hand theirs out
  // from here too. Its capacity stays, so lines cost no allocation.
  std::string line_;

 private:
  support::LineBatch batch_;  // the default readLines' copies
};

}  // namespace msgarea
