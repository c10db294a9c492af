// Two nodes on this machine, each with crashmail and binkd, talking binkp
// over 127.0.0.1: node A (2:5020/9999, and 1:234/1 in zone 1) runs the
// robot, node B (1:234/56) has a user who subscribes. B's crashmail packs
// the request, B's binkd delivers it in a poll of A's binkd, A's mail
// batch (news-batch: toss, /TRACK, scan) answers, and the next poll brings
// the answer back for B's crashmail to toss; then a /NEWS posting goes the
// same way. What B's user finds is checked in B's netmail directory, as
// crashmail stored it. POSIX only: the peers are Debian packages, run
// through the shell, and the mail batch is a shell script.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/robot_station.h"
#include "tests/testing/crashmail_peer.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using robottest::MsgFile;

constexpr const char* kBinkd = "/usr/sbin/binkd";
// A poll ends by itself once both sides have sent what they hold; this
// bounds one that hangs.
constexpr int kPollSeconds = 30;

// A port on 127.0.0.1 that nobody listens on now (the kernel's choice).
int freePort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = 0;
  if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
    port = ntohs(a.sin_port);
  }
  if (fd >= 0) close(fd);
  return port;
}

bool accepts(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  const bool ok = fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  if (fd >= 0) close(fd);
  return ok;
}

// One node's binkd: its configuration beside the node's crashmail, whose
// BinkleyTerm outbound (OUTBOUND and PACKETDIR) is binkd's outbound of the
// node's zone, and whose inbound is binkd's secure inbound.
struct BinkdNode {
  fs::path conf;
  fs::path log;
};

BinkdNode writeBinkd(const crashpeer::Station& node, uint16_t zone,
                     const std::vector<std::string>& akas, const std::string& peer, int port) {
  const fs::path dir = node.dir();
  fs::create_directories(dir / "binkd-temp");
  fs::create_directories(dir / "binkd-unsecure");
  std::string c;
  c += "domain fidonet " + (node.outboundRoot() / "outbound").string() + " " +
       std::to_string(zone) + "\n";
  c += "address";
  for (const std::string& a : akas) c += " " + a + "@fidonet";
  c += "\n";
  c += "sysname \"" + dir.filename().string() + "\"\nsysop \"Test Sysop\"\nlocation \"test\"\n";
  c += "nodeinfo 115200,TCP,BINKP\n";
  c += "inbound " + node.inbound().string() + "\n";
  c += "inbound-nonsecure " + (dir / "binkd-unsecure").string() + "\n";
  c += "temp-inbound " + (dir / "binkd-temp").string() + "\n";
  c += "iport " + std::to_string(port) + "\noport " + std::to_string(port) + "\n";
  c += "bindaddr 127.0.0.1\n";
  c += "pid-file " + (dir / "binkd.pid").string() + "\n";
  c += "log " + (dir / "binkd.log").string() + "\nloglevel 4\nconlog 0\n";
  // Mail goes only to a node that gave the password.
  c += "send-if-pwd\n";
  c += "node " + peer + "@fidonet 127.0.0.1:" + std::to_string(port) + " round-trip -\n";
  testutil::writeFile(dir / "binkd.conf", c);
  return {dir / "binkd.conf", dir / "binkd.log"};
}

// `binkd -s`, stopped (TERM, then KILL after five seconds) when it goes.
class BinkdServer {
 public:
  BinkdServer(const BinkdNode& node, const fs::path& output) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::string binkd = kBinkd, server = "-s", conf = node.conf.string();
    char* argv[] = {binkd.data(), server.data(), conf.data(), nullptr};
    if (posix_spawn(&pid_, kBinkd, &actions, nullptr, argv, environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~BinkdServer() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    for (int i = 0; i < 50; ++i) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  BinkdServer(const BinkdServer&) = delete;
  BinkdServer& operator=(const BinkdServer&) = delete;

  bool started() const { return pid_ > 0; }
  bool running() const { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }

 private:
  pid_t pid_ = -1;
};

std::vector<std::pair<int, MsgFile>> messagesIn(const fs::path& dir) {
  std::vector<std::pair<int, MsgFile>> out;
  for (const auto& [n, p] : robottest::messageFiles(dir)) {
    out.push_back({n, robottest::parseMsg(testutil::readFile(p))});
  }
  return out;
}

std::vector<std::string> kludgesOf(const MsgFile& m) {
  std::vector<std::string> k;
  for (const std::string& l : m.lines) {
    if (!l.empty() && l[0] == '\x01') k.push_back(l.substr(1));
  }
  return k;
}

std::vector<std::string> textOf(const MsgFile& m) {
  std::vector<std::string> t;
  for (const std::string& l : m.lines) {
    if (l.empty() || l[0] != '\x01') t.push_back(l);
  }
  return t;
}

// What B's user must find: from the robot's zone-1 address to the user's,
// INTL with both, the robot's MSGID, no points.
void expectDelivered(const MsgFile& m, const std::string& from, const std::string& subject,
                     const std::string& firstLine) {
  EXPECT_EQ(m.to, "Ivan Petrov");
  EXPECT_EQ(m.from, from);
  EXPECT_EQ(m.subject, subject);
  EXPECT_EQ(m.origNet, 234);
  EXPECT_EQ(m.origNode, 1);
  EXPECT_EQ(m.destNet, 234);
  EXPECT_EQ(m.destNode, 56);
  int intl = 0, msgid = 0, points = 0;
  for (const std::string& k : kludgesOf(m)) {
    intl += k == "INTL 1:234/56 1:234/1";
    msgid += k.rfind("MSGID: 1:234/1 ", 0) == 0;
    points += k.rfind("FMPT", 0) == 0 || k.rfind("TOPT", 0) == 0;
  }
  EXPECT_EQ(intl, 1);
  EXPECT_EQ(msgid, 1);
  EXPECT_EQ(points, 0);
  const std::vector<std::string> text = textOf(m);
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.front(), firstLine);
  EXPECT_EQ(text.back(), " * Origin: Test station (1:234/1)");
}

TEST(RobotBinkdRoundTrip, SubscriptionAndNewsTravelBetweenTwoNodes) {
  if (!crashpeer::installed()) GTEST_SKIP() << crashpeer::kMissing;
  if (access(kBinkd, X_OK) != 0) {
    GTEST_SKIP() << "binkd is not installed (Debian package binkd: " << kBinkd << ")";
  }
  const int port = freePort();
  ASSERT_NE(port, 0);

  robottest::Station robot;
  testutil::TempDir nodes;
  crashpeer::Config configA;
  configA.akas = {"2:5020/9999", "1:234/1"};
  configA.nodes = {"1:234/56"};
  configA.netmail = robot / "netmail";
  crashpeer::Station tosserA(nodes / "node-a", configA);
  crashpeer::Config configB;
  configB.akas = {"1:234/56"};
  configB.nodes = {"2:5020/9999"};
  crashpeer::Station tosserB(nodes / "node-b", configB);
  const BinkdNode binkdA = writeBinkd(tosserA, 2, configA.akas, "1:234/56", port);
  const BinkdNode binkdB = writeBinkd(tosserB, 1, configB.akas, "2:5020/9999", port);

  // A's mail batch as the package runs it, with this station and tosser.
  const std::string batch = std::string(NEWS_TESTDATA) + "/../../packaging/news-batch";
  testutil::writeFile(
      nodes / "news.default",
      "NEWS_STATION=" + testutil::shellQuote(robot.path().string()) + "\n" + "NEWS_LOCK=" +
          testutil::shellQuote((nodes / "mail.lock").string()) + "\n" + "NEWS_TOSS=" +
          testutil::shellQuote(std::string(crashpeer::kCrashmail) + " SETTINGS " +
                               tosserA.prefs().string() + " TOSS") +
          "\n" + "NEWS_SCAN=" +
          testutil::shellQuote(std::string(crashpeer::kCrashmail) + " SETTINGS " +
                               tosserA.prefs().string() + " SCAN") +
          "\n" + "NEWS_PROGRAM=" +
          testutil::shellQuote(fs::absolute(testutil::program("news")).string()) + "\n");
  auto runBatch = [&](const std::string& mode) {
    robot.writeText("NEWS.Ctl", robot.settings);
    return testutil::runCommand(
        "LC_ALL=C NEWS_DEFAULTS=" + testutil::shellQuote((nodes / "news.default").string()) +
        " sh " + testutil::shellQuote(batch) + " " + mode);
  };
  BinkdServer server(binkdA, nodes / "binkd-a.out");
  ASSERT_TRUE(server.started());
  bool listening = false;
  for (int i = 0; i < 100 && !(listening = accepts(port)) && server.running(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(listening) << testutil::readFile(nodes / "binkd-a.out")
                         << testutil::readFile(binkdA.log);
  // One session of B with A: B sends what it has waiting, A what it holds for B.
  auto poll = [&]() {
    testutil::RunResult r =
        testutil::runCommand("timeout " + std::to_string(kPollSeconds) + " " + kBinkd +
                             " -p -P 2:5020/9999 " + testutil::shellQuote(binkdB.conf.string()));
    r.out += testutil::readFile(binkdB.log) + testutil::readFile(binkdA.log);
    return r;
  };
  auto inboundPackets = [](const crashpeer::Station& s) {
    int n = 0;
    for (const auto& e : fs::directory_iterator(s.inbound())) n += e.path().extension() == ".pkt";
    return n;
  };

  // The user on B writes to the robot; crashmail exports Local netmail
  // and never 1.msg.
  robottest::Request request;
  request.from = "Ivan Petrov";
  request.origNet = 234, request.origNode = 56;
  request.attr = robottest::kAttrLocal | robottest::kAttrPrivate;
  request.kludges = {"INTL 2:5020/9999 1:234/56", "MSGID: 1:234/56 5e0a1b2c"};
  request.body = {"Please subscribe me.", "--- editor"};
  testutil::writeFile(tosserB.netmail() / "2.msg", robottest::msgBytes(request));
  testutil::RunResult r = tosserB.scan();
  ASSERT_EQ(r.exitCode, 0) << r.out;
  ASSERT_TRUE(fs::exists(tosserB.outboundRoot() / "outbound.002/139c270f.out")) << r.out;

  r = poll();
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_FALSE(fs::exists(tosserB.outboundRoot() / "outbound.002/139c270f.out")) << r.out;
  ASSERT_EQ(inboundPackets(tosserA), 1) << r.out;

  r = runBatch("mail");
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(inboundPackets(tosserA), 0) << r.out;
  ASSERT_TRUE(fs::exists(tosserA.outboundRoot() / "outbound.001/00ea0038.out")) << r.out;

  r = poll();
  ASSERT_EQ(r.exitCode, 0) << r.out;
  ASSERT_EQ(inboundPackets(tosserB), 1) << r.out;
  r = tosserB.toss();
  ASSERT_EQ(r.exitCode, 0) << r.out;
  auto atB = messagesIn(tosserB.netmail());
  ASSERT_EQ(atB.size(), 2u) << r.out;
  {
    SCOPED_TRACE("the answer to SUBSCRIBE");
    expectDelivered(atB[1].second, "News Desk", "Subscribed", "You are subscribed.");
  }

  robot.writeText("news/weekly.txt", {"SUBJ: Weekly news", "Line one of the news."});
  r = runBatch("news");
  ASSERT_EQ(r.exitCode, 0) << r.out;
  r = poll();
  ASSERT_EQ(r.exitCode, 0) << r.out;
  r = tosserB.toss();
  ASSERT_EQ(r.exitCode, 0) << r.out;
  atB = messagesIn(tosserB.netmail());
  ASSERT_EQ(atB.size(), 3u) << r.out;
  {
    SCOPED_TRACE("the news posting");
    expectDelivered(atB[2].second, "News Robot", "Weekly news", "Line one of the news.");
  }
  EXPECT_TRUE(server.running()) << testutil::readFile(binkdA.log);
}

}  // namespace
