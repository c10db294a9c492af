// The words of the configuration language, inside this module: blanks,
// ASCII case, tokens, wildcards, comments and the backquotes of a command.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace fidoconfig {

bool isBlank(char c);                                    // a space or a tab, the only separators
std::string lower(std::string_view text);                // ASCII letters only
bool sameWord(std::string_view a, std::string_view b);   // ASCII case ignored
std::string_view trim(std::string_view text);            // blanks off both ends
std::vector<std::string> tokens(std::string_view line);  // split at blanks
// "*" and "?" wildcards without regard to ASCII case, as AreaGroup and the
// =~ condition match.
bool wildMatch(std::string_view pattern, std::string_view text);
// The line without its comment (`mark` starts one).
std::string_view stripComment(std::string_view line, char mark);
// Whether the line asks for a command's output.
bool runsCommand(std::string_view line);

}  // namespace fidoconfig
