// Pieces of the platform layer that do not depend on the operating
// system, shared by the POSIX and the Win32 implementation. Only platform/
// includes this header.
#pragma once

#include <string_view>

namespace platform::layer {

// DOS wildcard match of a name, ASCII case ignored (wildcard.cpp).
bool wildcardMatch(std::string_view pattern, std::string_view name);
// A search pattern cut into its directory part (with its last separator,
// or the drive's colon; empty for none) and its name part.
void splitPattern(std::string_view dosPattern, std::string_view* dirPart,
                  std::string_view* namePart);
// True when the byte strings are equal with ASCII letters folded.
bool sameIgnoringCase(std::string_view a, std::string_view b);
// ASCII letters to lower case; every other byte as it is (names in code
// page 866 compare byte for byte beyond ASCII).
inline char foldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
// Whether LC_ALL, LC_CTYPE or LANG, the first of them that is set, names
// UTF-8 (console_common.cpp).
bool localeNameIsUtf8();

}  // namespace platform::layer
