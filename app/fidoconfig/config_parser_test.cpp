/*
 * Runs parseNodeConfig over configurations held in memory and checks the areas and warnings it
 * returns. The main test walks kCases: each entry's files go into a new TableSource, the parse
 * starts at "/n/config", and findArea is then asked for the expected tags. Warnings are checked as
 * strictly as areas, so a case that names none fails when one appears. The two smaller tests look
 * into NodeConfig directly, for a main file that cannot be read and for how tags and keywords are
 * stored.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "app/fidoconfig/fidoconfig.h"

namespace fidoconfig {
namespace {

// Files and environment from tables; nothing on disk, nothing run.
class TableSource : public ConfigSource {
 public:
  // Keys must equal the path the parser asks for, letter for letter: "include [configdir]areas" in
  // /n/config finds its text only under "/n/areas".
  std::map<std::string, std::string> files;
  std::map<std::string, std::string> env;
  std::vector<std::string> read;
  bool readFile(std::string_view path, std::string* bytes) override {
    read.emplace_back(path);
    auto it = files.find(std::string(path));
    if (it == files.end()) return false;
    *bytes = it->second;
    return true;
  }
  bool environment(std::string_view name, std::string* value) override {
    auto it = env.find(std::string(name));
    if (it == env.end()) return false;
    *value = it->second;
    return true;
  }
};

// An areaId is the base's format letter followed by its path: F for Msg, S for Squish, J for Jam,
// so /f/rl with "-b Jam" is J/f/rl.
struct Expect {
  const char* tag;     // looked up as spelled here
  const char* areaId;  // nullptr: no such tag; "": passthrough
};

struct Case {
  const char* name;
  std::map<std::string, std::string> files;  // "/n/config" is the main file
  std::vector<Expect> expect;
  const char* warning;  // a part of every warning expected; nullptr: none
};

// These entries pin down how a type is inherited. With no -b and no defaults line an area is
// Squish, so A at /a/a gives S/a/a; after an EchoAreaDefaults line without a type an EchoArea is
// Msg, so CHAT gives F/f/chat, while the LocalArea MINE stays S/f/mine. Passthrough in the
// defaults wins over an area's own -b: ADS has an empty areaId. Variables are replaced before the
// line is split, so with d holding "/q d" the text [d]/x becomes "/q d/x" and Q's path ends at the
// blank, as /q.
const Case kCases[] = {
    {"types, set and options",
     {{"/n/config",
       "set b=/var/ftn\n"
       "NetmailArea NET [b]/net -b msg\n"
       "BadArea  BAD  [b]/bad            # no defaults: Squish\n"
       "DupeArea DUPE [b]/dupe -b Jam\n"
       "EchoArea R50.TEST [b]/t -g A -d \"C#/C++ talk\" 2:5020/1 -def\n"
       "EchoArea R50.SYSOP passthrough -b squish\n"}},
     {{"NET", "F/var/ftn/net"},
      {"BAD", "S/var/ftn/bad"},
      {"DUPE", "J/var/ftn/dupe"},
      {"r50.test", "S/var/ftn/t"},
      {"R50.SYSOP", ""}},
     nullptr},
    {"defaults, comment char, continuation, conditions",
     {{"/n/config",
       "CommentChar ;\n"
       "EchoAreaDefaults -dupeCheck move  ; Msg from here\n"
       "EchoArea CHAT /f/chat -p 30\n"
       "EchoArea NEWS /f/news -b Squish \\\n"
       "    -$m 500\n"
       "ifdef NOJAM\n"
       "EchoArea Ru.Linux /f/rl\n"
       "else\n"
       "EchoArea Ru.Linux /f/rl -b Jam\n"
       "endif\n"
       "LocalArea MINE /f/mine\n"}},
     {{"CHAT", "F/f/chat"}, {"NEWS", "S/f/news"}, {"RU.LINUX", "J/f/rl"}, {"MINE", "S/f/mine"}},
     nullptr},
    {"include, passthrough defaults, groups",
     {{"/n/config", "include [configdir]areas\n"},
      {"/n/areas",
       "EchoAreaDefaults passthrough\n"
       "EchoArea FIDONEWS -g A\n"
       "EchoArea ADS /f/ads -b Jam\n"
       "EchoAreaDefaults\n"
       "AreaGroup SQ sq.*\n"
       "AreaGroupDefaults SQ -b Squish\n"
       "EchoArea SQ.ONE /f/one\n"
       "EchoArea OTHER /f/other\n"}},
     {{"FIDONEWS", ""}, {"ADS", ""}, {"sq.one", "S/f/one"}, {"OTHER", "F/f/other"}},
     nullptr},
    {"keywords in any case, CRs, the environment, if",
     {{"/n/config",
       "ECHOAREA Ru.Linux [HOME]/rl -B JAM\r\n"
       "  localarea \"Mine\" /m/mine\r\n"
       "if [module] == NEWS\r\n"
       "EchoArea WANTED /w/w\r\n"
       "elif [OS] =~ un*\r\n"
       "EchoArea NOT.THIS /w/n\r\n"
       "endif\r\n"
       "if not [OS] != unix\r\n"
       "EchoArea UNIX.ONLY /w/u -b msg\r\n"
       "endif\r\n"}},
     {{"ru.linux", "J/home/sysop/rl"},
      {"MINE", "S/m/mine"},
      {"wanted", "S/w/w"},
      {"NOT.THIS", nullptr},
      {"unix.only", "F/w/u"}},
     nullptr},
    {"comments: a comment char inside a word is text, a continued comment hides a line",
     {{"/n/config",
       "# EchoArea GONE /g/g\n"
       "EchoArea C#AREA /c/c# # a comment\n"
       "# the next line is part of this comment \\\n"
       "EchoArea HIDDEN /h/h\n"
       "set x=[#]\n"
       "EchoArea HASH /h/[x]\n"}},
     {{"GONE", nullptr}, {"c#area", "S/c/c#"}, {"HIDDEN", nullptr}, {"HASH", "S/h/#"}},
     nullptr},
    {"backquotes are refused, never run",
     {{"/n/config",
       "EchoArea CMD `echo /tmp/x`\n"
       "EchoArea QUOTE /q/[`]one[`]\n"}},
     {{"CMD", nullptr}, {"QUOTE", "S/q/`one`"}},
     "backquotes"},
    {"a condition that would run a command is false",
     {{"/n/config",
       "if `hostname` == x\n"
       "EchoArea IN /i/i\n"
       "else\n"
       "EchoArea OUT /o/o\n"
       "endif\n"}},
     {{"IN", nullptr}, {"OUT", "S/o/o"}},
     "backquotes"},
    {"a file included twice is read once",
     {{"/n/config", "include /n/a\ninclude /n/a\n"}, {"/n/a", "EchoArea A /a/a\n"}},
     {{"A", "S/a/a"}},
     "second time"},
    {"an include loop ends",
     {{"/n/config", "include /n/a\n"}, {"/n/a", "EchoArea A /a/a\ninclude /n/config\n"}},
     {{"A", "S/a/a"}},
     "second time"},
    {"a duplicate tag: the first stands",
     {{"/n/config", "EchoArea Dup /a/a\nLocalArea DUP /b/b -b jam\n"}},
     {{"dup", "S/a/a"}},
     "second time"},
    {"a path without a slash is no area",
     {{"/n/config", "EchoArea NOPATH base -b jam\nEchoArea NONE\n"}},
     {{"NOPATH", nullptr}, {"NONE", nullptr}},
     "no path"},
    {"set: quotes, unset, an unknown variable",
     {{"/n/config",
       "set d=\"/q d\"\n"
       "set e=/e\n"
       "set e=\n"
       "EchoArea Q [d]/x\n"
       "EchoArea E [e]/y\n"}},
     {{"Q", "S/q"}, {"E", "S/y"}},
     "[e] is not set"},
};

TEST(NodeConfig, Cases) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TableSource source;
    source.files = c.files;
    source.env["HOME"] = "/home/sysop";
    const NodeConfig config = parseNodeConfig("/n/config", source);
    for (const Expect& e : c.expect) {
      SCOPED_TRACE(e.tag);
      const AreaEntry* area = findArea(config, e.tag);
      if (e.areaId == nullptr) {
        EXPECT_EQ(area, nullptr);
      } else {
        // Stops the whole test, later cases included, since the next line reads through the
        // pointer.
        ASSERT_NE(area, nullptr);
        EXPECT_EQ(area->areaId, e.areaId);
      }
    }
    std::string warnings;
    for (const std::string& w : config.warnings) warnings += w + "\n";
    if (c.warning == nullptr) {
      EXPECT_TRUE(config.warnings.empty()) << warnings;
    } else {
      // Without this an empty list would pass, because the loop below would check nothing.
      ASSERT_FALSE(config.warnings.empty());
      for (const std::string& w : config.warnings) {
        // Each warning has to carry the same part, so a case that provokes two kinds of warning
        // needs a phrase common to both.
        EXPECT_NE(w.find(c.warning), std::string::npos) << warnings;
        // rfind from position 0 can match only at the start, which makes this a prefix test; it
        // holds for /n/config and for included files such as /n/a.
        EXPECT_EQ(w.rfind("/n/", 0), 0u) << "names the file: " << w;
      }
    }
  }
}

// The source has no files, so readFile returns false for the main file.
TEST(NodeConfig, MissingMainFileGivesNoAreasAndSaysSo) {
  TableSource source;
  const NodeConfig config = parseNodeConfig("/n/none", source);
  EXPECT_TRUE(config.areas.empty());
  ASSERT_EQ(config.warnings.size(), 1u);
  EXPECT_NE(config.warnings[0].find("/n/none"), std::string::npos);
}

// Lookup ignores case, but the stored tag keeps the file's spelling, while the keyword is brought
// to one form: "netarea" comes back as "NetmailArea".
TEST(NodeConfig, AreasKeepTheirSpellingAndKeyword) {
  TableSource source;
  source.files["/n/config"] = "netarea NetMail /n/net -b Msg\nEchoArea Ru.Linux /e/rl\n";
  const NodeConfig config = parseNodeConfig("/n/config", source);
  ASSERT_EQ(config.areas.size(), 2u);
  EXPECT_EQ(config.areas[0].tag, "NetMail");
  EXPECT_EQ(config.areas[0].keyword, "NetmailArea");
  EXPECT_EQ(config.areas[1].tag, "Ru.Linux");
  EXPECT_EQ(config.areas[1].keyword, "EchoArea");
}

}  // namespace
}  // namespace fidoconfig
