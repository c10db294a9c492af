// Names between code page 866 and UTF-16. Every code page 866 character
// lies in the Basic Multilingual Plane, so one byte is one UTF-16 unit.
#include <string>
#include <string_view>

#include "platform/win32_internal.h"
#include "support/cp866.h"

namespace platform::win32 {

std::wstring widen(std::string_view cp866) {
  std::wstring out;
  out.reserve(cp866.size());
  for (char c : cp866) {
    out.push_back(static_cast<wchar_t>(support::cp866ToUnicode(static_cast<uint8_t>(c))));
  }
  return out;
}

// A name that code page 866 cannot spell comes out with "?" in its place:
// no wildcard-free open can reach it, which keeps such a file out of the
// way rather than letting it stand for another.
std::string narrow(std::wstring_view utf16) {
  std::string out;
  out.reserve(utf16.size());
  for (std::size_t i = 0; i < utf16.size(); ++i) {
    char32_t cp = static_cast<char32_t>(utf16[i]);
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < utf16.size()) ++i;  // outside the BMP
    out.push_back(
        static_cast<char>(cp >= 0xD800 && cp <= 0xDFFF ? '?' : support::unicodeToCp866(cp)));
  }
  return out;
}

// Past MAX_PATH the plain Win32 calls refuse a path; the "\\?\" form takes
// up to 32767 characters, but only absolute, with "\" alone as separator.
// A path in a drive's root of its own or a UNC path gets it when it is
// long; a shorter one goes as it is, so that "." and ".." in it still work.
std::wstring widePath(std::string_view native) {
  std::wstring wide = widen(native);
  constexpr std::size_t kLong = MAX_PATH - 14;  // room for "\\*" and an 8.3 name
  if (wide.size() < kLong) return wide;
  for (wchar_t& c : wide) {
    if (c == L'/') c = L'\\';
  }
  if (wide.size() >= 3 && wide[1] == L':' && wide[2] == L'\\') return L"\\\\?\\" + wide;
  if (wide.size() >= 2 && wide[0] == L'\\' && wide[1] == L'\\') {
    return L"\\\\?\\UNC\\" + wide.substr(2);
  }
  return wide;
}

}  // namespace platform::win32
