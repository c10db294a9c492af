// Looking a base over for damage (news-area check): what a walk through the
// MessageArea contract shows for every format, and what a format can tell
// from its own files when it offers a BaseCheck.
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
};

// Every problem of the open area: the walk (numbers that do not grow, a
// count or highest number the walk does not bear out, texts without an
// end), then the format's own check where it has one. Empty: sound.
// `progress`, when given, hears the number of messages walked every
// kProgressEvery messages, for a display of a long check.
inline constexpr int64_t kProgressEvery = 1000;
std::vector<std::string> checkArea(MessageArea& area,
                                   const std::function<void(int64_t)>& progress = {});

}  // namespace msgarea
