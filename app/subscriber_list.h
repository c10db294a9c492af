// The subscriber list: who receives the news.
//
// On disk, one scrambled text line per subscriber (name, byte 0xFF, address
// text), so the file stays a valid code page 866 text file without being
// plain readable. In memory, a table of kSubscriberRows rows, each an encoded
// line, an empty text (a free row) or kRemovedMark (removed during this run).
// Loops over subscribers start at row 0 and stop at the first empty row.
//
// The file is always replaced whole: a rewrite goes to a temporary file
// beside it, reaches the disk, and is renamed over the old one, so a crash
// leaves either the old list or the new one, never a part of either. A
// caller that must act between the two (send the confirmation of a change
// only once the list that holds it is whole on disk) takes the halves,
// writeAside and commitAside.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "files/temp_file.h"

namespace app {

inline constexpr int kSubscriberRows = 200;
inline constexpr char kEntrySeparator = '\xFF';
// A removed row until the next rewrite; it matches no address.
inline constexpr std::string_view kRemovedMark = "\xFF";

// Scrambles the entry with the key's start value and escapes CR, LF and
// Ctrl-Z as "~~~", "###" and "^^^".
std::string scrambleSubscriberLine(std::string_view entry, uint16_t key);
// The inverse of scrambleSubscriberLine where the escaping is unambiguous.
std::string decodeSubscriberLine(std::string_view line, uint16_t key);

// The encoded line of name + 0xFF + address text. The escaping cannot tell
// a run of escape characters next to an escaped byte from an escape, so a
// name whose line would decode to anything else gets blanks put in front of
// it until the line comes back exactly; a line that would begin with 0xFF
// (sorted behind the free rows and so out of every loop) is treated the
// same way. A 0xFF inside the name becomes a blank, since 0xFF separates the
// fields. The address is never changed. Returns "" only when no form fits
// 255 bytes.
std::string encodeSubscriberLine(std::string_view name, std::string_view addressText, uint16_t key);
// Name (blanks at both ends dropped, as the encoding may add some) and address text of an
// encoded row; false for an empty or removed row or one without 0xFF.
bool decodeSubscriberEntry(std::string_view line, uint16_t key, std::string* name,
                           std::string* addressText);

class SubscriberList {
 public:
  // kNotAFile: a FIFO or a device stands in the list's place (it is never
  // opened for a writer to come, nor replaced by a list).
  enum class ReadResult { kOk, kMissing, kUnreadable, kNotAFile };

  explicit SubscriberList(uint16_t key);

  // Empties the table, then reads the first kSubscriberRows lines into it;
  // further lines are kept aside, in order, for every rewrite.
  ReadResult read(std::string_view path);
  // The sorted table (entries, then free rows), then the lines beyond the
  // table, replacing the file atomically. False when the file could not be
  // written; the old file is then left as it was. The table in memory is
  // not changed (removed rows stay marked until the run ends).
  bool write(std::string_view path);
  // The first half of write: the whole new file, written to a temporary
  // file beside `path` and synced; the old file is still the list. False,
  // with nothing left behind, when it cannot be written.
  bool writeAside(std::string_view path);
  // The second half: the file written aside renamed over `path` (and the
  // directory synced). False when that fails; the file aside is removed
  // and the old list stays. REQUIRES: writeAside succeeded.
  bool commitAside(std::string_view path);
  // Removes the file written aside: the change it holds is not to be.
  void dropAside();

  // Row of the first entry whose address text equals `addressText` exactly,
  // -1 when none (the search stops at the first free row).
  int find(std::string_view addressText) const;
  // Stores the subscriber in the first free row, whose index goes to *at
  // when given; false when none is free.
  bool add(std::string_view name, std::string_view addressText, int* at = nullptr);
  void remove(int row);
  // Puts a row back as it was before an add or a remove.
  void restoreRow(int row, std::string line);

  const std::string& row(int index) const { return rows_[index]; }
  // Lines of the file beyond the table (a list filled by hand or another tool).
  const std::vector<std::string>& extraLines() const { return extra_; }
  bool full() const;
  uint16_t key() const { return key_; }

 private:
  uint16_t key_;
  std::vector<std::string> rows_;
  std::vector<std::string> extra_;
  files::TempFile aside_;  // the new file, between writeAside and commitAside
};

// A list longer than the table (filled by hand or by another tool): the
// console and the log say that the lines beyond it are kept on every
// rewrite, but nobody there is served.
void reportListFull(const SubscriberList& list);

}  // namespace app
