/*
 * Finds the bytes that matter to line cutting, either the first one in a range or all of a block
 * as a bitmap with one bit a byte. Both ways work through the widest steps that fit and finish
 * byte by byte, so no load reaches past the n bytes given. Whether 0x8D counts is a template flag,
 * settled at compile time. The step width changes only the speed: every path must mark the same
 * bytes, since callers mix scans and maps freely.
 */
#include "support/line_scan.h"

#include <bit>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

#include "support/coding.h"

namespace support {

namespace {

// One in every byte: multiplied by a byte value it repeats that value across the word, and
// subtracted it borrows from the bytes that are zero.
constexpr uint64_t kOnes = 0x0101010101010101ULL;
constexpr uint64_t kHighs = 0x8080808080808080ULL;

// Marks the zero bytes of v. Marks above a true zero may be false, but the
// lowest mark of each test is exact, and so is the lowest of their union.
constexpr uint64_t zeroBytes(uint64_t v) { return (v - kOnes) & ~v & kHighs; }

template <bool kWithSoftCr>
bool isLineByte(uint8_t b) {
  return b == 13 || b == 10 || b == 0 || (kWithSoftCr && b == kSoftCr);
}

// With SSE2 the eight-byte loop runs at most once and the byte loop at most seven times; without
// it the eight-byte loop does the bulk.
template <bool kWithSoftCr>
std::size_t scan(const uint8_t* p, std::size_t n) {
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8(13);
  const __m128i lf = _mm_set1_epi8(10);
  const __m128i nul = _mm_setzero_si128();
  const __m128i soft = _mm_set1_epi8(static_cast<char>(kSoftCr));
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)),
                               _mm_cmpeq_epi8(v, nul));
    if (kWithSoftCr) hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, soft));
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hit));
    // Bit k of the mask stands for p[i + k], so the lowest set bit is the earliest hit: bit 5 at i
    // = 32 gives 37.
    if (mask != 0) return i + static_cast<std::size_t>(std::countr_zero(mask));
  }
#endif
  for (; i + 8 <= n; i += 8) {
    // The first four bytes go into the low half, so that the lowest mark belongs to the earliest
    // byte.
    const uint64_t w = decodeFixed32(p + i) | static_cast<uint64_t>(decodeFixed32(p + i + 4)) << 32;
    // XOR with a repeated value turns the bytes equal to it into zero, which zeroBytes then marks.
    uint64_t marks = zeroBytes(w) | zeroBytes(w ^ (kOnes * 10)) | zeroBytes(w ^ (kOnes * 13));
    if (kWithSoftCr) marks |= zeroBytes(w ^ (kOnes * kSoftCr));
    // A mark is the top bit of its byte, so byte 3 shows as bit 31 and 31 / 8 gives 3. Only the
    // lowest mark may be used: with byte 0 zero and byte 1 equal to 1, the borrow marks byte 1 as
    // well.
    if (marks != 0) return i + static_cast<std::size_t>(std::countr_zero(marks)) / 8;
  }
  while (i < n && !isLineByte<kWithSoftCr>(p[i])) ++i;
  return i;
}

}  // namespace

std::size_t findLineByte(const uint8_t* p, std::size_t n) { return scan<false>(p, n); }

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
namespace {

// Sixty-four bytes a step with the AVX2 instructions where the processor
// has them, decided once at run time (the build assumes only SSE2). Marks
// whole 64-byte words; returns how far it got.
template <bool kWithSoftCr>
__attribute__((target("avx2"))) std::size_t markWide(const uint8_t* p, std::size_t n,
                                                     uint64_t* bits) {
  const __m256i cr = _mm256_set1_epi8(13);
  const __m256i lf = _mm256_set1_epi8(10);
  const __m256i nul = _mm256_setzero_si256();
  const __m256i soft = _mm256_set1_epi8(static_cast<char>(kSoftCr));
  std::size_t i = 0;
  for (; i + 64 <= n; i += 64) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 32));
    __m256i hitA =
        _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(a, cr), _mm256_cmpeq_epi8(a, lf)),
                        _mm256_cmpeq_epi8(a, nul));
    __m256i hitB =
        _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(b, cr), _mm256_cmpeq_epi8(b, lf)),
                        _mm256_cmpeq_epi8(b, nul));
    if (kWithSoftCr) {
      hitA = _mm256_or_si256(hitA, _mm256_cmpeq_epi8(a, soft));
      hitB = _mm256_or_si256(hitB, _mm256_cmpeq_epi8(b, soft));
    }
    // movemask returns a signed int, negative when byte 31 of the half is a hit. Going through
    // uint32_t keeps the sign from filling the upper 32 bits with false marks.
    bits[i / 64] = static_cast<uint32_t>(_mm256_movemask_epi8(hitA)) |
                   static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(hitB))) << 32;
  }
  // A multiple of 64, so the caller goes on at a word boundary: 192 for n = 200.
  return i;
}

// Reads as false until static initialization reaches it; a map built before then takes the
// narrower path and gets the same marks.
const bool kHasAvx2 = __builtin_cpu_supports("avx2");

}  // namespace
#endif

template <bool kWithSoftCr>
void LineByteMap::mark(const uint8_t* p, std::size_t n) {
  // Clears the marks of an earlier block, which the |= steps below rely on. The extra word lets
  // LineByteMap::find load bits_[word] even when it starts at the end of a block of exactly 64
  // bytes.
  bits_.assign(n / 64 + 1, 0);
  size_ = n;
  std::size_t i = 0;
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  if (kHasAvx2) i = markWide<kWithSoftCr>(p, n, bits_.data());
#endif
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8(13);
  const __m128i lf = _mm_set1_epi8(10);
  const __m128i nul = _mm_setzero_si128();
  const __m128i soft = _mm_set1_epi8(static_cast<char>(kSoftCr));
  // Returns 64 bits so that the shifts by up to 48 below lose no marks.
  auto lineBytes16 = [&](std::size_t at) -> uint64_t {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
    __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)),
                               _mm_cmpeq_epi8(v, nul));
    if (kWithSoftCr) hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, soft));
    return static_cast<uint32_t>(_mm_movemask_epi8(hit));
  };
  for (; i + 64 <= n; i += 64) {
    bits_[i / 64] = lineBytes16(i) | lineBytes16(i + 16) << 16 | lineBytes16(i + 32) << 32 |
                    lineBytes16(i + 48) << 48;
  }
  // Fills the last, partial word: for n = 100 the marks of bytes 64..79 and 80..95 go to bits 0
  // and 16 of word 1, and the byte loop adds 96..99.
  for (; i + 16 <= n; i += 16) bits_[i / 64] |= lineBytes16(i) << (i % 64);
#endif
  for (; i < n; ++i) {
    if (isLineByte<kWithSoftCr>(p[i])) bits_[i / 64] |= uint64_t{1} << (i % 64);
  }
}

void LineByteMap::build(const uint8_t* p, std::size_t n) { mark<false>(p, n); }
// Under rules that keep 0x8D as a letter this map would make LineCutter::take stop at each one and
// drop it, so the choice of build must follow the rules.
void LineByteMap::buildWithSoftCr(const uint8_t* p, std::size_t n) { mark<true>(p, n); }

std::size_t findLineByteOrSoftCr(const uint8_t* p, std::size_t n) { return scan<true>(p, n); }

}  // namespace support
