/*
 * Writes addresses as text and parses them back. The parser eats a copy of the text from both
 * ends: the domain goes first, then zone and net from the front and the point from the back, so
 * what remains is the node. For 2:5020/52.7@x that gives 2, 5020, 7 and last 52.
 */
#include "support/net_address.h"

#include "support/strings.h"

namespace support {

std::string formatNetAddress(const NetAddress& a) {
  std::string out = formatNetAddress3D(a);
  if (a.point != 0) out += "." + intToStr(a.point);
  return out;
}

std::string formatNetAddress3D(const NetAddress& a) {
  return intToStr(a.zone) + ":" + intToStr(a.net) + "/" + intToStr(a.node);
}

std::string formatNetAddress4D(const NetAddress& a) {
  return formatNetAddress3D(a) + "." + intToStr(a.point);
}

bool parseNetAddress(std::string_view text, const NetAddress& defaults, NetAddress* result) {
  bool valid = true;
  auto component = [&valid](std::string_view part, uint16_t* field) {
    // Blanks are trimmed first because strToWord fails on a trailing one. A failure stores 0 and
    // parsing goes on.
    if (strToWord(trimBoth(part, ' '), field) != 0) valid = false;
  };

  std::string rest = trimBoth(upperCase(text), ' ');
  if (std::size_t at = rest.find('@'); at != std::string::npos) rest.erase(at);

  // Only a missing colon brings in the default zone; ":5020/1" has an empty zone, which is
  // malformed.
  if (std::size_t colon = rest.find(':'); colon != std::string::npos) {
    component(std::string_view(rest).substr(0, colon), &result->zone);
    rest.erase(0, colon + 1);
  } else {
    result->zone = defaults.zone;
  }

  if (std::size_t slash = rest.find('/'); slash != std::string::npos) {
    component(std::string_view(rest).substr(0, slash), &result->net);
    rest.erase(0, slash + 1);
  } else {
    result->net = defaults.net;
  }

  result->point = 0;
  if (std::size_t dot = rest.find('.'); dot != std::string::npos) {
    // A point that is no number leaves the node address: point 0, still valid.
    if (strToWord(trimBoth(std::string_view(rest).substr(dot + 1), ' '), &result->point) != 0) {
      result->point = 0;
    }
    rest.erase(dot);
  }

  rest = trimBoth(rest, ' ');
  // An empty node is not an error: ".5" takes zone, net and node from the defaults and point 5.
  if (!rest.empty()) {
    component(rest, &result->node);
  } else {
    result->node = defaults.node;
  }
  return valid;
}

}  // namespace support
