// EzycomArea::checkFiles: the board's headers against its text file, and the
// shared recipient index and count table against the board, read straight
// from the files (not through the windows a walk uses).
#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "files/whole_file.h"
#include "formats/ezycom/ezycom_area.h"
#include "msgarea/file_check.h"
#include "support/coding.h"

namespace ezycom {

namespace {

constexpr std::size_t kBlockRecords = 256;

}  // namespace

void EzycomArea::checkFiles(std::vector<std::string>* problems) {
  msgarea::FileCheck check("Ezycom", problems);
  auto problem = [&check](const std::string& line) { check.problem(line); };
  const int64_t txtSize = base_.textFile().size();
  if (txtSize < 0) {
    problem("the text file cannot be looked at");
    return;
  }
  const int64_t records = check.wholeRecords(base_.headerFile(), "the header file", kHeaderSize);
  if (records < 0) return;

  // The texts the headers name, to find the bytes that none of them does.
  std::vector<std::pair<int64_t, int64_t>> texts;
  texts.reserve(static_cast<std::size_t>(records));
  MsgHeader h;
  const bool read = check.forEachBlock(
      base_.headerFile(), "the header file", records, kHeaderSize, kBlockRecords,
      [&](int64_t first, std::size_t count, const uint8_t* block) {
        for (std::size_t k = 0; k < count; ++k) {
          decodeMsgHeader(block + k * kHeaderSize, &h);
          if (h.textStart < 0 || h.textLength < 0 ||
              static_cast<int64_t>(h.textStart) + h.textLength > txtSize) {
            problem("message " + std::to_string(first + static_cast<int64_t>(k) + 1) +
                    ": its text (" + std::to_string(h.textLength) + " bytes at " +
                    std::to_string(h.textStart) + ") lies outside the text file (" +
                    std::to_string(txtSize) + " bytes)");
          } else {
            texts.emplace_back(h.textStart, static_cast<int64_t>(h.textStart) + h.textLength);
          }
        }
        return true;
      });
  if (!read) return;
  // A writer killed before its header, or two writers of another program
  // that wrote at once, leave text that no message owns.
  std::sort(texts.begin(), texts.end());
  int64_t covered = 0;
  int64_t reach = 0;
  for (const auto& [from, to] : texts) {
    covered += std::max<int64_t>(to - std::max(from, reach), 0);
    reach = std::max(reach, to);
  }
  // Not when a header names text outside the file: which bytes are whose
  // is then unknown.
  if (texts.size() == static_cast<std::size_t>(records) && covered < txtSize) {
    problem(std::to_string(txtSize - covered) + " bytes of the text file (" +
            std::to_string(txtSize) + " bytes) lie in no message's text");
  }

  std::string fast;
  if (files::readWholeFile(base_.basePath(kFastIndexName), &fast) == 0) {
    if (const std::size_t torn = fast.size() % kFastRecordSize; torn != 0) {
      problem("the recipient index ends in a torn record (" + std::to_string(torn) + " bytes)");
    }
    std::map<uint16_t, int> named;  // message number: records naming it
    for (std::size_t at = 0; at + kFastRecordSize <= fast.size(); at += kFastRecordSize) {
      const FastRecord r = decodeFastRecord(reinterpret_cast<const uint8_t*>(fast.data()) + at);
      if (r.board != base_.board()) continue;
      if (r.number == 0 || r.number > records) {
        problem("the recipient index names message " + std::to_string(r.number) +
                ", which the board does not hold");
      } else {
        ++named[r.number];
      }
    }
    // A reader of the index would find such a message twice.
    for (const auto& [number, times] : named) {
      if (times > 1) {
        problem("the recipient index names message " + std::to_string(number) + " " +
                std::to_string(times) + " times");
      }
    }
  }

  // Every message written adds one and deleting takes none off: a count
  // below the records has lost increments, one above them counts headers
  // that two writers stored over each other.
  uint8_t word[2] = {0, 0};
  std::size_t got = 0;
  if (files::readFileBlock(base_.basePath(kCountTableName), word, 2, countOffset(base_.board()),
                           &got) == 0) {
    const uint16_t count = support::decodeFixed16(word);
    if (count != records && records <= 0xFFFF) {
      problem("the count table counts " + std::to_string(count) +
              " messages, the header file holds " + std::to_string(records));
    }
  }
}

}  // namespace ezycom
