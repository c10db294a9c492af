// EzycomArea::checkFiles: the board's headers against its text file, and the
// shared recipient index and count table against the board, read straight
// from the files (not through the windows a walk uses).
#include <algorithm>
#include <string>
#include <vector>

#include "files/whole_file.h"
#include "formats/ezycom/ezycom_area.h"
#include "support/coding.h"

namespace ezycom {

namespace {

// Headers are read 256 at a time, so the check holds one block of 256 * 186 = 47616 bytes however
// long the board is.
constexpr int64_t kBlockRecords = 256;

}  // namespace

// Findings are appended, so lines already in `problems` stay. Only a failed size query or header
// read ends the check early; after any other finding it goes on to the next test. An index or
// count table that cannot be read adds no line.
void EzycomArea::checkFiles(std::vector<std::string>* problems) {
  auto problem = [problems](std::string line) {
    problems->push_back("Ezycom: " + std::move(line));
  };
  const int64_t hdrSize = hdrFile_.size();
  const int64_t txtSize = txtFile_.size();
  if (hdrSize < 0 || txtSize < 0) {
    problem("the board's files cannot be looked at");
    return;
  }
  // The division drops a partial record at the end: 400 bytes give 2 records and 28 torn bytes,
  // and the torn bytes are never decoded.
  const int64_t records = hdrSize / static_cast<int64_t>(kHeaderSize);
  if (const int64_t torn = hdrSize % static_cast<int64_t>(kHeaderSize); torn != 0) {
    problem("the header file ends in a torn record (" + std::to_string(torn) + " bytes)");
  }

  std::vector<uint8_t> block(kBlockRecords * kHeaderSize);
  MsgHeader h;
  for (int64_t first = 0; first < records; first += kBlockRecords) {
    // The last block is usually shorter: 300 records are read as 256 and then 44.
    const auto want =
        static_cast<std::size_t>(std::min(records - first, kBlockRecords)) * kHeaderSize;
    std::size_t got = 0;
    if (!hdrFile_.readAtRetry(first * static_cast<int64_t>(kHeaderSize), block.data(), want,
                              &got) ||
        got != want) {
      problem("the header file cannot be read");
      return;
    }
    for (std::size_t k = 0; k * kHeaderSize < want; ++k) {
      decodeMsgHeader(block.data() + k * kHeaderSize, &h);
      // The sum is made in 64 bits because two large 32-bit values would overflow. A text that
      // ends exactly at the end of the file passes.
      if (h.textStart < 0 || h.textLength < 0 ||
          static_cast<int64_t>(h.textStart) + h.textLength > txtSize) {
        problem("message " + std::to_string(first + static_cast<int64_t>(k) + 1) + ": its text (" +
                std::to_string(h.textLength) + " bytes at " + std::to_string(h.textStart) +
                ") lies outside the text file (" + std::to_string(txtSize) + " bytes)");
      }
    }
  }

  std::string fast;
  if (files::readWholeFile(basePath(kFastIndexName), &fast) == 0) {
    if (fast.size() % kFastRecordSize != 0) {
      problem("the recipient index is not a whole number of records (" +
              std::to_string(fast.size()) + " bytes)");
    }
    // The bound leaves out an incomplete record at the end, which would be decoded past the
    // buffer.
    for (std::size_t at = 0; at + kFastRecordSize <= fast.size(); at += kFastRecordSize) {
      const FastRecord r = decodeFastRecord(reinterpret_cast<const uint8_t*>(fast.data()) + at);
      // The index is shared, so records of other boards are skipped. Messages count from 1, which
      // makes 0 as wrong as a number past the last record.
      if (r.board == board_ && (r.number == 0 || r.number > records)) {
        problem("the recipient index names message " + std::to_string(r.number) +
                ", which the board does not hold");
      }
    }
  }

  // Every message written adds one and deleting takes none off: a count
  // below the records has lost increments.
  uint8_t word[2] = {0, 0};
  std::size_t got = 0;
  if (files::readFileBlock(basePath(kCountTableName), word, 2, countOffset(board_), &got) == 0) {
    const uint16_t count = support::decodeFixed16(word);
    // A 16-bit count cannot reach more than 65535 records, so a larger board is not compared.
    if (count < records && records <= 0xFFFF) {
      problem("the count table counts " + std::to_string(count) +
              " messages, the header file holds " + std::to_string(records));
    }
  }
}

}  // namespace ezycom
