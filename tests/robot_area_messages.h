// The messages of an area of any format as the robot tests look at them:
// the header fields, the marks that tell who is to send it on, the text.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "msgarea/area_factory.h"

namespace robottest {

struct AreaMessage {
  int32_t number = 0;
  std::string from, to, subject;
  support::NetAddress orig, dest;
  bool received = false, local = false, isPrivate = false, sent = false, exportPending = false;
  std::vector<std::string> lines;
};

// Every live message of the netmail area `areaId`, in order.
inline std::vector<AreaMessage> readAreaMessages(const std::string& areaId) {
  std::vector<AreaMessage> out;
  msgarea::AreaPtr area;
  EXPECT_TRUE(msgarea::openArea(area, areaId));
  if (!area) return out;
  area->setAreaKind(msgarea::kAreaNetmail);
  for (area->seekFrom(1); area->msgFound() && out.size() < 100; area->seekNext()) {
    area->readHeader();
    if (area->isDeleted()) continue;
    AreaMessage m;
    m.number = area->getMsgNumber();
    m.from = area->getFromName();
    m.to = area->getToName();
    m.subject = area->getSubject();
    area->getOrigAddress(m.orig);
    area->getDestAddress(m.dest);
    m.received = area->isReceived();
    m.local = area->isLocal();
    m.isPrivate = area->isPrivate();
    m.sent = area->isSent();
    m.exportPending = area->isExportPending();
    area->rewindText();
    while (!area->textEnded() && m.lines.size() < 1000) m.lines.emplace_back(area->readLine(255));
    out.push_back(m);
  }
  msgarea::closeArea(area);
  return out;
}

}  // namespace robottest
