#include "app/posting_progress.h"

#include <vector>

#include "app/station_files.h"
#include "files/shared_file.h"
#include "files/whole_file.h"
#include "support/crc32.h"

namespace app {

namespace {

constexpr std::string_view kHeader = "posting ";

// Filled from the right, so short values keep their zeros: 0x1A2B gives "00001a2b".
std::string hex8(uint32_t v) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out(8, '0');
  for (int i = 7; i >= 0; --i, v >>= 4) out[i] = kDigits[v & 0xF];
  return out;
}

}  // namespace

std::string PostingProgress::identity(std::string_view fileName, std::string_view bytes) {
  // Starts at all ones and is inverted at the end, so an empty file yields "posting 00000000 0
  // NAME".
  uint32_t crc = 0xFFFFFFFFu;
  for (char c : bytes) crc = support::crc32Update(static_cast<uint8_t>(c), crc);
  return std::string(kHeader) + hex8(~crc) + " " + std::to_string(bytes.size()) + " " +
         std::string(fileName);
}

void PostingProgress::dropIfGone(std::string_view newsDir) {
  std::vector<std::string> lines;
  if (!files::fileExists(path_) || !files::readTextLines(path_, &lines) || lines.empty()) return;
  // "posting CRC SIZE NAME": the name is everything after the third blank.
  std::size_t at = 0;
  // In "posting 1a2b3c4d 12 a b.txt" the blanks stand at 7, 16 and 19, which leaves "a b.txt" with
  // its own blank.
  for (int blanks = 0; blanks < 3 && at != std::string::npos; ++blanks) {
    at = lines[0].find(' ', at == 0 ? 0 : at + 1);
  }
  const bool named = at != std::string::npos && lines[0].rfind(kHeader, 0) == 0;
  if (!named || !files::fileExists(std::string(newsDir) + "\\" + lines[0].substr(at + 1))) {
    files::removeFile(path_);
  }
}

bool PostingProgress::begin(const std::string& identity) {
  done_.clear();
  out_.close();
  std::vector<std::string> lines;
  if (files::fileExists(path_) && files::readTextLines(path_, &lines) && !lines.empty() &&
      lines[0] == identity) {
    done_.insert(lines.begin() + 1, lines.end());
  } else if (files::replaceFileUnsynced(path_, identity + "\r\n", kTempSuffix) != 0) {
    return false;
  }
  return out_.openAppend(path_);
}

bool PostingProgress::record(const std::string& row) {
  // Noted in memory first, so a row listed twice is skipped in this run even when the write fails.
  done_.insert(row);
  return out_.writeLine(row) && out_.flush();
}

void PostingProgress::finish() {
  out_.close();
  done_.clear();
  files::removeFile(path_);
}

}  // namespace app
