// Code page 866, the character set of every text this system writes.
//
// The program's own texts are written in UTF-8 in the source and converted
// once with cp866FromUtf8; the console converts back when the terminal wants
// UTF-8. Files and messages always get the code page 866 bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace support {

// Unicode code point of a code page 866 byte (bytes < 128 map to themselves).
char32_t cp866ToUnicode(uint8_t byte);
// Code page 866 byte of a code point; '?' when the code page has none.
uint8_t unicodeToCp866(char32_t cp);

std::string cp866ToUtf8(std::string_view cp866);
std::string cp866FromUtf8(std::string_view utf8);

}  // namespace support
