// JamArea::checkFiles: the fixed header, the index, the message headers and
// the text file of a JAM base against each other, read straight from the
// files (not through the windows a walk uses).
#include <array>
#include <string>
#include <vector>

#include "files/read_window.h"
#include "formats/jam/jam_area.h"
#include "msgarea/file_check.h"

namespace jam {

namespace {

constexpr std::size_t kCheckWindow = 64 * 1024;
constexpr std::size_t kIndexBlock = 4096;  // index records a read

// The fourth byte has to be zero as well, so the letters JAM alone do not pass.
bool isJamSignature(const std::array<uint8_t, 4>& s) {
  return s[0] == 'J' && s[1] == 'A' && s[2] == 'M' && s[3] == 0;
}

}  // namespace

void JamArea::checkFiles(std::vector<std::string>* problems) {
  msgarea::FileCheck check("JAM", problems);
  const int64_t hdrSize = base_.headerFile().size();
  const int64_t txtSize = base_.textFile().size();
  if (hdrSize < static_cast<int64_t>(kFixedHeaderSize)) {
    check.problem("the header file is shorter than its fixed header (" + std::to_string(hdrSize) +
                  " bytes)");
    return;
  }
  std::vector<uint8_t> rawFixed;
  if (!check.readRecords(base_.headerFile(), "the fixed header", 0, 1, kFixedHeaderSize,
                         &rawFixed)) {
    return;
  }
  const FixedHeader fixed = decodeFixedHeader(rawFixed.data());
  if (!isJamSignature(fixed.signature)) check.problem("the fixed header has no JAM signature");
  // The active count against the walk is the general check's part.
  const int64_t records = check.wholeRecords(base_.indexFile(), "the index file", kIndexRecordSize);

  // Headers lie one after another in index order: a window of them is
  // read at a time, not one header per read.
  files::ReadWindow headers;
  headers.bytes.resize(kCheckWindow);
  check.forEachBlock(
      base_.indexFile(), "the index file", records, kIndexRecordSize, kIndexBlock,
      [&](int64_t first, std::size_t count, const uint8_t* block) {
        for (std::size_t k = 0; k < count; ++k) {
          const IndexRecord rec = decodeIndexRecord(block + k * kIndexRecordSize);
          if (!rec.inUse()) continue;
          const int64_t number =
              static_cast<int64_t>(fixed.baseMsgNum) + first + static_cast<int64_t>(k);
          const std::string which = "message " + std::to_string(number) + ": ";
          if (rec.hdrOffset < static_cast<int64_t>(kFixedHeaderSize) ||
              rec.hdrOffset + static_cast<int64_t>(kMsgHeaderSize) > hdrSize) {
            check.problem(which + "its index record points outside the header file (offset " +
                          std::to_string(rec.hdrOffset) + ")");
            continue;
          }
          if (!headers.covers(rec.hdrOffset, kMsgHeaderSize) &&
              (headers.load(base_.headerFile(), rec.hdrOffset) != platform::kStatusOk ||
               !headers.covers(rec.hdrOffset, kMsgHeaderSize))) {
            check.problem(which + "its header cannot be read");
            continue;
          }
          const MsgHeader h = decodeMsgHeader(headers.at(rec.hdrOffset));
          if (!isJamSignature(h.signature)) {
            check.problem(which + "no message header at offset " + std::to_string(rec.hdrOffset));
            continue;
          }
          if (h.msgNum != number) {
            check.problem(which + "its header says number " + std::to_string(h.msgNum));
          }
          if (rec.hdrOffset + static_cast<int64_t>(kMsgHeaderSize) + h.subfieldLen > hdrSize) {
            check.problem(which + "its subfields run past the end of the header file");
          }
          if (static_cast<int64_t>(h.textOffset) + h.textLen > txtSize) {
            check.problem(which + "its text (" + std::to_string(h.textLen) + " bytes at " +
                          std::to_string(h.textOffset) + ") runs past the end of the text file");
          }
        }
        return true;
      });
}

}  // namespace jam
