// Keeping a base in shape (news-area undelete, link, renumber, pack,
// purge): what is the same for every format here, and the format's own
// work behind BaseMaintenance, which a format's area class offers by
// deriving from it too (as it offers BaseCheck).
//
// Every change runs under the format's base lock, so that a tosser or an
// editor of the same node waits for us, or we for it. Where a job must
// rewrite files, the new ones are written beside the old and renamed into
// place, or, where a format has no one file to rename (*.MSG), the job
// writes down what it will do first and any later run of it finishes what
// a killed one began.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "msgarea/message_area.h"

namespace msgarea {

// The format does not do this job (its BaseMaintenance leaves it out).
inline constexpr int16_t kStatusNotOffered = 1;
// undelete: no deleted message of that number whose header is still there.
inline constexpr int16_t kStatusNoDeletedMessage = 2;
// link: the last release of the base lock failed (the format's counters
// of the changes may not be written).
inline constexpr int16_t kStatusUnlockFailed = 3;

// What a renumber or a pack did (or, in a dry run, would do).
struct MaintenanceReport {
  struct Move {
    int32_t from = 0, to = 0;
  };
  std::vector<Move> moved;       // numbers that change, in ascending order
  std::vector<int32_t> removed;  // deleted messages whose room is given back
  int64_t bytesFreed = 0;        // what the base's files shrink by
  int64_t linksChanged = 0;      // reply links that followed or were cleared
  int64_t lastReadChanged = 0;   // last-read records that followed
  bool resumed = false;          // a run killed before finished first
  // Set by the caller when it shows progress: hears, every thousand, how
  // many of the base's messages the job has gone through, and of how many.
  std::function<void(int64_t done, int64_t total)> progress;
  void step(int64_t done, int64_t total) const {
    if (progress && done % 1000 == 0) progress(done, total);
  }
};

class BaseMaintenance {
 public:
  virtual ~BaseMaintenance() = default;
  // Brings deleted message `number` back where the format keeps its header
  // in place: it is live, counted and indexed again, as before its delete.
  // 0, kStatusNoDeletedMessage, or the status of the step that failed.
  // REQUIRES: the area is open for writing. Default: kStatusNotOffered.
  virtual int16_t undeleteMessage(int32_t number) {
    (void)number;
    return kStatusNotOffered;
  }
  // Numbers the messages from the format's least number on without gaps;
  // last-read records and reply links follow their messages. With `dryRun`
  // only fills the report. 0 or the status of the step that failed.
  // REQUIRES: the location is set, the area is not open. Default:
  // kStatusNotOffered.
  virtual int16_t renumberBase(bool dryRun, MaintenanceReport* report) {
    (void)dryRun;
    (void)report;
    return kStatusNotOffered;
  }
  // Gives back the room of deleted messages in every file of the base;
  // links to messages that went are cleared, and where numbers change,
  // last-read records and links follow. As renumberBase otherwise.
  virtual int16_t packBase(bool dryRun, MaintenanceReport* report) {
    (void)dryRun;
    (void)report;
    return kStatusNotOffered;
  }
};

// The format's jobs, kStatusNotOffered for a format without them.
int16_t undeleteMessage(MessageArea& area, int32_t number);
int16_t renumberArea(MessageArea& area, bool dryRun, MaintenanceReport* report);
int16_t packArea(MessageArea& area, bool dryRun, MaintenanceReport* report);

// news-area link: reply chains from the MSGID and REPLY control lines
// across the area. A message whose REPLY names the MSGID of another gets
// that one as its reply-to; an original gets its first answer (the lowest
// number) as its first reply, and each answer the next one as its next
// reply, in the formats that keep that field. Links the control lines do
// not bear out are left as they are. Returns the number of link fields
// set (or that would be, with `dryRun`); *status the first failed
// change's. REQUIRES: the area is open for writing (reading with dryRun).
struct LinkReport {
  int64_t linksSet = 0;
  int64_t replies = 0;  // messages whose REPLY found its original
  int16_t status = 0;
};
// `progress`, when given, hears how many of the messages to change are
// done, and of how many, every hundred.
LinkReport linkArea(MessageArea& area, bool dryRun,
                    const std::function<void(int64_t done, int64_t total)>& progress = {});

// news-area purge: which live messages go. `keep` >= 0: all but the
// `keep` highest numbers (the latest to arrive); otherwise `olderThanDays`:
// those written more than that many days before `today` (a Julian day,
// support::dateToJulianDay), by the date the header gives. A message whose
// date does not read is kept.
std::vector<int32_t> purgeChoice(MessageArea& area, int64_t keep, int64_t olderThanDays,
                                 int64_t today);

// The Julian day of a header's "MM-DD-YY" text (years 80..99 are 19xx,
// the others 20xx, as FidoNet programs read the two digits); -1 when it
// is no date.
int64_t dayOfDateText(const std::string& date);

}  // namespace msgarea
