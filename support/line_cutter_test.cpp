#include "support/line_cutter.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace support {
namespace {

struct Cut {
  std::string line;
  std::size_t used;
  bool wrapped;
  bool operator==(const Cut&) const = default;
};

// The lines of `text`, each fed to the cutter in blocks of at most `piece`
// bytes (0: the rest of the text at once), with or without a map.
std::vector<Cut> cutAll(const std::string& text, const LineRules& rules, std::size_t width,
                        std::size_t piece, bool mapped) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  LineByteMap map;
  if (rules.softCrEndsLine) {
    map.buildWithSoftCr(bytes, text.size());
  } else {
    map.build(bytes, text.size());
  }
  std::vector<Cut> out;
  LineCutter cutter;
  std::size_t pos = 0;
  bool wrapped = false;
  while (pos < text.size() && out.size() < 10000) {
    cutter.start(rules, width, wrapped);
    std::size_t at = pos;
    for (;;) {
      const std::size_t rest = text.size() - at;
      const std::size_t n = piece == 0 ? rest : std::min(piece, rest);
      const LineBlock block{bytes + at, n, mapped ? &map : nullptr, at};
      if (cutter.take(block, at + n == text.size())) break;
      at += n;
    }
    out.push_back({std::string(cutter.line()), cutter.used(), cutter.wrapped()});
    pos += cutter.used();
    wrapped = cutter.wrapped();
  }
  return out;
}

// A line fed in pieces, as a reader over read windows feeds it, comes out
// as the line fed whole: the same bytes, the same length used, the same
// wrap mark, with the map or with the scan.
TEST(LineCutter, PiecesCutAsTheWhole) {
  std::mt19937 rng(19);
  const char alphabet[] = {'a', 'b', ' ', ' ', '\r', '\n', '\0', static_cast<char>(0x8D), 'c'};
  for (int round = 0; round < 400; ++round) {
    std::string text;
    const std::size_t length = rng() % 700;
    while (text.size() < length) {
      if (rng() % 6 == 0) {
        text += std::string(1 + rng() % 300, static_cast<char>('d' + rng() % 20));
      } else {
        text.push_back(alphabet[rng() % sizeof alphabet]);
      }
    }
    const LineRules rules = round % 2 == 0 ? kLettersOnly : kWithSoftCr;
    const std::size_t width = std::vector<std::size_t>{1, 3, 8, 79, 255, 300}[rng() % 6];
    const std::vector<Cut> whole = cutAll(text, rules, width, 0, true);
    for (std::size_t piece : {1, 2, 7, 64}) {
      EXPECT_EQ(cutAll(text, rules, width, piece, round % 3 == 0), whole)
          << "round " << round << ", width " << width << ", pieces of " << piece;
    }
  }
}

}  // namespace
}  // namespace support
