// news-area and the node's echo tags: the words that name areas become
// AreaIds before any command sees them, and `areas` lists what the node's
// configuration defines.
#include <string>

#include "app/area_tags.h"
#include "app/area_tool_parts.h"

namespace app::tool {

// Rewrites the area words of o.positional in place and stops at the first one that fails, so a
// failed copy may already have its first word replaced. The command name must be there:
// positional[0] is read unchecked.
int resolveAreaWords(Options& o, AreaToolIo& io) {
  // copy names two areas; every other command one, right after its name.
  const std::size_t last = o.positional[0] == "copy" ? 2 : 1;
  // The size bound lets a command with its area missing through untouched; runExport and runImport
  // then answer with their own usage error.
  for (std::size_t i = 1; i <= last && i < o.positional.size(); ++i) {
    std::string areaId, why;
    const bool known = resolveAreaWord(o.positional[i], &areaId, &why);
    // Configuration warnings go out once, even when copy resolves two words, and before a failure
    // can return.
    if (i == 1) {
      for (const std::string& w : nodeConfig().warnings) io.err += "news-area: " + w + "\n";
    }
    if (!known) return failure(io, "unknown-area", why);
    o.positional[i] = areaId;
  }
  return kAreaToolOk;
}

std::string unknownAreaText(const std::string& areaId, const std::string& usual) {
  std::string tag = unknownTagText(areaId);
  return tag.empty() ? usual : tag;
}

int runAreas(const Options& o, AreaToolIo& io) {
  if (o.positional.size() != 1) return usageError(io, "areas takes no AREAID");
  const fidoconfig::NodeConfig& config = nodeConfig();
  for (const std::string& w : config.warnings) io.err += "news-area: " + w + "\n";
  if (config.path.empty()) {
    return failure(io, "no-configuration",
                   "no node configuration: FIDOCONFIG names none and /etc/fido/config is missing");
  }
  if (o.json) {
    io.out += "{\"config\":" + jsonString(config.path) + ",\"areas\":[";
    for (std::size_t i = 0; i < config.areas.size(); ++i) {
      const fidoconfig::AreaEntry& a = config.areas[i];
      // An area without a base gets a bare null, not a quoted string.
      io.out += std::string(i ? "," : "") + "{\"tag\":" + jsonString(a.tag) + ",\"kind\":\"" +
                a.keyword + "\",\"areaId\":" + (a.areaId.empty() ? "null" : jsonString(a.areaId)) +
                "}";
    }
    io.out += "]}\n";
    return kAreaToolOk;
  }
  for (const fidoconfig::AreaEntry& a : config.areas) {
    std::string tag = a.tag;
    // A tag is padded but never cut: one of 30 characters stays whole and pushes its row 6 columns
    // right. The kind is forced to exactly 12.
    if (tag.size() < 24) tag.resize(24, ' ');
    std::string kind = a.keyword;
    kind.resize(12, ' ');
    io.out += tag + " " + kind + " " + (a.areaId.empty() ? "passthrough" : a.areaId) + "\n";
  }
  return kAreaToolOk;
}

}  // namespace app::tool
