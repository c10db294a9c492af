#include "msgarea/area_maintain.h"

#include <algorithm>
#include <functional>
#include <string_view>
#include <unordered_map>

#include "support/dates.h"

namespace msgarea {

namespace {

BaseMaintenance* maintenanceOf(MessageArea& area) { return dynamic_cast<BaseMaintenance*>(&area); }

// A walk that visits more than this is going round in circles.
constexpr int64_t kMaxWalk = 1 << 24;
// The control lines that name a message stand at the start of its text;
// a text that starts with more than this is not read further for them.
constexpr std::size_t kMaxKludgeBytes = 8192;

struct LinkNode {
  int32_t number = 0;
  int32_t replyTo = 0, firstReply = 0, nextReply = 0;
  std::string msgid, reply;
};

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The MSGID and REPLY values of the current message, from the control
// lines at the start of its text (where every writer puts them; formats
// that keep them apart hand them out first).
void readIds(MessageArea& area, LinkNode* node) {
  area.rewindText();
  std::string line;
  std::size_t seen = 0;
  auto take = [&]() {
    const std::string_view l(line);
    if (l.substr(0, 7) == "\x01MSGID:") node->msgid = std::string(trimmed(l.substr(7)));
    if (l.substr(0, 7) == "\x01REPLY:") node->reply = std::string(trimmed(l.substr(7)));
  };
  for (std::string_view run; seen < kMaxKludgeBytes && !(run = area.readTextRun()).empty();) {
    seen += run.size();
    for (char c : run) {
      if (c == '\r' || c == '\n' || c == 0) {
        if (line.empty()) continue;
        if (line[0] != '\x01') return;
        take();
        line.clear();
      } else {
        if (line.empty() && c != '\x01') return;  // the body begins
        line.push_back(c);
      }
    }
  }
  if (!line.empty() && line[0] == '\x01') take();
}

// Hands every live message to `each`, loaded, in number order; stops at a
// walk that does not advance or does not end.
void walkLive(MessageArea& area, const std::function<void(int32_t)>& each) {
  int32_t last = 0;
  int64_t steps = 0;
  for (area.seekFrom(1); area.msgFound() && ++steps < kMaxWalk; area.seekNext()) {
    const int32_t n = area.getMsgNumber();
    if (n <= last) break;
    last = n;
    area.readHeader();
    if (!area.isDeleted()) each(n);
  }
}

}  // namespace

int16_t undeleteMessage(MessageArea& area, int32_t number) {
  BaseMaintenance* own = maintenanceOf(area);
  return own != nullptr ? own->undeleteMessage(number) : kStatusNotOffered;
}

int16_t renumberArea(MessageArea& area, bool dryRun, MaintenanceReport* report) {
  BaseMaintenance* own = maintenanceOf(area);
  return own != nullptr ? own->renumberBase(dryRun, report) : kStatusNotOffered;
}

int16_t packArea(MessageArea& area, bool dryRun, MaintenanceReport* report) {
  BaseMaintenance* own = maintenanceOf(area);
  return own != nullptr ? own->packBase(dryRun, report) : kStatusNotOffered;
}

LinkReport linkArea(MessageArea& area, bool dryRun,
                    const std::function<void(int64_t, int64_t)>& progress) {
  LinkReport out;
  std::vector<LinkNode> nodes;
  walkLive(area, [&](int32_t n) {
    LinkNode node;
    node.number = n;
    node.replyTo = area.getReplyTo();
    node.firstReply = area.getFirstReply();
    node.nextReply = area.getNextReply();
    readIds(area, &node);
    nodes.push_back(std::move(node));
  });
  // The first message of a MSGID is its original: a copy tossed twice
  // does not take its answers away.
  std::unordered_map<std::string, std::size_t> byId;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (!nodes[i].msgid.empty()) byId.emplace(nodes[i].msgid, i);
  }
  // What each message's fields should hold: its original, and the answers
  // in number order.
  std::vector<int32_t> wantReplyTo(nodes.size()), wantFirst(nodes.size()), wantNext(nodes.size());
  std::vector<std::size_t> lastAnswer(nodes.size(), SIZE_MAX);
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    wantReplyTo[i] = nodes[i].replyTo;
    wantFirst[i] = nodes[i].firstReply;
    wantNext[i] = nodes[i].nextReply;
  }
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (nodes[i].reply.empty()) continue;
    auto it = byId.find(nodes[i].reply);
    if (it == byId.end() || it->second == i) continue;
    const std::size_t p = it->second;
    ++out.replies;
    wantReplyTo[i] = nodes[p].number;
    if (lastAnswer[p] == SIZE_MAX) {
      wantFirst[p] = nodes[i].number;
    } else {
      wantNext[lastAnswer[p]] = nodes[i].number;
    }
    lastAnswer[p] = i;
  }
  // The last answer of a chain ends it: a next reply left from an older
  // chain would lead elsewhere.
  for (std::size_t p = 0; p < nodes.size(); ++p) {
    if (lastAnswer[p] != SIZE_MAX) wantNext[lastAnswer[p]] = 0;
  }

  // The changes in runs under one take of the lock, as copy stores: a
  // tosser waits for a run, not for the whole area.
  constexpr int64_t kChangesPerLock = 100;
  int64_t changes = 0, total = 0;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    total += wantReplyTo[i] != nodes[i].replyTo || wantFirst[i] != nodes[i].firstReply ||
             wantNext[i] != nodes[i].nextReply;
  }
  bool locked = false;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const bool r = wantReplyTo[i] != nodes[i].replyTo, f = wantFirst[i] != nodes[i].firstReply,
               x = wantNext[i] != nodes[i].nextReply;
    if (!r && !f && !x) continue;
    if (dryRun) {
      out.linksSet += r + f + x;
      continue;
    }
    if (changes % kChangesPerLock == 0) {
      if (locked) area.unlockBase();
      locked = area.lockBase();
      if (progress && changes != 0) progress(changes, total);
    }
    ++changes;
    area.seekFrom(nodes[i].number);
    if (!area.msgFound() || area.getMsgNumber() != nodes[i].number) continue;  // gone meanwhile
    area.readHeader();
    if (area.isDeleted()) continue;
    if (r) area.setReplyTo(wantReplyTo[i]);
    if (f) area.setFirstReply(wantFirst[i]);
    if (x) area.setNextReply(wantNext[i]);
    area.rewriteHeader();
    // What the format holds, read back: a field it lacks (next reply in
    // *.MSG) or a number it cannot store is no link set.
    area.readHeader();
    out.linksSet += (r && area.getReplyTo() == wantReplyTo[i]) +
                    (f && area.getFirstReply() == wantFirst[i]) +
                    (x && area.getNextReply() == wantNext[i]);
  }
  if (locked && !area.unlockBase() && out.status == 0) out.status = kStatusUnlockFailed;
  return out;
}

int64_t dayOfDateText(const std::string& date) {
  auto two = [&](std::size_t at) -> int {
    if (at + 2 > date.size()) return -1;
    const char a = date[at] == ' ' ? '0' : date[at], b = date[at + 1];
    if (a < '0' || a > '9' || b < '0' || b > '9') return -1;
    return (a - '0') * 10 + (b - '0');
  };
  const int month = two(0), day = two(3), year = two(6);
  if (month < 1 || month > 12 || day < 1 || day > 31 || year < 0) return -1;
  return support::dateToJulianDay(year >= 80 ? 1900 + year : 2000 + year, month, day);
}

std::vector<int32_t> purgeChoice(MessageArea& area, int64_t keep, int64_t olderThanDays,
                                 int64_t today) {
  std::vector<int32_t> live, chosen;
  walkLive(area, [&](int32_t n) {
    live.push_back(n);
    if (keep < 0) {
      const int64_t written = dayOfDateText(area.getDateText());
      if (written >= 0 && today - written > olderThanDays) chosen.push_back(n);
    }
  });
  if (keep >= 0 && static_cast<int64_t>(live.size()) > keep) {
    chosen.assign(live.begin(), live.end() - keep);
  }
  return chosen;
}

}  // namespace msgarea
