/*
 * Tracks used message numbers in a bit set, with a side map for on-disk spellings that differ from
 * the canonical one and a cached highest number. numberOfName turns a file name into the number
 * that add takes along with that name; lookups, walks and names are then answered from memory.
 * add, remove and clear must keep bits, map and cache in step.
 */
#include "formats/msg/msg_number_set.h"

#include <bit>
#include <charconv>
#include <system_error>

#include "support/strings.h"

namespace msgfmt {

void MsgNumberSet::clear() {
  bits_.fill(0);
  otherNames_.clear();
  highest_ = 0;
}

void MsgNumberSet::add(int32_t n, std::string_view diskName) {
  if (n < 1 || n > kMaxMsgNumber || contains(n)) return;
  bits_[n / 8] = static_cast<uint8_t>(bits_[n / 8] | (1u << (n % 8)));
  // While the cache is -1 it stays so: n may lie below a number still present, so only a search
  // can tell.
  if (highest_ >= 0 && n > highest_) highest_ = n;
  if (!diskName.empty() && !isCanonicalName(n, diskName)) otherNames_[n] = std::string(diskName);
}

// canonicalName(n) == name, without building the name: a scan asks it for
// every entry of the directory.
bool MsgNumberSet::isCanonicalName(int32_t n, std::string_view name) {
  char digits[12];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, n);
  if (ec != std::errc()) return false;
  const std::string_view number(digits, static_cast<std::size_t>(end - digits));
  // Compares digits and case exactly: for 12, both 12.MSG and 0012.msg differ, and add remembers
  // them.
  return name.size() == number.size() + 4 && name.substr(0, number.size()) == number &&
         name.substr(number.size()) == ".msg";
}

void MsgNumberSet::remove(int32_t n) {
  if (n < 1 || n > kMaxMsgNumber) return;
  bits_[n / 8] = static_cast<uint8_t>(bits_[n / 8] & ~(1u << (n % 8)));
  if (n == highest_) highest_ = -1;
  // A number added again later must not inherit the old file's spelling.
  otherNames_.erase(n);
}

bool MsgNumberSet::contains(int32_t n) const {
  return n >= 1 && n <= kMaxMsgNumber && (bits_[n / 8] & (1u << (n % 8))) != 0;
}

int32_t MsgNumberSet::count() const {
  int32_t total = 0;
  for (uint8_t b : bits_) total += std::popcount(b);
  return total;
}

int32_t MsgNumberSet::highest() const {
  if (highest_ >= 0) return highest_;
  highest_ = 0;
  for (std::size_t i = kBytes; i-- > 0;) {
    if (bits_[i] != 0) {
      // If byte 1 holds only number 9 it is 0x02, with six leading zeros: 8 + (7 - 6) = 9.
      highest_ = static_cast<int32_t>(i * 8) + (7 - std::countl_zero(bits_[i]));
      break;
    }
  }
  return highest_;
}

int32_t MsgNumberSet::next(int32_t n) const {
  for (int32_t k = n < 0 ? 1 : n + 1; k <= kMaxMsgNumber; ++k) {
    if ((k % 8) == 0 && bits_[k / 8] == 0) {
      // With the loop's own ++k this lands on the next multiple of 8, so the byte test applies
      // again at once.
      k += 7;  // a whole empty byte
      continue;
    }
    if (contains(k)) return k;
  }
  return 0;
}

int32_t MsgNumberSet::previous(int32_t n) const {
  for (int32_t k = n > kMaxMsgNumber + 1 ? kMaxMsgNumber : n - 1; k >= 1; --k) {
    if (contains(k)) return k;
  }
  return 0;
}

std::string MsgNumberSet::diskName(int32_t n) const {
  auto it = otherNames_.find(n);
  return it != otherNames_.end() ? it->second : canonicalName(n);
}

void MsgNumberSet::appendDiskName(int32_t n, std::string* out) const {
  auto it = otherNames_.find(n);
  if (it != otherNames_.end()) {
    out->append(it->second);
    return;
  }
  char digits[12];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, n);
  if (ec == std::errc()) out->append(digits, end);
  out->append(".msg");
}

int32_t MsgNumberSet::numberOfName(std::string_view name) {
  // The first dot counts, so 12.bak.msg leaves "bak.msg" as the extension and gives 0.
  std::size_t dot = name.find('.');
  if (dot == std::string_view::npos) return 0;
  if (!support::equalsIgnoreCase(name.substr(dot + 1), "MSG")) return 0;
  uint16_t value = 0;
  if (support::strToWord(name.substr(0, dot), &value) != 0) return 0;
  if (value < 1 || value > kMaxMsgNumber) return 0;
  return value;
}

std::string MsgNumberSet::canonicalName(int32_t n) { return support::intToStr(n) + ".msg"; }

}  // namespace msgfmt
