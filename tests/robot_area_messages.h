// The messages of an area of any format as the robot tests look at them:
// the header fields, the marks that tell who is to send it on, the text;
// and a station's netmail area in any format, as a tosser filled it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/area_factory.h"
#include "msgarea/area_contract.h"
#include "tests/robot_station.h"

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

// A netmail message as a tosser stores it.
inline void putNetmail(msgarea::MessageArea& area, const std::string& from,
                       const support::NetAddress& orig, const std::string& to,
                       const std::string& subject) {
  area.startMessage();
  area.setDateText("12-24-26");
  area.setTimeText("10:20:30");
  area.setOrigAddress(orig);
  area.setDestAddress({2, 5020, 9999, 0});
  area.setFromName(from);
  area.setToName(to);
  area.setSubject(subject);
  area.writeLine("please");
  ASSERT_EQ(area.writeMessage(), 0);
}

struct Netmail {
  std::string from;
  support::NetAddress orig;
  std::string to, subject;
};

// The station's netmail area in the format under test, holding `mail` as a
// tosser stored it, and named in the control file; its AreaId.
inline std::string netmailArea(Station& station, const msgarea::contract::Format& format,
                               const std::vector<Netmail>& mail) {
  fs::create_directories(station / "mail");
  const std::string areaId = format.areaIdIn((station / "mail").string());
  msgarea::AreaPtr area;
  EXPECT_TRUE(msgarea::openArea(area, areaId));
  if (!area) return areaId;
  area->setAreaKind(msgarea::kAreaNetmail);
  for (const Netmail& m : mail) putNetmail(*area, m.from, m.orig, m.to, m.subject);
  msgarea::closeArea(area);
  station.set("NetMailArea", areaId);
  return areaId;
}

}  // namespace robottest
