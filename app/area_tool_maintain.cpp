// news-area create, undelete, link, renumber, pack and purge: keeping a
// base in shape. The work is msgarea/area_maintain.h's and the formats';
// here are the command lines and the answers.
#include <functional>
#include <string>
#include <vector>

#include "app/area_tool_parts.h"
#include "files/current_time.h"
#include "msgarea/area_maintain.h"
#include "support/dates.h"

namespace app::tool {

namespace {

// link and purge: a dry run only reads the area; the area's kind as given.
int openForJob(const Options& o, const std::string& areaId, AreaPtr& area, AreaToolIo& io) {
  // The kind is set only once the area has opened. On failure the opener has already given the
  // answer, so its code goes back unchanged.
  const int rc =
      o.dryRun ? openForReading(o, areaId, area, io) : openForChange(o, areaId, area, io);
  if (rc == kAreaToolOk) area->setAreaKind(o.kind);
  return rc;
}

// Only renumber and pack answer with this failure. For purge, a format that cannot pack is a note
// on standard error, because the deletions already stand.
int notOffered(AreaToolIo& io, const std::string& job, const std::string& areaId) {
  return failure(io, "not-offered", job + " is not offered for the format of area " + areaId);
}

// Numbers joined by commas without spaces, so 3, 5 and 9 give "3,5,9". An empty list gives an
// empty string, which the JSON callers turn into [] by their own brackets.
std::string numberList(const std::vector<int32_t>& numbers) {
  std::string s;
  for (std::size_t i = 0; i < numbers.size(); ++i) s += (i ? "," : "") + std::to_string(numbers[i]);
  return s;
}

// The answer of renumber, pack and purge, in words or as one document.
void tellReport(const Options& o, AreaToolIo& io, const msgarea::MaintenanceReport& r,
                const std::vector<int32_t>& purged) {
  if (o.json) {
    std::string j = "{\"dryRun\":" + std::string(o.dryRun ? "true" : "false");
    // positional[0] is the command word. The "purged" key appears for purge alone, even when the
    // list is empty.
    if (o.positional[0] == "purge") j += ",\"purged\":[" + numberList(purged) + "]";
    j += ",\"removed\":[" + numberList(r.removed) + "],\"moved\":[";
    // The comma leads each entry but the first: moves 7 to 5 and 9 to 6 become
    // {"from":7,"to":5},{"from":9,"to":6}.
    for (std::size_t i = 0; i < r.moved.size(); ++i) {
      j += (i ? ",{\"from\":" : "{\"from\":") + std::to_string(r.moved[i].from) +
           ",\"to\":" + std::to_string(r.moved[i].to) + "}";
    }
    // The errors are copied out here, so a caller must report its failures before calling this
    // function, or the document will lack them.
    j += "],\"bytesFreed\":" + std::to_string(r.bytesFreed) +
         ",\"links\":" + std::to_string(r.linksChanged) +
         ",\"lastRead\":" + std::to_string(r.lastReadChanged) +
         ",\"resumed\":" + (r.resumed ? "true" : "false") + ",\"errors\":" + jsonErrors(io.errors) +
         "}\n";
    io.out += j;
    return;
  }
  const std::string would = o.dryRun ? " would" : "";
  // Told ahead of the counts, because finishing the stopped renumber comes before the job itself.
  if (r.resumed) {
    io.out += o.dryRun ? "a stopped renumber would be finished first\n"
                       : "a stopped renumber was finished first\n";
  }
  if (o.positional[0] == "purge") {
    io.out += std::to_string(purged.size()) + " messages" + (o.dryRun ? " would be" : "") +
              " purged" + (purged.empty() ? "" : ": " + numberList(purged)) + "\n";
  }
  if (!r.removed.empty()) {
    io.out += std::to_string(r.removed.size()) + " deleted messages" + would +
              " go: " + numberList(r.removed) + "\n";
  }
  if (r.bytesFreed != 0)
    io.out += std::to_string(r.bytesFreed) + " bytes" + would + " be given back\n";
  for (const auto& m : r.moved)
    io.out += std::to_string(m.from) + " -> " + std::to_string(m.to) + "\n";
  if (!r.moved.empty())
    io.out += std::to_string(r.moved.size()) + " messages" + would + " get new numbers\n";
  if (r.linksChanged != 0)
    io.out += std::to_string(r.linksChanged) + " reply links" + would + " follow\n";
  if (r.lastReadChanged != 0) {
    io.out += std::to_string(r.lastReadChanged) + " last-read records" + would + " follow\n";
  }
  // This repeats the conditions of the lines above. A new kind of change added to the report needs
  // its test here too, or it would be followed by "nothing to do".
  if (r.moved.empty() && r.removed.empty() && r.bytesFreed == 0 && r.linksChanged == 0 &&
      r.lastReadChanged == 0 && !r.resumed && purged.empty()) {
    io.out += "nothing to do\n";
  }
}

// On a terminal, how far a job has gone, with the total; nothing elsewhere.
std::function<void(int64_t, int64_t)> progressLine(AreaToolIo& io, const char* done) {
  // The empty function tests as false, so whoever receives it must check it before calling. The
  // other one holds io by reference and keeps only the pointer `done`, so both must outlive it.
  if (!io.progress) return {};
  return [&io, done](int64_t at, int64_t total) {
    io.progress(std::to_string(at) + " of " + std::to_string(total) + " messages " + done + " ...");
  };
}

// renumber and pack (and purge's pack): the format's work on the closed base.
int16_t rewriteBase(const Options& o, const std::string& job, const std::string& areaId,
                    msgarea::MaintenanceReport* report, std::string* fault) {
  // The job gets a fresh area object that is never opened here. Callers must have closed or
  // disposed their own object for this base first.
  AreaPtr area;
  // An area that cannot be made shares the status of a format without the job, so callers have one
  // case to handle.
  if (!msgarea::createArea(area, areaId, o.areaOptions)) return msgarea::kStatusNotOffered;
  // Any word but "renumber" means pack; purge passes "pack" itself.
  const int16_t status = job == "renumber" ? msgarea::renumberArea(*area, o.dryRun, report)
                                           : msgarea::packArea(*area, o.dryRun, report);
  // The text comes from the area object, so it is fetched before the object is disposed. For a job
  // not offered *fault stays as it was, since the callers word that case themselves.
  if (status != 0 && status != msgarea::kStatusNotOffered) *fault = area->statusText(status);
  msgarea::disposeArea(area);
  return status;
}

}  // namespace

int runCreate(const Options& o, AreaToolIo& io) {
  if (o.positional.size() != 2) return usageError(io, "create takes one AREAID");
  const std::string& areaId = o.positional[1];
  AreaPtr area;
  if (int rc = makeArea(o, areaId, area, io); rc != kAreaToolOk) return rc;
  // An existing base is not opened: opening may finish what a killed
  // writer left, and create promises to leave the base exactly as it is.
  const bool existed = area->baseExists();
  const int16_t status = existed ? 0 : area->createBase(0, 0);
  // Taken before the disposal below, as the area object is what words the status.
  const std::string fault = status == 0 ? std::string() : area->statusText(status);
  msgarea::disposeArea(area);
  if (status != 0)
    return failure(io, "cannot-create", "cannot create area " + areaId + ": " + fault);
  if (o.json) {
    io.out += std::string("{\"created\":") + (existed ? "false" : "true") + "}\n";
  } else {
    io.out += existed ? "area " + areaId + " exists already; it is left as it is\n"
                      : "area " + areaId + " created\n";
  }
  return kAreaToolOk;
}

int runUndelete(const Options& o, AreaToolIo& io) {
  std::vector<int32_t> numbers;
  // Positions 0 and 1 hold the command and the AREAID. All the numbers are parsed before the area
  // is opened, so one bad number refuses the command with nothing changed.
  for (std::size_t i = 2; i < o.positional.size(); ++i) {
    int64_t n = 0;
    // The upper bound is the largest int32_t, which keeps the cast below from losing anything.
    if (!parseNumber(o.positional[i], 0x7FFFFFFF, &n) || n == 0) {
      return usageError(io, "message number " + o.positional[i] + " is not a positive number");
    }
    numbers.push_back(static_cast<int32_t>(n));
  }
  // This must come before positional[1] is read: with no AREAID the loop above never ran and the
  // list is empty as well.
  if (o.positional.size() < 2 || numbers.empty())
    return usageError(io, "undelete takes an AREAID and message numbers");
  const std::string& areaId = o.positional[1];
  AreaPtr area;
  if (int rc = openForChange(o, areaId, area, io); rc != kAreaToolOk) return rc;
  area->setAreaKind(o.kind);
  int rc = kAreaToolOk;
  std::vector<int32_t> done;
  // A number that fails does not stop the others. `done` collects those that came back, while rc
  // remembers that something failed.
  for (int32_t n : numbers) {
    const int16_t status = msgarea::undeleteMessage(*area, n);
    // This status is about the format and not about one message, so the whole command ends here,
    // with the area closed first.
    if (status == msgarea::kStatusNotOffered) {
      msgarea::closeArea(area);
      return failure(
          io, "not-offered",
          "area " + areaId + " keeps nothing of a deleted message: it cannot be brought back");
    }
    if (status == msgarea::kStatusNoDeletedMessage) {
      rc = failure(io, "no-such-message",
                   "no deleted message " + std::to_string(n) + " in area " + areaId);
    } else if (status != 0) {
      rc = failure(io, "cannot-store",
                   "message " + std::to_string(n) +
                       " could not be brought back: " + area->statusText(status));
    } else {
      done.push_back(n);
    }
  }
  // Closing comes before the answer is written, so that a failure to close still reaches the JSON
  // errors and the return code.
  if (!msgarea::closeArea(area)) rc = failure(io, "cannot-close", closingFailed(areaId));
  if (o.json) {
    io.out +=
        "{\"undeleted\":[" + numberList(done) + "],\"errors\":" + jsonErrors(io.errors) + "}\n";
  } else {
    for (int32_t n : done) io.out += "message " + std::to_string(n) + " is back\n";
  }
  return rc;
}

int runLink(const Options& o, AreaToolIo& io) {
  if (o.positional.size() != 2) return usageError(io, "link takes one AREAID");
  const std::string& areaId = o.positional[1];
  AreaPtr area;
  if (int rc = openForJob(o, areaId, area, io); rc != kAreaToolOk) return rc;
  const msgarea::LinkReport r = msgarea::linkArea(*area, o.dryRun, progressLine(io, "linked"));
  if (io.progress) io.progress("");
  int rc = kAreaToolOk;
  // A failure here does not end the command: the area is still closed and the links counted so far
  // are still told.
  if (r.status != 0)
    rc = failure(io, "cannot-store", "the counters of area " + areaId + " were not written");
  if (!msgarea::closeArea(area)) rc = failure(io, "cannot-close", closingFailed(areaId));
  if (o.json) {
    io.out += "{\"dryRun\":" + std::string(o.dryRun ? "true" : "false") +
              ",\"links\":" + std::to_string(r.linksSet) +
              ",\"replies\":" + std::to_string(r.replies) + ",\"errors\":" + jsonErrors(io.errors) +
              "}\n";
  } else {
    io.out += std::to_string(r.linksSet) + " links" + (o.dryRun ? " would be" : "") + " set (" +
              std::to_string(r.replies) + " replies found their original)\n";
  }
  return rc;
}

int runRenumberOrPack(const Options& o, AreaToolIo& io) {
  const std::string& job = o.positional[0];
  if (o.positional.size() != 2) return usageError(io, job + " takes one AREAID");
  const std::string& areaId = o.positional[1];
  {
    // This object only proves that the base exists, so a missing one is answered as such and not
    // as a job the format lacks. It is disposed before rewriteBase makes its own.
    AreaPtr area;
    if (int rc = makeExistingArea(o, areaId, area, io); rc != kAreaToolOk) return rc;
    msgarea::disposeArea(area);
  }
  msgarea::MaintenanceReport report;
  report.progress = progressLine(io, job == "renumber" ? "renumbered" : "packed");
  std::string fault;
  const int16_t status = rewriteBase(o, job, areaId, &report, &fault);
  if (io.progress) io.progress("");
  if (status == msgarea::kStatusNotOffered) return notOffered(io, job, areaId);
  int rc = kAreaToolOk;
  // Reported before tellReport so that the JSON holds it. The report is still told after a stop,
  // with whatever the job had entered in it.
  if (status != 0) rc = failure(io, "stopped", job + " of " + areaId + " stopped: " + fault);
  tellReport(o, io, report, {});
  return rc;
}

int runPurge(const Options& o, AreaToolIo& io) {
  if (o.positional.size() != 2) return usageError(io, "purge takes one AREAID");
  // Equal means both or neither was given; exactly one of the two is accepted.
  if (o.keep.has_value() == o.olderThan.has_value())
    return usageError(io, "purge takes --keep N or --older-than DAYS");
  // -1 stands for no --keep, because 0 is a number that --keep accepts.
  int64_t keep = -1, days = 0;
  if (o.keep && !parseNumber(*o.keep, 0x7FFFFFFF, &keep))
    return usageError(io, "--keep " + *o.keep + " is not a number");
  if (o.olderThan && !parseNumber(*o.olderThan, 100000, &days)) {
    return usageError(io, "--older-than " + *o.olderThan + " is not a number of days");
  }
  const std::string& areaId = o.positional[1];
  AreaPtr area;
  if (int rc = openForJob(o, areaId, area, io); rc != kAreaToolOk) return rc;
  const support::DateTimeFields now = support::unpackDosDateTime(files::currentDosDateTime());
  const int64_t today = support::dateToJulianDay(now.year, now.month, now.day);
  // The choice is complete before the first deletion, so deleting cannot shift what is chosen.
  const std::vector<int32_t> chosen = msgarea::purgeChoice(*area, keep, days, today);
  int rc = kAreaToolOk;
  std::vector<int32_t> purged;
  if (o.dryRun) {
    // Nothing is deleted on a dry run, so the dry pack further down meets these messages undeleted
    // and its figures do not reckon with their removal.
    purged = chosen;
  } else {
    // In runs under one take of the lock, as copy stores.
    constexpr std::size_t kPerLock = 100;
    const auto shown = progressLine(io, "purged");
    bool locked = false;
    for (std::size_t i = 0; i < chosen.size(); ++i) {
      // With 250 chosen messages the lock is taken at 0, 100 and 200, and let go before each new
      // take, which gives other programs a turn between runs. The last run is unlocked after the
      // loop.
      if (i % kPerLock == 0) {
        if (locked) area->unlockBase();
        locked = area->lockBase();
        if (shown && i != 0) shown(static_cast<int64_t>(i), static_cast<int64_t>(chosen.size()));
      }
      // A message that no longer loads, deleted ones included, is passed over: it is neither a
      // failure nor counted as purged.
      if (!loadMessage(*area, chosen[i])) continue;  // gone meanwhile
      area->deleteMessage();
      // The outcome is read back from the message's own state, and only a confirmed deletion
      // enters the list.
      if (area->isDeleted()) {
        purged.push_back(chosen[i]);
      } else {
        rc = failure(io, "cannot-store",
                     "message " + std::to_string(chosen[i]) + " could not be deleted");
      }
    }
    if (locked) area->unlockBase();
    // The loop first shows progress at index 100, so 100 messages or fewer have shown none.
    if (io.progress && chosen.size() > kPerLock) io.progress("");
  }
  if (!msgarea::closeArea(area)) rc = failure(io, "cannot-close", closingFailed(areaId));
  msgarea::MaintenanceReport report;
  // The pack needs the base closed, which was done just above, and it runs only if every deletion
  // and the close succeeded. Otherwise the report stays empty and only the purged messages are
  // told.
  if (rc == kAreaToolOk) {
    report.progress = progressLine(io, "packed");
    std::string fault;
    const int16_t status = rewriteBase(o, "pack", areaId, &report, &fault);
    if (io.progress) io.progress("");
    // rc stays as it is: the messages are deleted, and only the space is not given back.
    if (status == msgarea::kStatusNotOffered) {
      io.err += "news-area: area " + areaId +
                " cannot be packed yet: the purged messages keep their room\n";
    } else if (status != 0) {
      rc = failure(io, "stopped", "the pack after the purge of " + areaId + " stopped: " + fault);
    }
  }
  tellReport(o, io, report, purged);
  return rc;
}

}  // namespace app::tool
