// CrashMail (the Debian package `crashmail`, with `crashwrite`) as an
// independent peer: a scratch tosser station with its own configuration,
// runs of its TOSS and SCAN commands, and a reader of the packets it leaves
// in its outbound directories. POSIX only: the peer is a Debian package,
// run through the shell with its own command lines.
//
// The packet reader is written from the public FTS-0001 layout (type 2 and
// 2+ headers, packed messages) and knows nothing of this project's code, so
// what it reports is what a FidoNet peer would see on the wire.
//
// A station lives in one directory:
//   crashmail.prefs, crashmail.log   its configuration and log
//   inbound/                         packets to toss (NNNNNNNN.pkt)
//   out/outbound, out/outbound.001   BinkleyTerm-style outbound: our zone in
//                                    outbound/, other zones in outbound.ZZZ/
//   netmail/                         the *.MSG netmail area (unless another
//                                    directory or a JAM base is given)
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "tests/testing/test_util.h"

namespace crashpeer {

namespace fs = std::filesystem;

// Where the package puts its programs.
inline constexpr const char* kCrashmail = "/usr/bin/crashmail";
inline constexpr const char* kCrashwrite = "/usr/bin/crashwrite";

// True when both programs are installed.
bool installed();
// The text for GTEST_SKIP when they are not.
inline constexpr const char* kMissing =
    "crashmail is not installed (Debian package crashmail: /usr/bin/crashmail, "
    "/usr/bin/crashwrite)";

// A 4D address. Text form: zone:net/node, ".point" only when not 0.
struct Address {
  uint16_t zone = 0, net = 0, node = 0, point = 0;
  std::string str() const;
  friend bool operator==(const Address&, const Address&) = default;
};
// Parses zone:net/node[.point]; false for anything else.
bool parseAddress(std::string_view text, Address* out);
// The address of a literal; all zero when it does not parse.
Address addr(std::string_view text);

// The station's configuration.
struct Config {
  std::vector<std::string> akas = {"2:5020/9999"};  // the first is the main one
  std::vector<std::string> nodes = {"2:5020/1"};    // known links (no password)
  fs::path netmail;     // the *.MSG netmail directory; empty: <dir>/netmail
  fs::path netmailJam;  // when set, the netmail area is this JAM base instead
                        // (path without extension; its directory is made)
  // An echomail area in a JAM base, exported to `uplink` (which must be one
  // of `nodes`); none when `echoTag` is empty.
  std::string echoTag;
  fs::path jamBase;  // path without extension
  std::string uplink = "2:5020/1";
  // FORCEINTL: an INTL line on every netmail packed, within a zone too.
  bool forceIntl = false;
};

// One message of a packet, as the bytes and its control lines say.
struct PacketMessage {
  // Net and node from the packed header; zones from INTL (else the packet
  // header's), points from FMPT and TOPT.
  Address orig, dest;
  uint16_t attr = 0, cost = 0;
  std::string date, to, from, subject;
  std::string area;                  // the AREA: tag of echomail; empty for netmail
  std::vector<std::string> kludges;  // the lines that start with byte 1, without it
  std::vector<std::string> lines;    // every other line but AREA: and SEEN-BY:
  std::vector<std::string> seenBy;   // the SEEN-BY: lines
  bool hasIntl = false;
};

struct Packet {
  std::string file;       // path relative to the outbound root ("outbound/139c04d2.out")
  Address orig, dest;     // of the packet header
  bool typePlus = false;  // the header is of type 2+ (capability word bit 0)
  std::string error;      // empty when the packet was read to its end mark
  std::vector<PacketMessage> messages;
};

// Reads a whole packet. False (and `error` set) when it is cut short or its
// header is not of type 2; the messages read until then are kept.
bool parsePacket(const std::string& bytes, Packet* out);

// A message to pack into a hand-made packet.
struct OutMessage {
  uint16_t origNet = 0, origNode = 0, destNet = 0, destNode = 0;
  uint16_t attr = 0x0001;  // Private
  std::string date = "05 Mar 24  14:07:30";
  std::string to, from, subject;
  std::vector<std::string> kludges;  // without byte 1, in this order before the text
  std::vector<std::string> lines;
};
// A type 2+ packet from `orig` to `dest` holding the messages.
std::string makePacket(const Address& orig, const Address& dest,
                       const std::vector<OutMessage>& messages);

// What crashwrite is given for one netmail.
struct NetmailRequest {
  std::string fromName, fromAddr, toName, toAddr, subject;
  std::vector<std::string> lines;
  bool noMsgid = false;
};

class Station {
 public:
  // Writes the configuration and makes the directories.
  Station(const fs::path& dir, Config config = Config());

  const fs::path& dir() const { return dir_; }
  fs::path prefs() const { return dir_ / "crashmail.prefs"; }
  fs::path inbound() const { return dir_ / "inbound"; }
  fs::path outboundRoot() const { return dir_ / "out"; }
  // The *.MSG netmail directory, or the directory of the JAM base.
  const fs::path& netmail() const { return netmail_; }

  // crashmail SETTINGS <prefs> <args>.
  testutil::RunResult run(const std::string& args);
  testutil::RunResult toss() { return run("TOSS"); }
  testutil::RunResult scan() { return run("SCAN"); }

  // A netmail packet made by crashwrite, put into inbound/ under the next
  // free name; the result of crashwrite.
  testutil::RunResult crashwrite(const NetmailRequest& r);
  // A hand-made packet put into inbound/ under the next free name.
  void putPacket(const std::string& bytes);

  // Every packet in the outbound tree (*.out, *.pkt), by file name.
  std::vector<Packet> outbound() const;
  std::string log() const { return testutil::readFile(dir_ / "crashmail.log"); }

 private:
  fs::path nextInboundName();

  fs::path dir_;
  fs::path netmail_;
  int packets_ = 0;
};

// The BinkleyTerm outbound file of unpacked netmail for a destination, as
// crashmail names it relative to the outbound root, with our zone `ownZone`
// in "outbound/" ("outbound.001/00ea0038.out", "outbound/139c04d2.pnt/00000005.out").
std::string outboundFile(const Address& dest, uint16_t ownZone);

}  // namespace crashpeer
