// Looking a base over for damage (news-area check): what a walk through the
// MessageArea contract shows for every format, and what a format can tell
// from its own files when it offers a BaseCheck; and mending what can be
// derived from the messages themselves (news-area repair).
//
// Checks only read: nothing of the base is changed, locked or created. Any
// damage is reported as lines, never as a crash or an endless walk.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "msgarea/message_area.h"

namespace msgarea {

// What a format adds to the check: its files against each other (counters
// against indexes and headers, chains, offsets inside their files). A
// format's area class offers it by deriving from this too.
class BaseCheck {
 public:
  virtual ~BaseCheck() = default;
  // Appends one line per problem found. REQUIRES: the area is open.
  virtual void checkFiles(std::vector<std::string>* problems) = 0;
  // Why the base does not open: one line per fault, naming the file and
  // what is wrong with it ("msgidx.bbs holds 4 records, msghdr.bbs 5
  // headers"). Reads only. REQUIRES: the location is set, the area is not
  // open. Default: nothing to say.
  virtual void diagnoseFiles(std::vector<std::string>* problems) { (void)problems; }
  // Rebuilds, under the base lock, what can be derived from the messages
  // themselves (indexes, counters, chains) and cuts off a torn record at a
  // file's end; appends one line per mend. A rebuilt file is written beside
  // the old one and renamed into place, so that a kill leaves the old state
  // or the new, never a mix. Damage that cannot be derived (a header that
  // does not decode) is reported in a line of its own and left as it is.
  // With `dryRun` it says what it would mend and changes nothing. 0, or the
  // status of the step that failed. REQUIRES: the location is set, the area
  // is not open (the base need not open at all). Default: 1, nothing to do
  // for this format.
  virtual int16_t repairFiles(bool dryRun, std::vector<std::string>* mends) {
    (void)dryRun;
    (void)mends;
    return 1;
  }
};

// Every problem of the open area: the walk (numbers that do not grow, a
// count or highest number the walk does not bear out, texts without an
// end), then the format's own check where it has one. Empty: sound.
// `progress`, when given, hears the number of messages walked every
// kProgressEvery messages, for a display of a long check.
inline constexpr int64_t kProgressEvery = 1000;
std::vector<std::string> checkArea(MessageArea& area,
                                   const std::function<void(int64_t)>& progress = {});

// The format's diagnoseFiles of an area that did not open; empty for a
// format without a BaseCheck.
std::vector<std::string> diagnoseArea(MessageArea& area);
// The format's repairFiles; 1 (and no line) for a format without one.
int16_t repairArea(MessageArea& area, bool dryRun, std::vector<std::string>* mends);

}  // namespace msgarea
