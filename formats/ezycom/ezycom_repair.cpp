// EzycomArea: why a board does not open, and repair: what can be derived
// from the board's header file, mended under the board's lock.
//
// What repair mends, in this order (each step alone leaves a base that
// opens whole, so a kill between them leaves the rest for the next run):
//   1. a torn header record at the header file's end is cut off;
//   2. text bytes past the end of the last text any header names are cut
//      off (not when a header names a text outside the file: which bytes
//      are whose is then unknown);
//   3. the recipient index gets a whole-record end, loses the records of
//      the board that name no message of it or one already named, and
//      gains one for every
//      message that wants one and has none; written beside the old index
//      and renamed into place. Records of other boards stay as they are.
//   4. the board's count becomes its header file's record count, written
//      back at the lock's release.
// A header whose text lies outside the text file is reported and left.
//
// The recipient index is shared with every board, and other boards'
// writers do not take our lock: one that appends while the index is
// replaced loses its record (to be added by the next repair of its board).
// So the index is replaced only when something in it is wrong.
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "files/whole_file.h"
#include "formats/ezycom/ezycom_area.h"
#include "support/coding.h"

namespace ezycom {

namespace {

using platform::kStatusOk;

constexpr char kTempSuffix[] = ".ezy-repair";

// What a look at the board's files finds to mend.
struct RepairPlan {
  int64_t tornHeaderBytes = 0;
  int32_t records = 0;
  int64_t textSize = 0;
  int64_t textUsedEnd = 0;        // where the last text a header names ends
  bool textsKnown = true;         // no header names a text outside the file
  std::vector<std::string> left;  // damage that is not mended
  std::string fast;               // the recipient index as it is
  bool fastRead = false;
  std::string newFast;  // as it should be
  int64_t fastTorn = 0;
  int dropped = 0;
  int repeated = 0;
  int added = 0;
};

std::string plural(int64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

void EzycomArea::diagnoseFiles(std::vector<std::string>* problems) {
  auto problem = [problems](std::string line) {
    problems->push_back("Ezycom: " + std::move(line));
  };
  if (!base_.locationValid()) {
    problem(statusText(kStatusNoSuchBoard));
    return;
  }
  const int boardNumber = base_.board();
  if (base_.packLeft())
    problem("a pack was stopped after its decision: the next open for writing finishes it");
  // A reader makes nothing: what is missing stays missing.
  const std::string missing = base_.readOnly() ? " is missing" : " is missing and cannot be made";
  const std::string where = boardDirectoryName(boardNumber) + "/";
  if (!files::dirExists(base_.boardDirectory())) {
    problem("the board directory " + where + missing);
    return;
  }
  const struct {
    std::string name;
    bool update;
  } board[] = {
      {headerFileName(boardNumber), !base_.readOnly()},
      {textFileName(boardNumber), false},
  };
  for (const auto& f : board) {
    files::SharedFile file;
    file.bindFile(base_.boardPath(f.name));
    if (!file.openRetry(f.update ? platform::kModeReadWriteShared : platform::kModeReadShared)) {
      const int16_t status = failedStatus();
      problem(where + f.name +
              (status == platform::kStatusFileNotFound
                   ? missing
                   : std::string(" cannot be opened ") + (f.update ? "for update" : "for reading") +
                         " (" + statusText(status) + ")"));
    }
  }
}

int16_t EzycomArea::repairFiles(bool dryRun, std::vector<std::string>* mends) {
  auto line = [mends, dryRun](const std::string& what) {
    mends->push_back(std::string("Ezycom: ") + (dryRun ? "would " : "") + what);
  };
  if (!base_.locationValid()) return kStatusNoSuchBoard;
  const int board = base_.board();
  // The open below finishes it; a dry run cannot judge the half-copied files.
  if (base_.packLeft()) {
    line("finish a pack that was stopped after its decision");
    if (dryRun) return kStatusOk;
  }
  const std::string hdrName = boardDirectoryName(board) + "/" + headerFileName(board);
  const std::string txtName = boardDirectoryName(board) + "/" + textFileName(board);

  // Looked at under the lock when mending, so that no writer of the board
  // changes what was seen before it is mended.
  if (!dryRun) {
    if (int16_t s = openBase(); s != kStatusOk) return s;
    base_.setRepairing(true);
    const int16_t s = takeBase();
    base_.setRepairing(false);
    if (s != kStatusOk) {
      closeBase();
      return s;
    }
  }

  RepairPlan plan;
  std::string headers;
  if (int16_t s = files::readWholeFile(base_.boardPath(headerFileName(board)), &headers);
      s != kStatusOk) {
    if (!dryRun) closeBase();
    return s;
  }
  plan.tornHeaderBytes = static_cast<int64_t>(headers.size() % kHeaderSize);
  plan.records = static_cast<int32_t>(headers.size() / kHeaderSize);
  plan.textSize = std::max<int64_t>(files::fileSizeByName(base_.boardPath(textFileName(board))), 0);
  std::vector<MsgHeader> hdrs(static_cast<std::size_t>(plan.records));
  for (int32_t i = 0; i < plan.records; ++i) {
    MsgHeader& h = hdrs[static_cast<std::size_t>(i)];
    decodeMsgHeader(reinterpret_cast<const uint8_t*>(headers.data()) + i * kHeaderSize, &h);
    const int64_t end = static_cast<int64_t>(h.textStart) + h.textLength;
    if (h.textStart < 0 || h.textLength < 0 || end > plan.textSize) {
      plan.textsKnown = false;
      plan.left.push_back("Ezycom: message " + std::to_string(i + 1) + ": its text (" +
                          std::to_string(h.textLength) + " bytes at " +
                          std::to_string(h.textStart) + ") lies outside " + txtName +
                          "; left as it is");
    } else {
      plan.textUsedEnd = std::max(plan.textUsedEnd, end);
    }
  }

  // A missing index is an empty one, to be made.
  const int16_t fastStatus = files::readWholeFile(base_.basePath(kFastIndexName), &plan.fast);
  plan.fastRead = fastStatus == kStatusOk || fastStatus == platform::kStatusFileNotFound;
  if (!plan.fastRead || fastStatus != kStatusOk) plan.fast.clear();
  if (plan.fastRead) {
    plan.fastTorn = static_cast<int64_t>(plan.fast.size() % kFastRecordSize);
    std::set<uint16_t> named;
    const auto* bytes = reinterpret_cast<const uint8_t*>(plan.fast.data());
    for (std::size_t at = 0; at + kFastRecordSize <= plan.fast.size(); at += kFastRecordSize) {
      const FastRecord r = decodeFastRecord(bytes + at);
      if (r.board == board && (r.number == 0 || r.number > plan.records)) {
        ++plan.dropped;
        continue;
      }
      // A second record of a number makes a reader find the message twice.
      if (r.board == board && !named.insert(r.number).second) {
        ++plan.repeated;
        continue;
      }
      plan.newFast.append(plan.fast, at, kFastRecordSize);
    }
    // Numbers above 65535 cannot be named by a record.
    const int32_t nameable = std::min<int32_t>(plan.records, 0xFFFF);
    for (int32_t n = 1; n <= nameable; ++n) {
      const MsgHeader& h = hdrs[static_cast<std::size_t>(n - 1)];
      if (!wantsFastRecord(h) || named.count(static_cast<uint16_t>(n))) continue;
      uint8_t rec[kFastRecordSize];
      encodeFastRecord(
          {ezycomNameCrc(h.to), static_cast<uint16_t>(board), static_cast<uint16_t>(n)}, rec);
      plan.newFast.append(reinterpret_cast<const char*>(rec), sizeof rec);
      ++plan.added;
    }
  }

  uint16_t count = 0;
  if (dryRun) {
    uint8_t word[2] = {0, 0};
    std::size_t got = 0;
    files::readFileBlock(base_.basePath(kCountTableName), word, 2, countOffset(board), &got);
    count = support::decodeFixed16(word);
  } else {
    count = base_.lockedCount();
  }

  int16_t status = kStatusOk;
  auto failed = [&status](bool ok) {
    if (!ok && status == kStatusOk) status = failedStatus();
    return ok;
  };
  if (plan.tornHeaderBytes != 0) {
    line("cut a torn record of " + plural(plan.tornHeaderBytes, "byte", "bytes") + " off " +
         hdrName);
    if (!dryRun) {
      failed(base_.headerFile().truncate(static_cast<int64_t>(plan.records) *
                                         static_cast<int64_t>(kHeaderSize)));
    }
  }
  if (plan.textsKnown && plan.textSize > plan.textUsedEnd && status == kStatusOk) {
    line("cut " + plural(plan.textSize - plan.textUsedEnd, "byte", "bytes") +
         " that no header names off " + txtName);
    if (!dryRun) failed(base_.textOut().truncate(plan.textUsedEnd));
  }
  if (plan.fastRead &&
      (plan.fastTorn != 0 || plan.dropped != 0 || plan.repeated != 0 || plan.added != 0) &&
      status == kStatusOk) {
    std::string what;
    if (plan.fastTorn != 0) what = "cut a torn record of " + plural(plan.fastTorn, "byte", "bytes");
    if (plan.dropped != 0) {
      what += (what.empty() ? "" : ", ") + std::string("drop ") +
              plural(plan.dropped, "record", "records") + " naming no message of board " +
              std::to_string(board);
    }
    if (plan.repeated != 0) {
      what += (what.empty() ? "" : ", ") + std::string("drop ") +
              plural(plan.repeated, "record", "records") + " naming a message a second time";
    }
    if (plan.added != 0) {
      what += (what.empty() ? "" : ", ") + std::string("add ") +
              plural(plan.added, "record", "records") + " of messages it did not name";
    }
    line("rebuild " + std::string(kFastIndexName) + ": " + what);
    if (!dryRun) {
      const int16_t s =
          files::replaceFileAtomically(base_.basePath(kFastIndexName), plan.newFast, kTempSuffix);
      if (s != kStatusOk && status == kStatusOk) status = s;
    }
  }
  // A count that has wrapped past 16 bits cannot be told from its records.
  if (plan.records <= 0xFFFF && count != plan.records && status == kStatusOk) {
    line("set the count of board " + std::to_string(board) + " in " + std::string(kCountTableName) +
         " from " + std::to_string(count) + " to " + std::to_string(plan.records));
    if (!dryRun) {
      base_.setLockedCount(static_cast<uint16_t>(plan.records));
    }
  }
  mends->insert(mends->end(), plan.left.begin(), plan.left.end());
  if (!dryRun) {
    const int16_t released = base_.unlock();
    if (released != kStatusOk && status == kStatusOk) status = released;
    closeBase();
  }
  return status;
}

}  // namespace ezycom
