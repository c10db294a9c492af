// What a subscriber must find in the packets a tosser packs after the
// robot's runs: the answer to its request and the posting of the news,
// from the robot's address in its zone to the 4D address it wrote from.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tests/testing/crashmail_peer.h"

namespace robottest {

struct Requester {
  const char* what;
  std::string name, address;  // the 4D address the answers must reach
  std::string own;            // the robot's address in that zone
  std::string file;           // its outbound file, relative to the outbound root
};

struct PackedAnswer {
  const char* from;
  const char* subject;
  const char* firstLine;
};
// The answer to a SUBSCRIBE, then the posting of the news file.
inline constexpr PackedAnswer kPackedAnswers[] = {
    {"News Desk", "Subscribed", "You are subscribed."},
    {"News Robot", "Weekly news", "Line one of the news."}};

inline void expectPackedAnswer(const crashpeer::PacketMessage& m, const Requester& q,
                               const PackedAnswer& a) {
  EXPECT_TRUE(m.hasIntl);
  EXPECT_EQ(m.dest.str(), q.address);
  EXPECT_EQ(m.orig.str(), q.own);
  EXPECT_EQ(m.to, q.name);
  EXPECT_EQ(m.from, a.from);
  EXPECT_EQ(m.subject, a.subject);
  ASSERT_FALSE(m.lines.empty());
  EXPECT_EQ(m.lines[0], a.firstLine);
  EXPECT_EQ(m.lines.back(), " * Origin: Test station (" + q.own + ")");
  int msgids = 0, ours = 0;
  for (const std::string& k : m.kludges) {
    msgids += k.rfind("MSGID: ", 0) == 0;
    ours += k.rfind("MSGID: " + q.own + " ", 0) == 0;
  }
  EXPECT_EQ(msgids, 1);
  EXPECT_EQ(ours, 1);
}

}  // namespace robottest
