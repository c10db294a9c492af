// JamArea::checkFiles: the fixed header, the index, the message headers and
// the text file of a JAM base against each other, read straight from the
// files (not through the windows a walk uses).
#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "files/read_window.h"
#include "formats/jam/jam_area.h"

namespace jam {

namespace {

constexpr std::size_t kCheckWindow = 64 * 1024;

bool isJamSignature(const std::array<uint8_t, 4>& s) {
  return s[0] == 'J' && s[1] == 'A' && s[2] == 'M' && s[3] == 0;
}

}  // namespace

void JamArea::checkFiles(std::vector<std::string>* problems) {
  auto problem = [problems](std::string line) { problems->push_back("JAM: " + std::move(line)); };
  const int64_t hdrSize = base_.headerFile().size();
  const int64_t txtSize = base_.textFile().size();
  const int64_t idxSize = base_.indexFile().size();
  if (hdrSize < static_cast<int64_t>(kFixedHeaderSize)) {
    problem("the header file is shorter than its fixed header (" + std::to_string(hdrSize) +
            " bytes)");
    return;
  }
  std::array<uint8_t, kFixedHeaderSize> rawFixed{};
  std::size_t got = 0;
  if (!base_.headerFile().readAtRetry(0, rawFixed.data(), rawFixed.size(), &got) ||
      got != rawFixed.size()) {
    problem("the fixed header cannot be read");
    return;
  }
  const FixedHeader fixed = decodeFixedHeader(rawFixed.data());
  if (!isJamSignature(fixed.signature)) problem("the fixed header has no JAM signature");
  if (idxSize % static_cast<int64_t>(kIndexRecordSize) != 0) {
    problem("the index file is not a whole number of records (" + std::to_string(idxSize) +
            " bytes)");
  }

  // The active count against the walk is the general check's part.
  const int64_t records = idxSize / static_cast<int64_t>(kIndexRecordSize);
  std::vector<uint8_t> block(4096 * kIndexRecordSize);
  // Headers lie one after another in index order: a window of them is
  // read at a time, not one header per read.
  files::ReadWindow headers;
  headers.bytes.resize(kCheckWindow);
  for (int64_t first = 0; first < records; first += 4096) {
    const std::size_t want =
        static_cast<std::size_t>(std::min<int64_t>(records - first, 4096)) * kIndexRecordSize;
    if (!base_.indexFile().readAtRetry(first * static_cast<int64_t>(kIndexRecordSize), block.data(),
                                       want, &got) ||
        got != want) {
      problem("the index file cannot be read");
      return;
    }
    for (std::size_t k = 0; k * kIndexRecordSize < want; ++k) {
      const IndexRecord rec = decodeIndexRecord(block.data() + k * kIndexRecordSize);
      if (!rec.inUse()) continue;
      const int64_t number =
          static_cast<int64_t>(fixed.baseMsgNum) + first + static_cast<int64_t>(k);
      const std::string which = "message " + std::to_string(number) + ": ";
      if (rec.hdrOffset < static_cast<int64_t>(kFixedHeaderSize) ||
          rec.hdrOffset + static_cast<int64_t>(kMsgHeaderSize) > hdrSize) {
        problem(which + "its index record points outside the header file (offset " +
                std::to_string(rec.hdrOffset) + ")");
        continue;
      }
      if (!headers.covers(rec.hdrOffset, kMsgHeaderSize) &&
          (headers.load(base_.headerFile(), rec.hdrOffset) != platform::kStatusOk ||
           !headers.covers(rec.hdrOffset, kMsgHeaderSize))) {
        problem(which + "its header cannot be read");
        continue;
      }
      const MsgHeader h = decodeMsgHeader(headers.at(rec.hdrOffset));
      if (!isJamSignature(h.signature)) {
        problem(which + "no message header at offset " + std::to_string(rec.hdrOffset));
        continue;
      }
      if (h.msgNum != number) {
        problem(which + "its header says number " + std::to_string(h.msgNum));
      }
      if (rec.hdrOffset + static_cast<int64_t>(kMsgHeaderSize) + h.subfieldLen > hdrSize) {
        problem(which + "its subfields run past the end of the header file");
      }
      if (static_cast<int64_t>(h.textOffset) + h.textLen > txtSize) {
        problem(which + "its text (" + std::to_string(h.textLen) + " bytes at " +
                std::to_string(h.textOffset) + ") runs past the end of the text file");
      }
    }
  }
}

}  // namespace jam
