// MsgNumberSet: which message numbers of a *.MSG directory exist, and the
// name each one has on disk.
//
// Numbers 1..kMaxMsgNumber are held in a bit set (number n is bit n mod 8 of
// byte n / 8), so counting, walking and the highest number never touch the
// disk. The on-disk spelling is remembered only where it is not our own
// "N.msg": a directory that other programs filled with "12.MSG" or
// "0012.Msg" is read under those names without another directory search.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace msgfmt {

// Highest number a scan recognises; a message stored above it would never
// be seen again, so the writer refuses to go past it.
inline constexpr int32_t kMaxMsgNumber = 31999;

class MsgNumberSet {
 public:
  void clear();
  // Marks n used under `diskName` ("" or "N.msg": the canonical name). A
  // number already present keeps its first name (the scan sees names in
  // sorted order, as the path lookup prefers the smallest spelling).
  void add(int32_t n, std::string_view diskName = {});
  void remove(int32_t n);
  bool contains(int32_t n) const;
  int32_t count() const;
  int32_t highest() const;  // 0 when empty
  // The next used number above n (0: none), the previous below n (0: none).
  int32_t next(int32_t n) const;
  int32_t previous(int32_t n) const;
  // The file name of a used number as on disk.
  std::string diskName(int32_t n) const;
  // The same, appended to *out.
  void appendDiskName(int32_t n, std::string* out) const;

  // The message number of a directory entry: the part before the first dot
  // converts as a 16-bit number (blanks, sign and "$" hex as everywhere),
  // the rest is "MSG" in any case, and the number lies in 1..kMaxMsgNumber.
  // 0 for anything else.
  static int32_t numberOfName(std::string_view name);
  // The name we give message n: decimal and a lower-case ".msg", the only
  // spelling that Linux tossers export.
  static std::string canonicalName(int32_t n);
  static bool isCanonicalName(int32_t n, std::string_view name);

 private:
  static constexpr std::size_t kBytes = kMaxMsgNumber / 8 + 1;
  std::array<uint8_t, kBytes> bits_{};
  std::map<int32_t, std::string> otherNames_;
  // The highest number, or -1 until it is looked for again (after the
  // highest was removed): every store asks for it.
  mutable int32_t highest_ = 0;
};

}  // namespace msgfmt
