// JamNewMessage: the message being written, from startMessage until it is
// stored or dropped: its text (in memory up to kTextBufferSize, beyond that
// in a spill file beside the base), the control lines that become kludge
// subfields, the kind of area that types its header, and the bytes of the
// header record and index record that JamBase::storeMessage writes.
//
// It is apart from the base and the reader because none of it touches the
// base's files until the store, and none of it outlives the store.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "files/shared_file.h"
#include "files/spill_buffer.h"
#include "formats/jam/jam_files.h"
#include "msgarea/message_area.h"

namespace jam {

class JamNewMessage {
 public:
  // A text up to this size is written in one block; a longer one spills.
  // A spill costs a file made and removed in the base's directory (about
  // 0.2 ms on ext4), so the block holds the texts of
  // nearly every message: echomail runs from a few hundred bytes to a few
  // kilobytes, and 16 KiB is fixed memory all the same.
  static constexpr std::size_t kTextBufferSize = 16 * 1024;
  // Kludge subfields may use the subfield room only up to this size, so
  // that the names, the subject (twice in a file request) and the
  // addresses always fit after them.
  static constexpr std::size_t kKludgeBudget =
      kSubfieldLimit - 6 * kSubfieldHeaderSize - 2 * 65 - 2 * 100 - 2 * 24;

  // `status` is where a failed spill is reported (the area's latest file
  // status). REQUIRES: it outlives the message.
  explicit JamNewMessage(int16_t* status) : status_(status) {}
  JamNewMessage(const JamNewMessage&) = delete;
  JamNewMessage& operator=(const JamNewMessage&) = delete;

  // Spill files go into the directory of the base at `basePath`.
  void setLocation(const std::string& basePath) { text_.setLocation(basePath); }
  void setAreaKind(uint8_t kind) { areaKind_ = kind; }

  // A new message with no text (a spill file of the one before removed) and
  // no control lines.
  void start();
  // The text dropped (its spill file removed); the control lines stay
  // until the next start or store.
  void discard() {
    text_.clear();
    composing_ = false;
  }
  void forgetKludges() { sub_.clear(); }
  bool composing() const { return composing_; }

  // The text's bytes. *lineOpen follows the last byte that is not LF: false
  // after CR, true after any other. The full buffer goes to the spill file,
  // which lies beside the base, not in the current directory: under cron
  // that may be "/" or not writable, and the base's own directory is where
  // we can write anyway.
  void writeChar(uint8_t c, bool* lineOpen) {
    if (c == '\r') {
      *lineOpen = false;
    } else if (c != '\n') {
      *lineOpen = true;
    }
    if (text_.full()) *status_ = text_.spill();
    text_.push(static_cast<char>(c));
  }
  // writeChar for every byte, a run at a time: the buffer spills where it
  // is full.
  void writeText(std::string_view text, bool* lineOpen) {
    const std::size_t last = text.find_last_not_of('\n');
    if (last != std::string_view::npos) *lineOpen = text[last] != '\r';
    if (int16_t status = text_.append(text); status != platform::kStatusOk) *status_ = status;
  }
  // A control line as a kludge subfield, within kKludgeBudget; a MSGID or
  // REPLY sets its CRC in *hdr.
  void writeKludge(std::string_view text, MsgHeader* hdr);

  // Bytes written so far, and 0 or the status of a spill that failed.
  int64_t textSize() const { return text_.size(); }
  int16_t textStatus() const { return text_.status(); }
  bool spilled() const { return text_.spilled(); }
  // Native path of the spill file; "" when there is none.
  const std::string& spillPath() const { return text_.spillPath(); }

  // The fixed fields a stored message gets whatever the caller set: the
  // signature, the revision and the type of the area.
  void sealHeader(MsgHeader* hdr) const;
  // The subfields after the control lines: names, subject (and the files
  // of a file request) and addresses, and the recipient's CRC for the
  // index record.
  void makeSubfields(std::string_view to, std::string_view from, std::string_view subject,
                     bool fileRequest, const msgarea::NetAddress& dest,
                     const msgarea::NetAddress& orig);

  // Puts the text at `offset` of `file`: the buffer alone, or the spill
  // file followed by the rest of the buffer, copied through *scratch.
  int16_t writeTextTo(files::SharedFile& file, int64_t offset, std::vector<uint8_t>* scratch) {
    return text_.writeTo(file, offset, scratch);
  }
  // The header record: *hdr (its subfield length set here) and the
  // subfields. Valid until the next makeSubfields.
  std::string_view headerRecord(MsgHeader* hdr);
  IndexRecord indexRecord(int64_t hdrOffset) const;

 private:
  int16_t* status_;
  files::SpillBuffer text_{kTextBufferSize};
  bool composing_ = false;  // from start until stored or discarded
  std::string sub_;         // the kludge subfields
  uint8_t areaKind_ = msgarea::kAreaLocal;
  std::string subfields_;  // all of the stored message's subfields
  std::string record_;     // its header record: the fixed part, then the subfields
  uint32_t toCrc_ = kNoCrc;
};

}  // namespace jam
