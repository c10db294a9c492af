// A MessageArea that does nothing: every operation answers an empty value.
// Test fakes derive from it and give the few operations they care about.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "msgarea/message_area.h"

namespace testutil {

// Gives each operation a fixed answer of 0, false or an empty string, and drops whatever the
// setters and writers are handed. Nothing is stored, so a value set is not seen by the matching
// getter, and the order of calls doesn't matter. A fake that needs a value to come back must
// override both sides and hold the state itself.
class NullArea : public msgarea::MessageArea {
 public:
  using NetAddress = msgarea::NetAddress;

  void setLocation(std::string_view) override {}
  int16_t openBase() override { return 0; }
  int16_t closeBase() override { return 0; }
  int16_t createBase(uint16_t, uint16_t) override { return 0; }
  // Stays false even after createBase or openBase has returned 0.
  bool baseExists() override { return false; }
  void setDestAddress(const NetAddress&) override {}
  void setOrigAddress(const NetAddress&) override {}
  void setFromName(std::string_view) override {}
  void setToName(std::string_view) override {}
  void setSubject(std::string_view) override {}
  void setReplyTo(int32_t) override {}
  void setFirstReply(int32_t) override {}
  void setDateText(std::string_view) override {}
  void setTimeText(std::string_view) override {}
  void setLocal(bool) override {}
  void setReceived(bool) override {}
  void setPrivate(bool) override {}
  void setCrash(bool) override {}
  void setKillSent(bool) override {}
  void setSent(bool) override {}
  void setFileAttached(bool) override {}
  void setReceiptRequest(bool) override {}
  void setAuditRequest(bool) override {}
  void setIsReceipt(bool) override {}
  void setFileRequest(bool) override {}
  void writeText(std::string_view) override {}
  void writeChar(uint8_t) override {}
  void writeLine(std::string_view) override {}
  // Returns 0 though the text and header fields given before it were dropped.
  int16_t writeMessage() override { return 0; }
  uint8_t readChar() override { return 0; }
  // Never turns true, however often readChar is called. A fake whose user reads until the text
  // ends must override this, or that loop won't finish.
  bool textEnded() override { return false; }
  std::string getFromName() override { return {}; }
  std::string getToName() override { return {}; }
  std::string getSubject() override { return {}; }
  std::string getDateText() override { return {}; }
  std::string getTimeText() override { return {}; }
  int32_t getReplyTo() override { return 0; }
  int32_t getFirstReply() override { return 0; }
  int32_t getMsgNumber() override { return 0; }
  // The caller's address is left untouched, not cleared, so it still holds what it had before the
  // call.
  void getOrigAddress(NetAddress&) override {}
  void getDestAddress(NetAddress&) override {}
  bool isLocal() override { return false; }
  bool isCrash() override { return false; }
  bool isKillSent() override { return false; }
  bool isSent() override { return false; }
  bool isFileAttached() override { return false; }
  bool isReceiptRequest() override { return false; }
  bool isAuditRequest() override { return false; }
  bool isReceipt() override { return false; }
  bool isFileRequest() override { return false; }
  bool isReceived() override { return false; }
  bool isPrivate() override { return false; }
  bool isDeleted() override { return false; }
  bool isExportPending() override { return false; }
  // Remains 0 after setPosition or any of the seek calls.
  int32_t getPosition() override { return 0; }
  void setPosition(int32_t) override {}
  void readHeader() override {}
  void rewindText() override {}
  void startMessage() override {}
  void seekFrom(int32_t) override {}
  void seekNext() override {}
  void seekPrev() override {}
  // A loop that seeks and goes on while a message is found ends at once, so the area looks empty.
  // This agrees with the count and highest number of 0.
  bool msgFound() override { return false; }
  void findFirstTo(std::string_view, std::string_view) override {}
  void findNextTo() override {}
  // The same holds for searches by name: findFirstTo and findNextTo lead to no hit.
  bool searchFound() override { return false; }
  int32_t getHighestNumber() override { return 0; }
  void setAreaKind(uint8_t) override {}
  int16_t getBoardNumber() override { return 0; }
  void rewriteHeader() override {}
  void deleteMessage() override {}
  int32_t getMsgCount() override { return 0; }
  // Gives 0 for any argument, also after setLastRead.
  int32_t getLastRead(int32_t) override { return 0; }
  void setLastRead(int32_t, int32_t) override {}
  int32_t getTextPos() override { return 0; }
  void setTextPos(int32_t) override {}
};

}  // namespace testutil
