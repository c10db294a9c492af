// The postings of the news file in progress: which subscribers already have
// theirs, so that a /NEWS run killed half-way through a file is followed by
// one that posts only what is missing.
//
// The record is the file UserList + ".posted" (app/station_files.h). Its
// first line names the news file: the CRC-32 of its bytes, its size and its
// name, so that another file of the same name starts afresh. Each further
// line is the subscriber-list row of one subscriber whose posting is
// stored. The record is made and its lines are appended without a sync,
// handed to the operating system: a killed process loses none of them; a
// power cut may cost a posting sent twice (the postings themselves are not
// synced either).
#pragma once

#include <set>
#include <string>
#include <string_view>

#include "files/text_file.h"

namespace app {

class PostingProgress {
 public:
  explicit PostingProgress(std::string path) : path_(std::move(path)) {}

  // The name of a news file and what identifies its contents.
  static std::string identity(std::string_view fileName, std::string_view bytes);

  // Removes a record whose news file is no longer in `newsDir` (the file
  // went after its postings, the record stayed behind a kill).
  void dropIfGone(std::string_view newsDir);
  // Takes up the record of this file, or starts a new one; false when the
  // record cannot be written.
  bool begin(const std::string& identity);
  bool done(const std::string& row) const { return done_.count(row) != 0; }
  // The posting to `row` is stored; false when that could not be noted.
  bool record(const std::string& row);
  // The file is through (posted, and deleted or moved): no record is left.
  void finish();

 private:
  std::string path_;
  std::set<std::string> done_;
  files::TextWriter out_;
};

}  // namespace app
