/*
 * Checks parsing against a table of texts, formatting against fixed strings, and then both
 * together by parsing formatted addresses back. The table covers absent parts, stray spaces,
 * domains, range limits and malformed numbers, and compares the whole record even when the parse
 * reports failure.
 */
#include "support/net_address.h"

#include <gtest/gtest.h>

namespace support {
namespace {

TEST(NetAddress, Parse) {
  // The point is 9 so that a case would fail if a missing point were taken from the defaults
  // instead of being 0.
  const NetAddress defaults{2, 5020, 52, 9};
  // A lone number after the zone is a node: "1:234" keeps the default net 5020. A leading $ means
  // hexadecimal, so "$10" is 16.
  struct Case {
    const char* text;
    bool valid;
    NetAddress expected;
  } cases[] = {
      {"1:234/56.7", true, {1, 234, 56, 7}},
      {"1:234/56", true, {1, 234, 56, 0}},
      {" 1 : 234 / 56 ", true, {1, 234, 56, 0}},
      {"56", true, {2, 5020, 56, 0}},
      {"234/56", true, {2, 234, 56, 0}},
      {"1:234", true, {1, 5020, 234, 0}},
      {".7", true, {2, 5020, 52, 7}},
      {"", true, {2, 5020, 52, 0}},
      {"1:234/56@fidonet", true, {1, 234, 56, 0}},
      {"1:234/56.0@fidonet.org", true, {1, 234, 56, 0}},
      {"1:234/56.x", true, {1, 234, 56, 0}},
      {"1:234/56.", true, {1, 234, 56, 0}},
      {"1:234/56.70000", true, {1, 234, 56, 0}},
      {"1:2x4/56", false, {1, 0, 56, 0}},
      {":234/5", false, {0, 234, 5, 0}},
      {"1:/5", false, {1, 0, 5, 0}},
      {"1:234/5x", false, {1, 234, 0, 0}},
      {"65535:65535/65535.65535", true, {65535, 65535, 65535, 65535}},
      {"65536:1/1", false, {0, 1, 1, 0}},
      {"-1:1/1", false, {0, 1, 1, 0}},
      {"$10:$20/$30.$1", true, {16, 32, 48, 1}},
  };
  for (const Case& c : cases) {
    // Starting from sevens exposes a field the parser leaves unwritten.
    NetAddress result{7, 7, 7, 7};
    EXPECT_EQ(parseNetAddress(c.text, defaults, &result), c.valid) << c.text;
    EXPECT_EQ(result, c.expected) << c.text << " -> " << formatNetAddress(result);
  }
}

TEST(NetAddress, Format) {
  EXPECT_EQ(formatNetAddress({1, 234, 56, 0}), "1:234/56");
  EXPECT_EQ(formatNetAddress({1, 234, 56, 7}), "1:234/56.7");
  // Zero net and node are still printed; only a zero point is left out.
  EXPECT_EQ(formatNetAddress({65535, 0, 0, 0}), "65535:0/0");
  EXPECT_EQ(formatNetAddress3D({1, 234, 56, 7}), "1:234/56");
  EXPECT_EQ(formatNetAddress4D({1, 234, 56, 0}), "1:234/56.0");
  EXPECT_EQ(formatNetAddress3D({65535, 65535, 65535, 0}), "65535:65535/65535");
}

TEST(NetAddress, FormatThenParseGivesTheAddressBack) {
  const NetAddress samples[] = {{2, 5020, 52, 0}, {2, 5020, 52, 16}, {65535, 65535, 65535, 65535}};
  for (const NetAddress& a : samples) {
    NetAddress back;
    // The defaults are all zero, so they cannot supply the nonzero parts expected back.
    EXPECT_TRUE(parseNetAddress(formatNetAddress(a), NetAddress{}, &back));
    EXPECT_EQ(back, a);
  }
  EXPECT_TRUE(NetAddress{}.isZero());
  // A point alone makes an address nonzero.
  EXPECT_FALSE((NetAddress{0, 0, 0, 1}).isZero());
}

}  // namespace
}  // namespace support
