// HudsonArea::checkFiles: the five files of a Hudson base against each
// other, read straight from the files (not through the chunks and windows
// a walk uses). The counters and the indexes belong to the whole base, so
// every board is looked at, not only the area's own.
#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "files/whole_file.h"
#include "formats/hudson/hudson_area.h"
#include "msgarea/file_check.h"
#include "support/coding.h"
#include "support/strings.h"

namespace hudson {

namespace {

constexpr int64_t kChunkRecords = 256;

}  // namespace

void HudsonArea::checkFiles(std::vector<std::string>* problems) {
  msgarea::FileCheck check("Hudson", problems);
  auto problem = [&check](const std::string& line) { check.problem(line); };
  std::vector<uint8_t> rawInfo;
  if (!check.readRecords(base_.info(), kInfoName, 0, 1, kInfoSize, &rawInfo)) return;
  const MsgInfo info = decodeMsgInfo(rawInfo.data());

  // Whole records of each file; a torn one at the end is a problem of its
  // own (a writer that died half-way).
  struct Records {
    files::SharedFile* file;
    std::string_view name;
    std::size_t size;
    int64_t count = 0;
  };
  Records hdr{&base_.headers(), kHeaderName, kHeaderSize},
      idx{&base_.numbers(), kIdxName, kIdxSize}, toIdx{&base_.names(), kToIdxName, kToIdxSize},
      txt{&base_.texts(), kTextName, kBlockSize};
  for (Records* r : {&hdr, &idx, &toIdx, &txt}) {
    r->count = check.wholeRecords(*r->file, r->name, r->size);
    if (r->count < 0) return;
  }
  for (const Records* r : {&idx, &toIdx}) {
    if (r->count != hdr.count) {
      problem(std::string(r->name) + " holds " + std::to_string(r->count) + " records, " +
              std::string(kHeaderName) + " " + std::to_string(hdr.count));
    }
  }

  // The three records of each message side by side, as far as all three
  // files reach.
  const int64_t records = std::min({hdr.count, idx.count, toIdx.count});
  int64_t live = 0;
  std::array<int64_t, kBoardCount + 1> counts{};
  uint16_t highest = 0;
  int64_t highestRecord = 0;
  uint32_t lowestLive = 0x10000;
  std::vector<bool> numbered(0x10000);
  std::vector<uint8_t> hdrChunk(kChunkRecords * kHeaderSize), idxChunk(kChunkRecords * kIdxSize),
      toChunk(kChunkRecords * kToIdxSize);
  for (int64_t first = 0; first < records; first += kChunkRecords) {
    const auto n = static_cast<std::size_t>(std::min(records - first, kChunkRecords));
    for (auto [r, chunk] : {std::pair{&hdr, &hdrChunk}, {&idx, &idxChunk}, {&toIdx, &toChunk}}) {
      if (!check.readRecords(*r->file, r->name, first, n, r->size, chunk)) return;
    }
    for (std::size_t k = 0; k < n; ++k) {
      const int64_t record = first + static_cast<int64_t>(k);
      const MsgHeader h = decodeMsgHeader(hdrChunk.data() + k * kHeaderSize);
      const IdxRecord x = decodeIdxRecord(idxChunk.data() + k * kIdxSize);
      const std::string to = decodeToIdx(toChunk.data() + k * kToIdxSize);
      const std::string which =
          "record " + std::to_string(record) + " (message " + std::to_string(h.number) + "): ";
      const bool deleted = (h.msgAttr & kMsgDeleted) != 0;
      const bool boardValid = h.board >= 1 && h.board <= kBoardCount;

      if (h.number == 0 || h.number > kHighestNumber) {
        problem(which + "its number lies outside 1.." + std::to_string(kHighestNumber));
      } else if (numbered[h.number]) {
        problem(which + "its number is given twice");
      } else {
        numbered[h.number] = true;
      }
      if (h.number > highest) {
        highest = h.number;
        highestRecord = record;
      }
      if (!boardValid) {
        problem(which + "its board " + std::to_string(h.board) + " lies outside 1.." +
                std::to_string(kBoardCount));
      }
      if (x.board != h.board) {
        problem(which + std::string(kIdxName) + " puts it on board " + std::to_string(x.board) +
                ", its header on board " + std::to_string(h.board));
      }
      if (deleted != x.isDeleted()) {
        problem(which + (deleted ? "deleted in its header, not in " + std::string(kIdxName)
                                 : "deleted in " + std::string(kIdxName) + ", not in its header"));
      } else if (!deleted && x.number != h.number) {
        problem(which + std::string(kIdxName) + " gives it number " + std::to_string(x.number));
      }
      if (!nameRecordFits(h, to)) {
        problem(which + std::string(kToIdxName) + " names '" + to + "', its header '" +
                std::string(toIdxNameOf(h)) + "'");
      }
      if (h.blockCount > 0 && static_cast<int64_t>(h.startBlock) + h.blockCount > txt.count) {
        problem(which + "its text (blocks " + std::to_string(h.startBlock) + " to " +
                std::to_string(h.startBlock + h.blockCount - 1) + ") runs past the end of " +
                std::string(kTextName) + " (" + std::to_string(txt.count) + " blocks)");
      }
      if (!deleted) {
        ++live;
        if (boardValid) ++counts[h.board];
        lowestLive = std::min<uint32_t>(lowestLive, h.number);
      }
    }
  }

  // The counters against what the headers say.
  if (info.total != live) {
    problem(std::string(kInfoName) + " counts " + std::to_string(info.total) +
            " messages, the headers " + std::to_string(live));
  }
  for (int b = 1; b <= kBoardCount; ++b) {
    const uint16_t counted = info.boardCounts[static_cast<std::size_t>(b - 1)];
    if (counted != counts[static_cast<std::size_t>(b)]) {
      problem(std::string(kInfoName) + " counts " + std::to_string(counted) +
              " messages on board " + std::to_string(b) + ", the headers " +
              std::to_string(counts[static_cast<std::size_t>(b)]));
    }
  }
  // Packing may take away the messages with the highest numbers, so the
  // highest number may stand above every header; below one, the next
  // message written would take a number that is there.
  if (highest > info.highest) {
    problem("record " + std::to_string(highestRecord) + " (message " + std::to_string(highest) +
            "): its number is above the highest one of " + std::string(kInfoName) + " (" +
            std::to_string(info.highest) + ")");
  }
  if (lowestLive <= kHighestNumber && info.lowest > lowestLive) {
    problem("the lowest number of " + std::string(kInfoName) + " (" + std::to_string(info.lowest) +
            ") lies above message " + std::to_string(lowestLive));
  }

  // The export lists name header records still to be sent.
  for (std::string_view name : {kEchomailName, kNetmailName}) {
    std::string list;
    if (files::readWholeFile(base_.pathOf(name), &list) != platform::kStatusOk) continue;
    for (std::size_t at = 0; at + kExportSize <= list.size(); at += kExportSize) {
      const uint16_t record =
          support::decodeFixed16(reinterpret_cast<const uint8_t*>(list.data()) + at);
      if (record >= hdr.count) {
        problem(std::string(name) + " names record " + std::to_string(record) + ", past the " +
                std::to_string(hdr.count) + " of " + std::string(kHeaderName));
      }
    }
  }
}

}  // namespace hudson
