// news-area count, delete, mark, copy, check and repair: the jobs a sysop does on a
// base besides looking into it and posting.
#include <functional>
#include <string>
#include <vector>

#include "app/area_tool_parts.h"
#include "msgarea/area_check.h"
#include "support/dates.h"

namespace app::tool {

namespace {

// The messages named on the command line after the AREAID; false (and a
// usage answer) for anything that is not a message number.
bool messageNumbers(const Options& o, AreaToolIo& io, std::vector<int32_t>* out, int* answer) {
  for (std::size_t i = 2; i < o.positional.size(); ++i) {
    int64_t n = 0;
    if (!parseNumber(o.positional[i], 0x7FFFFFFF, &n) || n == 0) {
      *answer = usageError(io, "message number " + o.positional[i] + " is not a positive number");
      return false;
    }
    out->push_back(static_cast<int32_t>(n));
  }
  if (out->empty()) {
    *answer = usageError(io, o.positional[0] + " takes an AREAID and message numbers");
    return false;
  }
  return true;
}

struct AttrPair {
  void (MessageArea::*set)(bool);
  bool (MessageArea::*is)();
};
constexpr AttrPair kAttrPairs[] = {
    {&MessageArea::setLocal, &MessageArea::isLocal},
    {&MessageArea::setPrivate, &MessageArea::isPrivate},
    {&MessageArea::setCrash, &MessageArea::isCrash},
    {&MessageArea::setKillSent, &MessageArea::isKillSent},
    {&MessageArea::setReceived, &MessageArea::isReceived},
    {&MessageArea::setSent, &MessageArea::isSent},
    {&MessageArea::setFileAttached, &MessageArea::isFileAttached},
    {&MessageArea::setFileRequest, &MessageArea::isFileRequest},
    {&MessageArea::setReceiptRequest, &MessageArea::isReceiptRequest},
    {&MessageArea::setAuditRequest, &MessageArea::isAuditRequest},
    {&MessageArea::setIsReceipt, &MessageArea::isReceipt},
};

// What a copy could not carry over, counted for the report.
struct Losses {
  int64_t names = 0;        // sender, recipient or subject cut by the target
  int64_t attributes = 0;   // an attribute the target has no room for
  int64_t addresses = 0;    // an address the target cannot hold
  int64_t dates = 0;        // a date or time that reads back otherwise
  int64_t exportState = 0;  // waiting in the source and not in the target, or the other way
};

// A date and a time as their texts mean them.
struct Stamp {
  int month = 0, day = 0, year = 0, hour = 0, minute = 0, second = -1;  // -1: none given
};

// The next number of one or two digits, after blanks, and its separator;
// false when there is none.
bool nextField(std::string_view text, std::size_t* at, int* value) {
  while (*at < text.size() && text[*at] == ' ') ++*at;
  std::size_t digits = 0;
  int v = 0;
  while (*at < text.size() && digits < 2 && text[*at] >= '0' && text[*at] <= '9') {
    v = v * 10 + (text[(*at)++] - '0');
    ++digits;
  }
  if (digits == 0) return false;
  if (*at < text.size()) ++*at;  // the separator
  *value = v;
  return true;
}

// Reads "MM-DD-YY" and "HH:MM[:SS]" whatever their padding (" 1:02:00",
// "01:02"); false for texts that mean no date and time.
bool readStamp(std::string_view date, std::string_view time, Stamp* out) {
  std::size_t d = 0, t = 0;
  Stamp s;
  if (!nextField(date, &d, &s.month) || !nextField(date, &d, &s.day) ||
      !nextField(date, &d, &s.year) || !nextField(time, &t, &s.hour) ||
      !nextField(time, &t, &s.minute)) {
    return false;
  }
  if (!nextField(time, &t, &s.second)) s.second = -1;
  *out = s;
  return true;
}

// Whether two stamps mean the same minute, and the same second where both
// tell one.
bool sameStamp(const Stamp& a, const Stamp& b) {
  return a.month == b.month && a.day == b.day && a.year == b.year && a.hour == b.hour &&
         a.minute == b.minute && (a.second < 0 || b.second < 0 || a.second == b.second);
}

}  // namespace

bool isAddressKludge(std::string_view line) {
  for (std::string_view k : {"\x01INTL ",
                             "\x01"
                             "FMPT ",
                             "\x01TOPT "}) {
    if (line.substr(0, k.size()) == k) return true;
  }
  return false;
}

bool loadMessage(MessageArea& area, int32_t n) {
  area.seekFrom(n);
  if (!area.msgFound() || area.getMsgNumber() != n) return false;
  area.readHeader();
  return !area.isDeleted();
}

int runCount(const Options& o, AreaToolIo& io) {
  if (o.positional.size() != 2) return usageError(io, "count takes one AREAID");
  AreaPtr area;
  if (int rc = openForReading(o, o.positional[1], area, io); rc != kAreaToolOk) return rc;
  area->setAreaKind(o.kind);
  const int32_t count = area->getMsgCount();
  const int32_t highest = area->getHighestNumber();
  msgarea::closeArea(area);
  if (o.json) {
    io.out += "{\"messages\":" + std::to_string(count) + ",\"highest\":" + std::to_string(highest) +
              "}\n";
  } else {
    io.out += std::to_string(count) + " messages, highest number " + std::to_string(highest) + "\n";
  }
  return kAreaToolOk;
}

namespace {

// Opens the area and hands every message named on the command line to
// `change`, loaded; a number that is not there is reported and the others
// still get their turn. `change` answers an error text, or "".
int changeEach(const Options& o, AreaToolIo& io,
               const std::function<std::string(MessageArea&, int32_t)>& change) {
  std::vector<int32_t> numbers;
  if (int answer = 0; !messageNumbers(o, io, &numbers, &answer)) return answer;
  AreaPtr area;
  if (int rc = openForChange(o, o.positional[1], area, io); rc != kAreaToolOk) return rc;
  area->setAreaKind(o.kind);
  int rc = kAreaToolOk;
  std::vector<int32_t> done;
  for (int32_t n : numbers) {
    if (!loadMessage(*area, n)) {
      rc = failure(io, "no-such-message",
                   "no message " + std::to_string(n) + " in area " + o.positional[1]);
      continue;
    }
    if (std::string why = change(*area, n); !why.empty()) {
      rc = failure(io, "cannot-store", why);
    } else {
      done.push_back(n);
    }
  }
  if (!msgarea::closeArea(area)) rc = failure(io, "cannot-close", closingFailed(o.positional[1]));
  if (o.json) {
    // One document for the whole run: what was done and what was not.
    io.out += "{\"" + std::string(o.positional[0] == "delete" ? "deleted" : "marked") + "\":[";
    for (std::size_t i = 0; i < done.size(); ++i)
      io.out += (i ? "," : "") + std::to_string(done[i]);
    io.out += "],\"errors\":" + jsonErrors(io.errors) + "}\n";
  }
  return rc;
}

}  // namespace

int runDelete(const Options& o, AreaToolIo& io) {
  return changeEach(o, io, [](MessageArea& area, int32_t n) {
    area.deleteMessage();
    return area.isDeleted() ? std::string()
                            : "message " + std::to_string(n) + " could not be deleted";
  });
}

int runMark(const Options& o, AreaToolIo& io) {
  if (o.flags.empty() && !o.exportState)
    return usageError(io, "mark needs an attribute, e.g. --received");
  return changeEach(o, io, [&o](MessageArea& area, int32_t) {
    for (auto set : o.flags) (area.*set)(!o.clear);
    if (o.exportState) area.setExportPending(!o.clear);
    area.rewriteHeader();
    return std::string();
  });
}

int runCopy(const Options& o, AreaToolIo& io) {
  if (o.positional.size() != 3) return usageError(io, "copy takes a source and a target AREAID");
  int64_t first = 1;
  if (o.from && (!parseNumber(*o.from, 0x7FFFFFFF, &first) || first == 0)) {
    return usageError(io, "--from " + *o.from + " is not a positive message number");
  }
  const std::string& srcId = o.positional[1];
  const std::string& dstId = o.positional[2];
  AreaPtr src, dst;
  if (int rc = openForReading(o, srcId, src, io); rc != kAreaToolOk) return rc;
  if (!msgarea::openArea(dst, dstId, o.areaOptions)) {
    msgarea::closeArea(src);
    return failure(io, "cannot-open",
                   unknownAreaText(dstId, "cannot open or create area " + dstId));
  }
  src->setAreaKind(o.kind);
  dst->setAreaKind(o.kind);

  Losses lost;
  int rc = kAreaToolOk;
  int64_t copied = 0;
  if (o.json) io.out += "{\"copied\":[";
  int32_t last = 0;
  // The target's lock is held for a run of messages at a time: one lock per
  // message costs a formats' writer its counters' reload every time, one for
  // the whole copy would keep a tosser out for as long as it runs.
  constexpr int64_t kMessagesPerLock = 100;
  bool locked = false;
  for (src->seekFrom(static_cast<int32_t>(first)); src->msgFound(); src->seekNext()) {
    if (copied % kMessagesPerLock == 0) {
      if (locked) dst->unlockBase();
      locked = dst->lockBase();
      if (io.progress && copied != 0) io.progress(std::to_string(copied) + " messages copied ...");
    }
    const int32_t number = src->getMsgNumber();
    if (number <= last) break;  // a walk that does not advance would never end
    last = number;
    src->readHeader();
    if (src->isDeleted()) continue;
    const std::string from = src->getFromName(), to = src->getToName(), subject = src->getSubject();
    // Every target gets the canonical texts of what the source's mean; a
    // text that means nothing goes over as it is.
    std::string date = src->getDateText(), time = src->getTimeText();
    Stamp stamp;
    const bool dated = readStamp(date, time, &stamp);
    if (dated) {
      date = support::twoDigits(stamp.month) + "-" + support::twoDigits(stamp.day) + "-" +
             support::twoDigits(stamp.year);
      time = support::twoDigits(stamp.hour) + ":" + support::twoDigits(stamp.minute) +
             (stamp.second < 0 ? "" : ":" + support::twoDigits(stamp.second));
    }
    const bool waits = src->isExportPending();
    NetAddress orig, dest;
    src->getOrigAddress(orig);
    src->getDestAddress(dest);
    bool attrs[std::size(kAttrPairs)];
    for (std::size_t i = 0; i < std::size(kAttrPairs); ++i)
      attrs[i] = (src.get()->*kAttrPairs[i].is)();
    const std::vector<std::string> lines = readText(*src);

    dst->startMessage();
    dst->setDateText(date);
    dst->setTimeText(time);
    for (std::size_t i = 0; i < std::size(kAttrPairs); ++i)
      (dst.get()->*kAttrPairs[i].set)(attrs[i]);
    // Where the target keeps the state in attribute bits (JAM: Local and not
    // Sent), the attributes copied may give it already; setting it again
    // would change an attribute the source holds.
    // A source that keeps no export state says nothing of it: the target
    // keeps what the attributes give.
    if (src->keepsExportState() && dst->isExportPending() != waits) dst->setExportPending(waits);
    // Both addresses before any text: a netmail area writes its address
    // control lines when they are set.
    dst->setDestAddress(dest);
    dst->setOrigAddress(orig);
    dst->setFromName(from);
    dst->setToName(to);
    dst->setSubject(subject);
    for (const std::string& line : lines) {
      if (line.empty() || line[0] != '\x01') {
        dst->writeLine(line);
      } else if (o.kind != msgarea::kAreaNetmail || !isAddressKludge(line)) {
        dst->writeKludge(line);
      }
    }
    const int16_t status = dst->writeMessage();
    if (status != 0) {
      rc = failure(io, "cannot-store",
                   "message " + std::to_string(number) + " could not be stored in " + dstId + ": " +
                       dst->statusText(status));
      break;
    }
    const int32_t stored = dst->getMsgNumber();
    // What the target made of it, read back.
    dst->readHeader();
    lost.names +=
        (dst->getFromName() != from) + (dst->getToName() != to) + (dst->getSubject() != subject);
    for (std::size_t i = 0; i < std::size(kAttrPairs); ++i) {
      lost.attributes += (dst.get()->*kAttrPairs[i].is)() != attrs[i];
    }
    NetAddress o2, d2;
    dst->getOrigAddress(o2);
    dst->getDestAddress(d2);
    lost.addresses += (o2 != orig) + (d2 != dest);
    Stamp back;
    lost.dates +=
        dated ? !readStamp(dst->getDateText(), dst->getTimeText(), &back) || !sameStamp(back, stamp)
              : dst->getDateText() != date || dst->getTimeText().substr(0, 5) != time.substr(0, 5);
    // In a target without the state, its tossers go by the attributes: a
    // Local message not Sent goes out.
    const bool goes =
        dst->keepsExportState() ? dst->isExportPending() : dst->isLocal() && !dst->isSent();
    lost.exportState += src->keepsExportState() && goes != waits;
    if (o.json) {
      if (copied != 0) io.out += ",";
      io.out += "{\"from\":" + std::to_string(number) + ",\"to\":" + std::to_string(stored) + "}";
    }
    ++copied;
    if (!streamOut(io)) {
      rc = kAreaToolFailed;
      break;
    }
  }
  if (io.progress && copied >= kMessagesPerLock) io.progress("");
  if (locked && !dst->unlockBase()) {
    rc = failure(io, "cannot-store", "the counters of area " + dstId + " were not written");
  }
  msgarea::closeArea(src);
  if (!msgarea::closeArea(dst)) rc = failure(io, "cannot-close", closingFailed(dstId));
  if (o.json) {
    io.out += "]}\n";
  } else {
    io.out += std::to_string(copied) + " messages copied\n";
  }
  const struct {
    int64_t count;
    const char* what;
  } notes[] = {
      {lost.names, "names or subjects were cut to the target's fields"},
      {lost.attributes, "attributes have no room in the target"},
      {lost.addresses, "addresses could not be kept by the target"},
      {lost.dates, "dates or times read back otherwise from the target"},
      {lost.exportState,
       "messages' export state could not be kept by the target (a message that was sent may "
       "go again, or one waiting may not go)"}};
  for (const auto& n : notes) {
    if (n.count != 0) io.err += "news-area: " + std::to_string(n.count) + " " + n.what + "\n";
  }
  return rc;
}

namespace {

std::vector<std::string> problemsOf(MessageArea& area, AreaToolIo& io) {
  std::function<void(int64_t)> shown;
  if (io.progress) {
    shown = [&io](int64_t n) { io.progress(std::to_string(n) + " messages looked over ..."); };
  }
  std::vector<std::string> problems = msgarea::checkArea(area, shown);
  if (io.progress) io.progress("");
  return problems;
}

}  // namespace

int runCheck(const Options& o, AreaToolIo& io) {
  if (o.positional.size() != 2) return usageError(io, "check takes one AREAID");
  AreaPtr area;
  std::vector<std::string> problems;
  if (int rc = openForReading(o, o.positional[1], area, io, &problems); rc != kAreaToolOk) {
    if (problems.empty()) return rc;  // the answer is given
  } else {
    area->setAreaKind(o.kind);
    problems = problemsOf(*area, io);
    msgarea::disposeArea(area);  // nothing was changed: nothing to close out
  }
  if (o.json) {
    io.out += "{\"problems\":[";
    for (std::size_t i = 0; i < problems.size(); ++i)
      io.out += (i ? "," : "") + jsonString(problems[i]);
    io.out += "]}\n";
  } else {
    for (const std::string& p : problems) io.out += p + "\n";
    if (problems.empty()) io.out += "no problems found\n";
  }
  return problems.empty() ? kAreaToolOk : kAreaToolFailed;
}

// The mends first, then a check of the result: the exit status says
// whether the base is sound afterwards (with --dry-run: whether it is
// sound as it stands, with nothing to mend).
int runRepair(const Options& o, AreaToolIo& io) {
  if (o.positional.size() != 2) return usageError(io, "repair takes one AREAID");
  const std::string& areaId = o.positional[1];
  AreaPtr area;
  if (int rc = makeExistingArea(o, areaId, area, io); rc != kAreaToolOk) return rc;
  std::vector<std::string> mends;
  const int16_t status = msgarea::repairArea(*area, o.dryRun, &mends);
  const std::string fault = status == 0 || status == 1 ? std::string() : area->statusText(status);
  msgarea::disposeArea(area);
  if (o.dryRun && !mends.empty()) io.out += "repair would do this (nothing is changed):\n";
  for (const std::string& m : mends) io.out += m + "\n";
  if (status != 0 && status != 1) {
    return failure(io, "repair-stopped", "repair of " + areaId + " stopped: " + fault);
  }
  std::vector<std::string> problems;
  if (openForReading(o, areaId, area, io, &problems) == kAreaToolOk) {
    area->setAreaKind(o.kind);
    problems = problemsOf(*area, io);
    msgarea::disposeArea(area);
  } else if (problems.empty()) {
    return kAreaToolFailed;  // the answer is given
  }
  for (const std::string& p : problems) io.out += "left: " + p + "\n";
  if (mends.empty() && problems.empty()) io.out += "nothing to repair\n";
  if (!problems.empty() || (o.dryRun && !mends.empty())) return kAreaToolFailed;
  return kAreaToolOk;
}

}  // namespace app::tool
