// Renumber and pack of a *.MSG directory.
//
// A directory has no one file that could be renamed into place, so a
// renumber is made safe against a kill by writing down first what it will
// do: the plan file (kPlanName) holds, for every message that moves or
// whose links change, its old and new number and the final values of its
// two link fields, and the final last-read numbers. Every step the plan
// asks for is absolute and can be done twice: a rename from the old name
// (when it is still there and the new one is free), the link fields
// written with their final values, the last-read file replaced whole.
// The plan goes last. A run killed half-way leaves every message whole
// under one of its two numbers; the next renumber (or pack) finds the
// plan and finishes it before anything else, and check names it
// meanwhile.
//
// Numbers are given from 2 on: 1.msg is the high-water mark of the Linux
// tossers, never exported, and a message given that number would never
// leave. A 1.msg that is there keeps its number, and the mark it holds in
// its link fields follows as a last-read number does.
//
// No lock: a *.MSG directory has none. A tosser that stores meanwhile
// takes a number above the highest, which the plan never gives, and a
// rename never replaces a file.
#include <algorithm>
#include <cstdio>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "files/shared_file.h"
#include "files/whole_file.h"
#include "formats/msg/msg_dir_scan.h"
#include "formats/msg/msg_file_area.h"
#include "support/coding.h"

namespace msgfmt {

namespace {

struct PlanEntry {
  int32_t from = 0, to = 0;
  int32_t replyTo = 0, firstReply = 0;
};

struct Plan {
  std::vector<PlanEntry> entries;
  std::vector<std::pair<int32_t, int32_t>> lastRead;  // user, final number
};

std::string encodePlan(const Plan& plan) {
  std::string s = "news-area renumber plan\n";
  for (const PlanEntry& e : plan.entries) {
    s += "M " + std::to_string(e.from) + " " + std::to_string(e.to) + " " +
         std::to_string(e.replyTo) + " " + std::to_string(e.firstReply) + "\n";
  }
  for (const auto& [user, n] : plan.lastRead)
    s += "L " + std::to_string(user) + " " + std::to_string(n) + "\n";
  return s + "end\n";
}

// False for a plan that is not whole (it is replaced atomically, so that
// means a file that is not ours).
bool decodePlan(const std::string& text, Plan* plan) {
  if (text.rfind("news-area renumber plan\n", 0) != 0) return false;
  std::size_t at = text.find('\n') + 1;
  bool ended = false;
  while (at < text.size()) {
    const std::size_t eol = text.find('\n', at);
    if (eol == std::string::npos) return false;
    const std::string line = text.substr(at, eol - at);
    at = eol + 1;
    if (line == "end") {
      ended = true;
      break;
    }
    long long a = 0, b = 0, c = 0, d = 0;
    if (std::sscanf(line.c_str(), "M %lld %lld %lld %lld", &a, &b, &c, &d) == 4) {
      plan->entries.push_back({static_cast<int32_t>(a), static_cast<int32_t>(b),
                               static_cast<int32_t>(c), static_cast<int32_t>(d)});
    } else if (std::sscanf(line.c_str(), "L %lld %lld", &a, &b) == 2) {
      plan->lastRead.emplace_back(static_cast<int32_t>(a), static_cast<int32_t>(b));
    } else {
      return false;
    }
  }
  return ended;
}

uint16_t word(int32_t n) { return n >= 0 && n <= 0xFFFF ? static_cast<uint16_t>(n) : 0; }

}  // namespace

// The two link words of a message file, read from its header.
bool MsgFileArea::readLinks(int32_t n, int32_t* replyTo, int32_t* firstReply) {
  uint8_t raw[6];
  std::size_t got = 0;
  if (files::readFileBlock(base_.knownPath(n), raw, sizeof raw, kOffReplyTo, &got) != 0 ||
      got != sizeof raw) {
    return false;
  }
  *replyTo = support::decodeFixed16(raw);
  *firstReply = support::decodeFixed16(raw + 4);
  return true;
}

int16_t MsgFileArea::carryOut(const std::string& planText,
                              const msgarea::MaintenanceReport& report) {
  Plan plan;
  if (!decodePlan(planText, &plan)) return kStatusBadPlan;
  base_.scan(/*fresh=*/true);
  MsgNumberSet& numbers = base_.numbers();
  // Ascending: each message goes to a number below it that an earlier
  // step freed or that was a gap, so no rename meets a file of the plan.
  const auto steps = static_cast<int64_t>(plan.entries.size());
  for (int64_t i = 0; i < steps; ++i) {
    report.step(i, steps);
    const PlanEntry& e = plan.entries[static_cast<std::size_t>(i)];
    if (e.from == e.to || !numbers.contains(e.from) || numbers.contains(e.to)) continue;
    const std::string to = base_.nativeName(MsgNumberSet::canonicalName(e.to));
    if (int16_t s = files::renameNoReplace(base_.knownPath(e.from), to); s != 0) return s;
    numbers.remove(e.from);
    numbers.add(e.to, MsgNumberSet::canonicalName(e.to));
  }
  for (const PlanEntry& e : plan.entries) {
    if (!numbers.contains(e.to)) continue;  // deleted meanwhile
    int32_t replyTo = 0, firstReply = 0;
    if (!readLinks(e.to, &replyTo, &firstReply)) continue;
    if (replyTo == e.replyTo && firstReply == e.firstReply) continue;
    files::SharedFile f;
    if (!f.openExactRetry(base_.knownPath(e.to), platform::kModeReadWriteShared, nullptr)) {
      return files::lastIoErrorOr(kStatusOpenFailed);
    }
    uint8_t raw[2];
    if (replyTo != e.replyTo) {
      support::encodeFixed16(raw, word(e.replyTo));
      if (!f.writeAtRetry(kOffReplyTo, raw, 2)) return files::lastIoErrorOr(kStatusOpenFailed);
    }
    if (firstReply != e.firstReply) {
      support::encodeFixed16(raw, word(e.firstReply));
      if (!f.writeAtRetry(kOffFirstReply, raw, 2)) return files::lastIoErrorOr(kStatusOpenFailed);
    }
    if (!f.close()) return files::lastIoErrorOr(kStatusOpenFailed);
  }
  if (!plan.lastRead.empty()) {
    std::string lastRead;
    files::readWholeFile(base_.lastReadPath(), &lastRead);
    for (const auto& [user, n] : plan.lastRead) {
      const std::size_t at = 2 * static_cast<std::size_t>(user);
      if (at + 2 > lastRead.size()) continue;
      support::encodeFixed16(reinterpret_cast<uint8_t*>(lastRead.data() + at), word(n));
    }
    if (int16_t s = files::replaceFileAtomically(base_.lastReadPath(), lastRead, kTempSuffix);
        s != 0)
      return s;
  }
  DirScanMemory::forget();
  return files::removeExact(base_.planPath());
}

int16_t MsgFileArea::rewriteNumbers(bool renumber, bool dryRun,
                                    msgarea::MaintenanceReport* report) {
  if (int16_t s = openBase(); s != 0) return s;
  const MsgNumberSet& numbers = base_.numbers();
  std::string left;
  if (base_.planLeft()) {
    if (int16_t s = files::readWholeFile(base_.planPath(), &left); s != 0) return s;
    if (dryRun) {
      report->resumed = true;
      return 0;
    }
    if (int16_t s = carryOut(left, *report); s != 0) return s;
    report->resumed = true;
    base_.scan(/*fresh=*/true);
  }
  // The messages and their links; a file shorter than a header is no
  // message, keeps its name and takes no number.
  struct Live {
    int32_t n, replyTo, firstReply;
  };
  std::vector<Live> live;
  for (int32_t n = numbers.next(0); n > 0; n = numbers.next(n)) {
    int32_t replyTo = 0, firstReply = 0;
    if (readLinks(n, &replyTo, &firstReply)) live.push_back({n, replyTo, firstReply});
  }
  std::map<int32_t, int32_t> newNumber;
  int32_t next = 2;
  for (const Live& m : live) newNumber[m.n] = (m.n == 1 || !renumber) ? m.n : next++;
  // What is not a message keeps its number: none is given onto it.
  for (int32_t n = numbers.next(0); n > 0; n = numbers.next(n)) {
    if (newNumber.count(n) == 0 && n >= 2 && n < next) return kStatusNotAMessage;
  }
  // A link to a message that is not there is cleared; the others follow.
  auto follow = [&](int32_t link) {
    auto it = newNumber.find(link);
    return it == newNumber.end() ? 0 : it->second;
  };
  // A mark (a last-read number, the tossers' high-water mark in 1.msg) goes
  // to the message it names, or, where that one went, to the one before
  // it: a reader sees no old message again and misses no new one, and a
  // tosser neither sends again what it sent nor skips what is new.
  auto followMark = [&](int32_t v) {
    auto it = newNumber.upper_bound(v);
    return it == newNumber.begin() ? v : std::prev(it)->second;
  };
  Plan plan;
  for (const auto& [n, replyTo, firstReply] : live) {
    // 1.msg holds the high-water mark in these fields, not links.
    // A pack leaves it alone: no number changes.
    PlanEntry e = n != 1     ? PlanEntry{n, newNumber[n], follow(replyTo), follow(firstReply)}
                  : renumber ? PlanEntry{n, n, followMark(replyTo), followMark(firstReply)}
                             : PlanEntry{n, n, replyTo, firstReply};
    const int64_t links = (e.replyTo != replyTo) + (e.firstReply != firstReply);
    if (e.from == e.to && links == 0) continue;
    report->linksChanged += links;
    if (e.from != e.to) report->moved.push_back({e.from, e.to});
    plan.entries.push_back(e);
  }
  if (renumber && !plan.entries.empty()) {
    std::string lastRead;
    files::readWholeFile(base_.lastReadPath(), &lastRead);
    for (std::size_t at = 0; at + 2 <= lastRead.size(); at += 2) {
      const int32_t v =
          support::decodeFixed16(reinterpret_cast<const uint8_t*>(lastRead.data() + at));
      const int32_t to = followMark(v);
      if (to == v) continue;
      plan.lastRead.emplace_back(static_cast<int32_t>(at / 2), to);
      ++report->lastReadChanged;
    }
  }
  if (dryRun || plan.entries.empty()) return 0;
  const std::string text = encodePlan(plan);
  if (int16_t s = files::replaceFileAtomically(base_.planPath(), text, kTempSuffix); s != 0)
    return s;
  return carryOut(text, *report);
}

int16_t MsgFileArea::renumberBase(bool dryRun, msgarea::MaintenanceReport* report) {
  return rewriteNumbers(true, dryRun, report);
}

// Nothing of a deleted message stays in a *.MSG directory: pack clears the
// links that lead to messages no longer there (and finishes a renumber
// that was stopped).
int16_t MsgFileArea::packBase(bool dryRun, msgarea::MaintenanceReport* report) {
  return rewriteNumbers(false, dryRun, report);
}

}  // namespace msgfmt
