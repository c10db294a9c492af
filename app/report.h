// Console messages, the activity log they also reach, and the end of a run.
//
// reportLine and reportPart are the one way the robot's parts show
// messages. Colour argument: 1..253 becomes the current colour first; 0
// keeps the current colour; 254 keeps it and continues an open log line
// (the text is appended without a time stamp and the log line ends); 255
// writes to the log only. Texts are code page 866.
#pragma once

#include <cstdint>
#include <string_view>

namespace app {

inline constexpr uint8_t kColorNormal = 7;
inline constexpr uint8_t kColorProgress = 10;
inline constexpr uint8_t kColorExplain = 11;
inline constexpr uint8_t kColorError = 12;
inline constexpr uint8_t kColorHeading = 14;
inline constexpr uint8_t kColorEmphasis = 15;
inline constexpr uint8_t kColorContinue = 254;
inline constexpr uint8_t kColorLogOnly = 255;

// Shows the text as one console line and appends it to the log.
void reportLine(std::string_view text, uint8_t color);
// The same, leaving the console line and the log line open.
void reportPart(std::string_view text, uint8_t color);
// Finishes the log (an empty closing line), restores colour 7, ends the line
// and exits with `code`.
[[noreturn]] void terminateRun(int code);

// Converts a UTF-8 text of the source to code page 866. The program's texts
// are written readable in the source; a text shown often is converted once
// into a static.
std::string cp866(std::string_view utf8);

// A message naming a file or directory: the two texts are UTF-8 of the
// source, the path is already bytes of the file system and stays as it is.
std::string bracketed(std::string_view utf8Before, std::string_view path,
                      std::string_view utf8After);

}  // namespace app
