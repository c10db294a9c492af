// FidoNet addresses: the NetAddress record and its text forms.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace support {

struct NetAddress {
  uint16_t zone = 0;
  uint16_t net = 0;
  uint16_t node = 0;
  uint16_t point = 0;  // 0: the node itself

  bool isZero() const { return zone == 0 && net == 0 && node == 0 && point == 0; }
  friend bool operator==(const NetAddress&, const NetAddress&) = default;
};

// zone:net/node, with ".point" only when the point is not 0.
std::string formatNetAddress(const NetAddress& a);
// zone:net/node, never a point (the INTL line).
std::string formatNetAddress3D(const NetAddress& a);
// zone:net/node.point, the point always shown (".0" for a node).
std::string formatNetAddress4D(const NetAddress& a);
// Parses zone:net/node.point@domain; missing zone, net and node come from
// `defaults`, a missing point is 0, the domain is dropped. Returns false for a
// malformed zone, net or node (a malformed point is silently 0); `result` is
// filled in every case.
bool parseNetAddress(std::string_view text, const NetAddress& defaults, NetAddress* result);

}  // namespace support
