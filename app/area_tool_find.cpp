// The filters of news-area list: which messages a listing shows. Each test
// looks at one message as the walk reaches it, so a listing of any length
// holds no more than the message at hand (and --last's few).
#include <string>

#include "app/area_tool_parts.h"
#include "msgarea/area_maintain.h"
#include "support/dates.h"
#include "support/strings.h"

namespace app::tool {

namespace {

// YYYY-MM-DD as a Julian day; -1 when it is no such date.
int64_t dayOfIsoDate(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return -1;
  int64_t year, month, day;
  if (!parseNumber(text.substr(0, 4), 9999, &year) || !parseNumber(text.substr(5, 2), 12, &month) ||
      !parseNumber(text.substr(8, 2), 31, &day) || year < 1980 || month == 0 || day == 0) {
    return -1;
  }
  return support::dateToJulianDay(static_cast<int>(year), static_cast<int>(month),
                                  static_cast<int>(day));
}

// Names and subjects are found as people type them: ASCII letters in either
// case, every other byte as it is (code page 866 has no case rule that all
// its readers share).
bool holdsPart(std::string_view text, const std::string& upperPart) {
  return support::upperCase(text).find(upperPart) != std::string::npos;
}

}  // namespace

int makeListFilter(const Options& o, AreaToolIo& io, ListFilter* f) {
  const bool utf8 = inputUtf8(o, io);
  const struct {
    const char* option;
    const std::optional<std::string>& given;
    std::optional<std::string>* part;
  } parts[] = {
      {"--from", o.from, &f->from}, {"--to", o.to, &f->to}, {"--subject", o.subject, &f->subject}};
  for (const auto& p : parts) {
    if (!p.given) continue;
    std::string text;
    std::size_t lost = 0;
    if (!takeInput(*p.given, utf8, &lost, &text)) {
      return refused(
          io, std::string(p.option) + " is not valid UTF-8; give --cp866 for code page 866 bytes");
    }
    // A character the areas cannot hold is in no message.
    if (lost != 0) f->nothing = true;
    *p.part = support::upperCase(text);
  }
  if (o.since && (f->sinceDay = dayOfIsoDate(*o.since)) < 0) {
    return usageError(io, "--since " + *o.since + " is not a date YYYY-MM-DD");
  }
  const struct {
    const char* option;
    const std::optional<std::string>& given;
    int64_t* value;
  } numbers[] = {{"--last", o.last, &f->last},
                 {"--unread", o.unread, &f->unreadUser},
                 {"--after", o.after, &f->after},
                 {"--limit", o.limit, &f->limit}};
  for (const auto& n : numbers) {
    if (n.given && !parseNumber(*n.given, 0x7FFFFFFF, n.value)) {
      return usageError(io, std::string(n.option) + " " + *n.given + " is not a number");
    }
  }
  // None of the last 0, or a page of none, is no listing anyone asks for.
  if ((o.last && f->last == 0) || (o.limit && f->limit == 0))
    return usageError(io, "--last and --limit count from 1");
  if (o.msgid) {
    if (!takeInput(*o.msgid, utf8, nullptr, &f->msgid.emplace())) {
      return refused(io, "--msgid is not valid UTF-8; give --cp866 for code page 866 bytes");
    }
    *f->msgid = support::trimBoth(*f->msgid, ' ');
  }
  return kAreaToolOk;
}

bool headerMatches(const ListFilter& f, const Record& r, int32_t lastRead) {
  if (f.nothing) return false;
  if (f.from && !holdsPart(r.from, *f.from)) return false;
  if (f.to && !holdsPart(r.to, *f.to)) return false;
  if (f.subject && !holdsPart(r.subject, *f.subject)) return false;
  // A message whose date means nothing is not known to be new.
  if (f.sinceDay >= 0 && msgarea::dayOfDateText(r.date) < f.sinceDay) return false;
  if (f.unreadUser >= 0 && r.number <= lastRead) return false;
  return true;
}

bool msgidMatches(MessageArea& area, const std::string& msgid) {
  // The MSGID line leads the text (JAM hands its subfields out first), so
  // the head's control lines are all that is read: no text of a long area
  // is read for the search.
  for (const std::string& line : readHeadKludges(area)) {
    constexpr std::string_view kTag = "MSGID:";
    if (line.size() < kTag.size() ||
        !support::equalsIgnoreCase(std::string_view(line).substr(0, kTag.size()), kTag)) {
      continue;
    }
    if (support::equalsIgnoreCase(
            support::trimBoth(std::string_view(line).substr(kTag.size()), ' '), msgid)) {
      return true;
    }
  }
  return false;
}

}  // namespace app::tool
