// A MessageArea that only records the calls that change a message, one text
// per call ("writeLine <text>", "setLocal true", ...), for tests of code
// that writes through the interface. Reads answer empty values.
#pragma once

#include <string>
#include <vector>

#include "support/net_address.h"
#include "tests/testing/null_area.h"

namespace robottest {

using msgarea::NetAddress;

// Turns each overridden call into one text of the method name, a blank and the arguments, and
// appends it to a single list through record(). Setters, text writes, moves and searches share
// that list, so a test can compare the whole sequence, order included. No override keeps its
// argument anywhere else or moves a position, so a recorded call has no effect on later ones.
// Methods not overridden here behave as NullArea defines them and leave no entry.
class RecordingArea : public testutil::NullArea {
 public:
  // Oldest call first. Nothing in the class empties it, so a test that checks a second phase on
  // the same object has to clear it itself.
  std::vector<std::string> calls;
  // What writeMessage() returns. Set it before the code under test runs to play a write with
  // another result; it stays in force for every later write.
  int16_t writeStatus = 0;

  // The view is copied into a std::string, so the entry stays valid after the caller's buffer is
  // gone. An empty argument still leaves the blank after the name: "setLocation ".
  void setLocation(std::string_view location) override {
    record("setLocation " + std::string(location));
  }
  // The entry holds the address as formatNetAddress() prints it, so expected texts must follow
  // that format.
  void setDestAddress(const NetAddress& address) override {
    record("setDestAddress " + support::formatNetAddress(address));
  }
  void setOrigAddress(const NetAddress& address) override {
    record("setOrigAddress " + support::formatNetAddress(address));
  }
  void setFromName(std::string_view name) override { record("setFromName " + std::string(name)); }
  void setToName(std::string_view name) override { record("setToName " + std::string(name)); }
  void setSubject(std::string_view subject) override {
    record("setSubject " + std::string(subject));
  }
  void setReplyTo(int32_t number) override { record("setReplyTo " + std::to_string(number)); }
  void setFirstReply(int32_t number) override { record("setFirstReply " + std::to_string(number)); }
  void setDateText(std::string_view date) override { record("setDateText " + std::string(date)); }
  void setTimeText(std::string_view time) override { record("setTimeText " + std::string(time)); }
  // Flags are spelled out because std::to_string(true) would give "1".
  void setLocal(bool on) override { record("setLocal " + std::string(on ? "true" : "false")); }
  void setReceived(bool on) override {
    record("setReceived " + std::string(on ? "true" : "false"));
  }
  void setPrivate(bool on) override { record("setPrivate " + std::string(on ? "true" : "false")); }
  void setCrash(bool on) override { record("setCrash " + std::string(on ? "true" : "false")); }
  void setKillSent(bool on) override {
    record("setKillSent " + std::string(on ? "true" : "false"));
  }
  void setSent(bool on) override { record("setSent " + std::string(on ? "true" : "false")); }
  void setFileAttached(bool on) override {
    record("setFileAttached " + std::string(on ? "true" : "false"));
  }
  void setReceiptRequest(bool on) override {
    record("setReceiptRequest " + std::string(on ? "true" : "false"));
  }
  void setAuditRequest(bool on) override {
    record("setAuditRequest " + std::string(on ? "true" : "false"));
  }
  void setIsReceipt(bool on) override {
    record("setIsReceipt " + std::string(on ? "true" : "false"));
  }
  void setFileRequest(bool on) override {
    record("setFileRequest " + std::string(on ? "true" : "false"));
  }
  void writeText(std::string_view text) override { record("writeText " + std::string(text)); }
  // The byte is recorded as a decimal number, not as a character: writeChar('A') gives "writeChar
  // 65". Control bytes thus stay readable in a failed comparison.
  void writeChar(uint8_t c) override { record("writeChar " + std::to_string(c)); }
  void writeLine(std::string_view text) override { record("writeLine " + std::string(text)); }
  void writeKludge(std::string_view text) override { record("writeKludge " + std::string(text)); }
  // The call is recorded before the status is returned, so a write that reports a failure is in
  // the list as well.
  int16_t writeMessage() override {
    record("writeMessage");
    return writeStatus;
  }
  void setPosition(int32_t handle) override { record("setPosition " + std::to_string(handle)); }
  void readHeader() override { record("readHeader"); }
  void rewindText() override { record("rewindText"); }
  void startMessage() override { record("startMessage"); }
  void seekFrom(int32_t n) override { record("seekFrom " + std::to_string(n)); }
  void seekNext() override { record("seekNext"); }
  void seekPrev() override { record("seekPrev"); }
  // Both names go into one entry with a blank between them: "Ivan Petrov" and "Sysop" give
  // "findFirstTo Ivan Petrov Sysop".
  void findFirstTo(std::string_view name1, std::string_view name2) override {
    record("findFirstTo " + std::string(name1) + " " + std::string(name2));
  }
  void findNextTo() override { record("findNextTo"); }
  void setAreaKind(uint8_t kind) override { record("setAreaKind " + std::to_string(kind)); }
  void rewriteHeader() override { record("rewriteHeader"); }
  void deleteMessage() override { record("deleteMessage"); }
  // The user comes first, then the number: setLastRead(0, 12) gives "setLastRead 0 12".
  void setLastRead(int32_t user, int32_t number) override {
    record("setLastRead " + std::to_string(user) + " " + std::to_string(number));
  }
  void setTextPos(int32_t pos) override { record("setTextPos " + std::to_string(pos)); }

 private:
  // The only place that adds to calls. The text is taken by value and moved in, so the string
  // built by the caller is not copied again.
  void record(std::string call) { calls.push_back(std::move(call)); }
};

}  // namespace robottest
