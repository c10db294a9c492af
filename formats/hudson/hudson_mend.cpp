// HudsonBase: what the next writer mends, right after taking the base
// lock, of a writer of ours that was killed half-way (see the order in
// hudson_base_store.cpp). Only the ends of the files are looked at, so the
// mend costs a few small reads per lock:
// - records torn at a file's end are cut off;
// - a header (with its name record and export entry) ahead of the number
//   index belongs to a message that was never stored: it is cut off, the
//   later files first, so that a kill during the mend leaves a shape that
//   opens and is mended again;
// - a last header numbered above the counters' highest number is a
//   message stored whole whose counters were not written: it is counted,
//   so that the next number goes past it.
// What lies in the middle of the base (a delete whose counters were not
// written) is left to news-area repair.
#include <array>

#include "formats/hudson/hudson_base.h"
#include "support/coding.h"

namespace hudson {

namespace {

using platform::kStatusDiskError;
using platform::kStatusOk;

int64_t whole(int64_t bytes, std::size_t record) {
  return bytes / static_cast<int64_t>(record) * static_cast<int64_t>(record);
}

// Cuts `file` to `size` bytes when it is longer.
int16_t cutTo(files::SharedFile& file, int64_t bytes, int64_t size) {
  if (bytes <= size) return kStatusOk;
  return file.truncate(size) ? kStatusOk : files::lastIoErrorOr(kStatusDiskError);
}

}  // namespace

// Entries at the ends of the export lists that name header records past
// `records` (or are torn) were written for the message being cut off.
int16_t HudsonBase::cutExportTails(int64_t records) {
  for (std::string_view name : {kEchomailName, kNetmailName}) {
    if (!files::fileExists(pathOf(name))) continue;
    files::SharedFile list;
    list.bindFile(pathOf(name));
    if (!list.openRetry(platform::kModeReadWriteShared)) {
      return files::lastIoErrorOr(kStatusDiskError);
    }
    const int64_t bytes = list.size();
    if (bytes < 0) return kStatusDiskError;
    int64_t keep = whole(bytes, kExportSize);
    std::array<uint8_t, kExportSize> raw{};
    std::size_t got = 0;
    while (
        keep > 0 &&
        list.readAtRetry(keep - static_cast<int64_t>(kExportSize), raw.data(), raw.size(), &got) &&
        got == raw.size() && support::decodeFixed16(raw.data()) >= records) {
      keep -= static_cast<int64_t>(kExportSize);
    }
    if (int16_t status = cutTo(list, bytes, keep); status != kStatusOk) return status;
  }
  return kStatusOk;
}

int16_t HudsonBase::mendKilledWriter() {
  const int64_t idxBytes = idx_.size();
  const int64_t toBytes = toIdx_.size();
  const int64_t hdrBytes = hdr_.size();
  const int64_t txtBytes = txt_.size();
  if (idxBytes < 0 || toBytes < 0 || hdrBytes < 0 || txtBytes < 0) return kStatusDiskError;
  const int64_t records = idxBytes / static_cast<int64_t>(kIdxSize);
  const int64_t names = toBytes / static_cast<int64_t>(kToIdxSize);
  const int64_t headers = hdrBytes / static_cast<int64_t>(kHeaderSize);
  // Any other shape is not one a writer of ours leaves: it is left for
  // check and repair, and the store refuses it.
  const bool killedShape = records <= names && names <= headers && headers <= records + 1;
  if (!killedShape) return kStatusOk;

  const int64_t hdrKeep = records * static_cast<int64_t>(kHeaderSize);
  const int64_t toKeep = records * static_cast<int64_t>(kToIdxSize);
  int16_t status = kStatusOk;
  if (hdrBytes > hdrKeep) status = cutExportTails(records);
  if (status == kStatusOk) status = cutTo(toIdx_, toBytes, toKeep);
  if (status == kStatusOk) status = cutTo(hdr_, hdrBytes, hdrKeep);
  if (status == kStatusOk) status = cutTo(idx_, idxBytes, whole(idxBytes, kIdxSize));
  if (status == kStatusOk) status = cutTo(txt_, txtBytes, whole(txtBytes, kBlockSize));
  if (status != kStatusOk) return status;
  if (hdrBytes != hdrKeep || toBytes != toKeep) {
    filesChanged(/*textsMoved=*/false);
  }

  if (records == 0) return kStatusOk;
  std::array<uint8_t, kHeaderSize> raw{};
  std::size_t got = 0;
  if (!hdr_.readAtRetry(hdrKeep - static_cast<int64_t>(kHeaderSize), raw.data(), raw.size(),
                        &got) ||
      got != raw.size()) {
    return files::lastIoErrorOr(kStatusDiskError);
  }
  const MsgHeader last = decodeMsgHeader(raw.data());
  if (last.number <= counters_.highest || last.number > kHighestNumber) return kStatusOk;
  counters_.highest = last.number;
  if (!(last.msgAttr & kMsgDeleted)) {
    ++counters_.total;
    if (last.board >= 1 && last.board <= kBoardCount) ++counters_.countOf(last.board);
  }
  countersDirty_ = true;
  return kStatusOk;
}

}  // namespace hudson
