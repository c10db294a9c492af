/*
 * Runs the external crashmail and crashwrite programs in a directory of their own and translates
 * between FidoNet packets and plain structures. Constructing a Station lays out the directories
 * and writes the settings file that later runs depend on. Packets enter through putPacket or
 * crashwrite, run lets crashmail process them, and outbound parses what it left behind. makePacket
 * and parsePacket share one header layout, so a change to either must be matched in the other.
 */
#include "tests/testing/crashmail_peer.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <utility>

#include "support/coding.h"

namespace crashpeer {

namespace {

// FTS-0001 packet header: 58 bytes. Offsets of the fields read here; the
// 2+ ones (auxNet and the capability word onwards) follow FSC-0039/0048.
constexpr std::size_t kHeaderSize = 58;
// Byte offsets from the start of the packet. makePacket doesn't use them: it reaches the same
// positions by the order of its writes.
constexpr std::size_t kOrigNode = 0, kDestNode = 2, kPacketType = 18, kOrigNet = 20, kDestNet = 22,
                      kQOrigZone = 34, kQDestZone = 36, kAuxNet = 38, kCapValid = 40, kCapWord = 44,
                      kOrigZone = 46, kDestZone = 48, kOrigPoint = 50, kDestPoint = 52;
// A packed message: type word 2, then seven words, then a 20-byte date.
constexpr std::size_t kPackedFixed = 14, kDateSize = 20;

// Does no bounds check: the caller must know that two bytes exist at `at`.
uint16_t at16(const std::string& b, std::size_t at) {
  return support::decodeFixed16(reinterpret_cast<const uint8_t*>(b.data()) + at);
}

// A NUL-terminated string of at most `max` bytes before the NUL; advances
// `pos` past the NUL. False when the bytes end before a NUL.
bool cString(const std::string& b, std::size_t* pos, std::size_t max, std::string* out) {
  std::size_t nul = b.find('\0', *pos);
  // Exactly `max` bytes before the NUL still pass. On failure neither `pos` nor `out` has been
  // changed.
  if (nul == std::string::npos || nul - *pos > max) return false;
  *out = b.substr(*pos, nul - *pos);
  *pos = nul + 1;
  return true;
}

// Settings lines get a full four-part address: "1:2/3" becomes "1:2/3.0", and one with a point is
// left as it is.
std::string withPoint(const std::string& address) {
  return address.find('.') == std::string::npos ? address + ".0" : address;
}

// Lower-case and zero-padded; `digits` is a minimum width, so hex(26, 4) gives "001a" while a
// larger value is not shortened to fit.
std::string hex(unsigned value, int digits) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*x", digits, value);
  return buf;
}

// Takes zones from "INTL dest orig" and points from FMPT/TOPT.
void applyKludges(PacketMessage* m) {
  // INTL sets zone, net and node, FMPT and TOPT only the point, so their relative order doesn't
  // matter. If one kind is repeated, the last usable one wins.
  for (const std::string& k : m->kludges) {
    if (k.rfind("INTL ", 0) == 0) {
      std::string rest = k.substr(5);
      std::size_t space = rest.find(' ');
      Address d, o;
      // Both addresses must parse before either is applied, so a malformed INTL leaves the
      // packet's own zones in place and hasIntl unset.
      if (space != std::string::npos && parseAddress(rest.substr(0, space), &d) &&
          parseAddress(rest.substr(space + 1), &o)) {
        m->dest.zone = d.zone, m->dest.net = d.net, m->dest.node = d.node;
        m->orig.zone = o.zone, m->orig.net = o.net, m->orig.node = o.node;
        m->hasIntl = true;
      }
    } else if (k.rfind("FMPT ", 0) == 0) {
      m->orig.point = static_cast<uint16_t>(std::stoul(k.substr(5)));
    } else if (k.rfind("TOPT ", 0) == 0) {
      m->dest.point = static_cast<uint16_t>(std::stoul(k.substr(5)));
    }
  }
}

// Cuts the text at carriage returns, then sorts the lines into kludges, area tag, SEEN-BY and
// body, keeping the order within each group.
void splitText(const std::string& text, PacketMessage* m) {
  std::vector<std::string> raw;
  std::size_t start = 0;
  for (std::size_t at; (at = text.find('\r', start)) != std::string::npos; start = at + 1) {
    raw.push_back(text.substr(start, at - start));
    // Moving `at` onto the line feed makes the loop's step skip both characters: "a\r\nb\r" yields
    // "a" and "b".
    if (at + 1 < text.size() && text[at + 1] == '\n') ++at;
  }
  // A last line without a carriage return is kept; text ending in one adds no empty line.
  if (start < text.size()) raw.push_back(text.substr(start));
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const std::string& l = raw[i];
    // The control byte is tested first, so such a line is a kludge whatever follows. It is stored
    // without that byte, and the area without "AREA:", but SEEN-BY lines stay whole. AREA: counts
    // only on the very first line; further down it is body text.
    if (!l.empty() && l[0] == '\x01') {
      m->kludges.push_back(l.substr(1));
    } else if (i == 0 && l.rfind("AREA:", 0) == 0) {
      m->area = l.substr(5);
    } else if (l.rfind("SEEN-BY:", 0) == 0) {
      m->seenBy.push_back(l);
    } else {
      m->lines.push_back(l);
    }
  }
}

}  // namespace

// crashmail is a POSIX program: on Windows it is never there, and the tests
// that need it skip.
#ifdef _WIN32
bool installed() { return false; }
#else
bool installed() { return access(kCrashmail, X_OK) == 0 && access(kCrashwrite, X_OK) == 0; }
#endif

// Leaves out a zero point, which parseAddress reads back as 0, so the text form survives a round
// trip.
std::string Address::str() const {
  std::string s = std::to_string(zone) + ":" + std::to_string(net) + "/" + std::to_string(node);
  if (point != 0) s += "." + std::to_string(point);
  return s;
}

// Accepts zone:net/node with an optional .point and nothing after it; on failure `out` is
// untouched.
bool parseAddress(std::string_view text, Address* out) {
  unsigned z = 0, n = 0, f = 0, p = 0;
  int used = 0;
  std::string t(text);
  // %n stores the characters consumed and isn't counted in the result, hence 3. For "1:2/3.4" used
  // is 5 and more is 2, which together match the length of 7; "1:2/3x" fails because the rest
  // doesn't start with a point.
  if (std::sscanf(t.c_str(), "%u:%u/%u%n", &z, &n, &f, &used) != 3) return false;
  if (static_cast<std::size_t>(used) < t.size()) {
    int more = 0;
    if (std::sscanf(t.c_str() + used, ".%u%n", &p, &more) != 1 ||
        static_cast<std::size_t>(used + more) != t.size()) {
      return false;
    }
  }
  // Checked before narrowing to 16 bits, or 65536 would pass as 0.
  if (z > 0xFFFF || n > 0xFFFF || f > 0xFFFF || p > 0xFFFF) return false;
  *out = Address{static_cast<uint16_t>(z), static_cast<uint16_t>(n), static_cast<uint16_t>(f),
                 static_cast<uint16_t>(p)};
  return true;
}

// Shorthand for address literals: text that parseAddress refuses gives a default Address, with no
// sign of the error.
Address addr(std::string_view text) {
  Address a;
  if (!parseAddress(text, &a)) a = Address();
  return a;
}

// Fills `out` from the packet's bytes. A false return sets `error` but keeps the header fields and
// messages read up to that point.
bool parsePacket(const std::string& b, Packet* out) {
  // The caller sets the file name before parsing, so it must outlive the reset of the other
  // fields.
  const std::string file = out->file;
  *out = Packet();
  out->file = file;
  if (b.size() < kHeaderSize) {
    out->error = "shorter than a packet header";
    return false;
  }
  if (at16(b, kPacketType) != 2) {
    out->error = "not a type 2 packet";
    return false;
  }
  // Type 2+: the capability word is stored twice, once byte-swapped.
  const uint16_t cap = at16(b, kCapWord);
  const uint16_t capCopy = at16(b, kCapValid);
  // makePacket writes 0x0001 and the copy 0x0100, which swaps back to 0x0001 and matches. The test
  // of the low bit is needed as well, because two zero words would also match.
  out->typePlus = (cap & 1) && static_cast<uint16_t>((capCopy >> 8) | (capCopy << 8)) == cap;
  // Without the 2+ fields the zones come from the older pair of offsets, and the points stay 0.
  out->orig = {at16(b, kQOrigZone), at16(b, kOrigNet), at16(b, kOrigNode), 0};
  out->dest = {at16(b, kQDestZone), at16(b, kDestNet), at16(b, kDestNode), 0};
  if (out->typePlus) {
    out->orig.zone = at16(b, kOrigZone);
    out->dest.zone = at16(b, kDestZone);
    out->orig.point = at16(b, kOrigPoint);
    out->dest.point = at16(b, kDestPoint);
    // A point's packet names its boss's net in auxNet and -1 as its net.
    if (out->orig.net == 0xFFFF) out->orig.net = at16(b, kAuxNet);
  }

  std::size_t pos = kHeaderSize;
  while (true) {
    if (pos + 2 > b.size()) {
      out->error = "no end mark";
      return false;
    }
    const uint16_t type = at16(b, pos);
    // A zero type word ends the packet; bytes after it are not examined.
    if (type == 0) break;
    // Ensures the 14 + 20 = 34 fixed bytes are present before the unchecked at16 reads below.
    if (type != 2 || pos + kPackedFixed + kDateSize > b.size()) {
      out->error = "bad packed message at " + std::to_string(pos);
      return false;
    }
    PacketMessage m;
    // A packed message holds only net and node, so the zone is inherited from the packet header
    // and the point starts at 0 until the kludges are applied.
    m.orig = {out->orig.zone, at16(b, pos + 6), at16(b, pos + 2), 0};
    m.dest = {out->dest.zone, at16(b, pos + 8), at16(b, pos + 4), 0};
    m.attr = at16(b, pos + 10);
    m.cost = at16(b, pos + 12);
    std::string date = b.substr(pos + kPackedFixed, kDateSize);
    // Without a NUL, find returns npos and all 20 bytes are kept.
    m.date = date.substr(0, date.find('\0'));
    pos += kPackedFixed + kDateSize;
    std::string text;
    // The strings must be read in this order, since each call moves `pos` to the start of the
    // next.
    if (!cString(b, &pos, 35, &m.to) || !cString(b, &pos, 35, &m.from) ||
        !cString(b, &pos, 71, &m.subject) || !cString(b, &pos, b.size(), &text)) {
      out->error = "packed message cut short";
      return false;
    }
    // splitText collects the kludges that applyKludges then reads, so it has to come first.
    splitText(text, &m);
    applyKludges(&m);
    out->messages.push_back(std::move(m));
  }
  return true;
}

// Builds the header purely by appending: adding, dropping or resizing a field shifts all that
// follow, and the total must stay 58 bytes for the first message to be found.
std::string makePacket(const Address& orig, const Address& dest,
                       const std::vector<OutMessage>& messages) {
  std::string b;
  auto w = [&b](uint16_t v) { support::putFixed16(&b, v); };
  w(orig.node);
  w(dest.node);
  // A fixed time, with month 2 meaning March, keeps the bytes identical for the same arguments.
  for (uint16_t v : {2024, 2, 5, 14, 7, 30}) w(v);  // year, month (0-11), day, time
  w(0);                                             // baud
  w(2);                                             // packet type
  w(orig.net);
  w(dest.net);
  b += '\xFE';        // product code (low byte): none registered
  b += '\x01';        // revision, major
  b.append(8, '\0');  // password
  w(orig.zone);
  w(dest.zone);
  w(0);       // auxNet: the net above is the real one
  w(0x0100);  // capability word, byte-swapped copy
  b += '\0';  // product code, high byte
  b += '\0';  // revision, minor
  w(0x0001);  // capability word: 2+
  w(orig.zone);
  w(dest.zone);
  w(orig.point);
  w(dest.point);
  b.append(4, '\0');  // product data
  for (const OutMessage& m : messages) {
    w(2);
    w(m.origNode);
    w(m.destNode);
    w(m.origNet);
    w(m.destNet);
    w(m.attr);
    w(0);  // cost
    // At most 19 characters are taken, so the padding to 20 leaves at least one NUL.
    std::string date = m.date.substr(0, kDateSize - 1);
    date.resize(kDateSize, '\0');
    b += date;
    // The NULs are added as characters; as a string literal "\0" would add nothing. Lengths aren't
    // limited here, but parsePacket refuses names over 35 bytes and subjects over 71.
    b += m.to + '\0' + m.from + '\0' + m.subject + '\0';
    for (const std::string& k : m.kludges) b += "\x01" + k + "\r";
    for (const std::string& l : m.lines) b += l + "\r";
    b += '\0';
  }
  w(0);
  return b;
}

// Creates the directories and writes the settings file, so that run can be called straight after
// construction.
Station::Station(const fs::path& dir, Config config)
    : dir_(dir), netmail_(config.netmail.empty() ? dir / "netmail" : config.netmail) {
  // A JAM base is a path prefix for files, so the directory to create is its parent.
  if (!config.netmailJam.empty()) netmail_ = config.netmailJam.parent_path();
  for (const fs::path& d : {inbound(), outboundRoot() / "outbound", dir_ / "tmp",
                            dir_ / "pktcreate", dir_ / "bad", netmail_}) {
    fs::create_directories(d);
  }
  const std::string d = dir_.string();
  // The first AKA serves as the station's main address in the route and area lines; at() throws
  // when the list is empty.
  const std::string main = withPoint(config.akas.at(0));
  std::string p;
  p += "SYSOP \"Test Sysop\"\n";
  p += "LOGFILE \"" + d + "/crashmail.log\"\n";
  p += "LOGLEVEL 6\n";
  p += "DUPEFILE \"" + d + "/crashmail.dupes\" 1000\n";
  p += "DUPEMODE BAD\n";
  p += "STATSFILE \"" + d + "/crashmail.stats\"\n";
  // crashmail's JAM reader drops the kludge subfields (2000-2004) and with
  // them what tells it a message crosses zones: INTL always for JAM netmail.
  if (config.forceIntl || !config.netmailJam.empty()) p += "FORCEINTL\n";
  p += "INBOUND \"" + inbound().string() + "\"\n";
  p += "OUTBOUND \"" + (outboundRoot() / "outbound").string() + "\"\n";
  p += "PACKETDIR \"" + (outboundRoot() / "outbound").string() + "\"\n";
  p += "TEMPDIR \"" + d + "/tmp\"\n";
  p += "CREATEPKTDIR \"" + d + "/pktcreate\"\n";
  for (const std::string& a : config.akas) p += "AKA " + withPoint(a) + "\n";
  for (const std::string& n : config.nodes) p += "NODE " + withPoint(n) + " \"\" \"\"\n";
  // Without a route crashmail logs "message lost" and still marks it Sent.
  p += "ROUTE \"*:*/*.*\" \"*:*/*.*\" " + main + "\n";
  // MSG takes a directory with one file per message, JAM the path of the base itself.
  if (config.netmailJam.empty()) {
    p += "NETMAIL \"NETMAIL\" " + main + " MSG \"" + netmail_.string() + "\"\n";
  } else {
    p += "NETMAIL \"NETMAIL\" " + main + " JAM \"" + config.netmailJam.string() + "\"\n";
  }
  p += "AREA \"BAD\" " + main + " MSG \"" + d + "/bad\"\n";
  if (!config.echoTag.empty()) {
    p += "AREA \"" + config.echoTag + "\" " + main + " JAM \"" + config.jamBase.string() + "\"\n";
    // The line names no area, so it must stay directly after the AREA line it belongs to.
    p += "EXPORT %" + withPoint(config.uplink) + "\n";
  }
  testutil::writeFile(prefs(), p);
}

// `args` goes into the shell command unquoted, so several arguments can be passed and the caller
// must quote those that need it.
testutil::RunResult Station::run(const std::string& args) {
#ifdef _WIN32
  (void)args;
  return {};
#else
  return testutil::runCommand(
      std::string(kCrashmail) + " SETTINGS " + testutil::shellQuote(prefs().string()) + " " + args,
      dir_);
#endif
}

// Raises the counter on each call, so a name is used up even if no file follows. putPacket and
// crashwrite share it and thus don't overwrite each other's packets.
fs::path Station::nextInboundName() {
  return inbound() / (hex(static_cast<unsigned>(++packets_), 8) + ".pkt");
}

testutil::RunResult Station::crashwrite(const NetmailRequest& r) {
  // crashwrite names its packets by the clock: two in one second would
  // collide, so each is made alone and then renamed into inbound/.
  const fs::path work = dir_ / "crashwrite";
  // Leftovers from an earlier call would otherwise be moved and counted as this call's packets.
  fs::remove_all(work);
  fs::create_directories(work);
  std::string text;
  for (const std::string& l : r.lines) text += l + "\n";
  // Stored beside the work directory, not in it, or the loop below would take the text for a
  // packet.
  testutil::writeFile(dir_ / "crashwrite.txt", text);
  std::string cmd = std::string(kCrashwrite) + " DIR " + testutil::shellQuote(work.string()) +
                    " FROMNAME " + testutil::shellQuote(r.fromName) + " FROMADDR " + r.fromAddr +
                    " TONAME " + testutil::shellQuote(r.toName) + " TOADDR " + r.toAddr +
                    " SUBJECT " + testutil::shellQuote(r.subject) + " TEXT " +
                    testutil::shellQuote((dir_ / "crashwrite.txt").string());
  if (r.noMsgid) cmd += " NOMSGID";
#ifdef _WIN32
  testutil::RunResult res;
#else
  testutil::RunResult res = testutil::runCommand(cmd, dir_);
#endif
  int made = 0;
  for (const auto& e : fs::directory_iterator(work)) {
    fs::rename(e.path(), nextInboundName());
    ++made;
  }
  // Exactly one packet is expected: none or several turns a zero exit code into -1, while a
  // failure code from the program is kept.
  if (made != 1 && res.exitCode == 0) res.exitCode = -1;
  return res;
}

void Station::putPacket(const std::string& bytes) { testutil::writeFile(nextInboundName(), bytes); }

std::vector<Packet> Station::outbound() const {
  std::vector<Packet> out;
  // Starting at the root covers the directories of other zones and the .pnt directories of points.
  for (const auto& e : fs::recursive_directory_iterator(outboundRoot())) {
    if (!e.is_regular_file()) continue;
    const std::string ext = e.path().extension().string();
    if (ext != ".out" && ext != ".pkt") continue;
    Packet p;
    p.file = fs::relative(e.path(), outboundRoot()).string();
    // The result is ignored on purpose of the return value: a packet that fails to parse is still
    // listed, with its `error` set.
    parsePacket(testutil::readFile(e.path()), &p);
    out.push_back(std::move(p));
  }
  // Directory iteration has no specified order, so sorting by path makes the result repeatable.
  std::sort(out.begin(), out.end(),
            [](const Packet& a, const Packet& b) { return a.file < b.file; });
  return out;
}

// Gives the path relative to the outbound root, the form outbound() stores in Packet::file. For
// 2:100/10.5 with own zone 1 it is "outbound.002/0064000a.pnt/00000005.out"; without the point,
// "outbound.002/0064000a.out".
std::string outboundFile(const Address& dest, uint16_t ownZone) {
  std::string dir = dest.zone == ownZone ? "outbound" : "outbound." + hex(dest.zone, 3);
  std::string base = hex(dest.net, 4) + hex(dest.node, 4);
  if (dest.point == 0) return dir + "/" + base + ".out";
  return dir + "/" + base + ".pnt/" + hex(dest.point, 8) + ".out";
}

}  // namespace crashpeer
