#include "msgarea/area_check.h"

#include <cstdint>
#include <string>

namespace msgarea {

namespace {

// No sound text comes near this; a damaged one that never ends stops here.
constexpr int64_t kMaxTextBytes = 16 << 20;
// More messages than any of the formats can number; a walk that goes on
// longer is going round in circles.
constexpr int64_t kMaxWalk = 1 << 24;

}  // namespace

std::vector<std::string> checkArea(MessageArea& area,
                                   const std::function<void(int64_t)>& progress) {
  std::vector<std::string> problems;
  int64_t live = 0;
  int64_t steps = 0;
  int32_t last = 0;
  area.seekFrom(1);
  while (area.msgFound()) {
    const int32_t n = area.getMsgNumber();
    if (n <= last) {
      problems.push_back("message " + std::to_string(n) + " follows message " +
                         std::to_string(last) + ": the walk does not advance");
      break;
    }
    if (++steps > kMaxWalk) {
      problems.push_back("the walk does not end");
      break;
    }
    last = n;
    if (progress && steps % kProgressEvery == 0) progress(steps);
    area.readHeader();
    if (!area.isDeleted()) {
      ++live;
      area.rewindText();
      // The text in the runs the area has at hand, not a call per byte.
      int64_t bytes = 0;
      for (std::string_view run; bytes <= kMaxTextBytes && !(run = area.readTextRun()).empty();) {
        bytes += static_cast<int64_t>(run.size());
      }
      if (bytes > kMaxTextBytes) {
        problems.push_back("message " + std::to_string(n) + ": the text has no end");
      }
    }
    area.seekNext();
  }
  // A format whose walk visits its deleted messages may count them too
  // (Ezycom counts header records): either count is sound.
  const int32_t count = area.getMsgCount();
  if (count != live && count != steps) {
    problems.push_back("the area counts " + std::to_string(count) + " messages, the walk finds " +
                       std::to_string(live));
  }
  const int32_t highest = area.getHighestNumber();
  if (last > highest) {
    problems.push_back("the highest number is " + std::to_string(highest) + ", but message " +
                       std::to_string(last) + " is there");
  }
  if (auto* own = dynamic_cast<BaseCheck*>(&area)) own->checkFiles(&problems);
  return problems;
}

std::vector<std::string> diagnoseArea(MessageArea& area) {
  std::vector<std::string> problems;
  if (auto* own = dynamic_cast<BaseCheck*>(&area)) own->diagnoseFiles(&problems);
  return problems;
}

int16_t repairArea(MessageArea& area, bool dryRun, std::vector<std::string>* mends) {
  auto* own = dynamic_cast<BaseCheck*>(&area);
  return own != nullptr ? own->repairFiles(dryRun, mends) : 1;
}

}  // namespace msgarea
