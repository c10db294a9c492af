// Areas named by the node's echo tags. Wherever the robot or news-area
// takes an AreaId, it takes a tag of the node's configuration too
// (app/fidoconfig/fidoconfig.h says which file that is).
//
// The rule, for a word W: when the configuration defines the tag W (ASCII
// case ignored), W is that area, even where W would also read as a format
// letter and a location ("SU.GENERAL" is the tag, not the Squish base
// "U.GENERAL"). Otherwise a W that begins with a format letter is an
// AreaId as before; any other W is an unknown tag.
#pragma once

#include <string>
#include <string_view>

#include "app/fidoconfig/fidoconfig.h"

namespace app {

// The node's configuration, read on the first call and kept for the run.
const fidoconfig::NodeConfig& nodeConfig();

// The AreaId for `word` into *areaId: the area of the tag the
// configuration defines, else the word itself, for the factory to take or
// refuse as it always did. False, with the reason in *why, for a
// passthrough area, which has no base.
bool resolveAreaWord(std::string_view word, std::string* areaId, std::string* why);

// What to say of a word that is neither a tag of the configuration nor an
// AreaId (it begins with no format letter): the unknown tag, named, and
// where it was looked for. Empty for any other word, and when the node has
// no configuration.
std::string unknownTagText(std::string_view word);

}  // namespace app
