// The pieces of news-area that need no area: JSON strings, UTF-8 checks and
// conversion, and the command line refused before any area is touched.
#include "app/area_tool.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace app {
namespace {

TEST(AreaToolUnitTest, JsonStringsArePureAsciiWithCp866Escapes) {
  struct Case {
    std::string cp866;
    std::string json;
  };
  const Case cases[] = {
      {"", "\"\""},
      {"plain text", "\"plain text\""},
      {"q\"b\\s/", "\"q\\\"b\\\\s/\""},
      {std::string("\x01MSGID\t\r\n\x7f", 10), "\"\\u0001MSGID\\u0009\\u000d\\u000a\\u007f\""},
      {std::string(1, '\0'), "\"\\u0000\""},
      {"\x80\x8d\xa0\xaf\xe0\xef", "\"\\u0410\\u041d\\u0430\\u043f\\u0440\\u044f\""},  // АНапря
      {"\xf0\xf1\xfc", "\"\\u0401\\u0451\\u2116\""},                                   // Ёё№
      {"\xb0\xdb\xff", "\"\\u2591\\u2588\\u00a0\""},  // box drawing, NBSP
  };
  for (const auto& c : cases) EXPECT_EQ(jsonString(c.cp866), c.json) << c.json;
}

TEST(AreaToolUnitTest, Utf8IsCheckedStrictly) {
  struct Case {
    std::string text;
    bool valid;
  };
  const Case cases[] = {
      {"", true},
      {"ascii", true},
      {"Привет", true},
      {"\xe2\x82\xac", true},               // €
      {"\xf0\x9f\x98\x80", true},           // an emoji, four bytes
      {"\x8f\xe0\xa8\xa2\xa5\xe2", false},  // Привет in code page 866
      {"\xc0\xaf", false},                  // overlong "/"
      {"\xed\xa0\x80", false},              // a surrogate
      {"\xf4\x90\x80\x80", false},          // above U+10FFFF
      {"\xd0", false},                      // cut short
      {"a\x80", false},                     // a stray continuation byte
  };
  for (const auto& c : cases) EXPECT_EQ(isValidUtf8(c.text), c.valid) << c.text;
}

TEST(AreaToolUnitTest, Utf8ToCp866CountsWhatTheCodePageLacks) {
  std::size_t lost = 0;
  EXPECT_EQ(utf8ToCp866("Привет?", &lost), "\x8f\xe0\xa8\xa2\xa5\xe2?");
  EXPECT_EQ(lost, 0u);
  EXPECT_EQ(utf8ToCp866("€ 5 \xf0\x9f\x98\x80 ?", &lost), "? 5 ? ?");
  EXPECT_EQ(lost, 2u);
}

TEST(AreaToolUnitTest, UsageErrorsNeverReadInput) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"post", "Fnet", "--from", "A", "--to", "B"},
      {"post", "Fnet", "--from", "A", "--to", "B", "--subject", "C", "--date", "1-1-24"},
      {"show", "Fnet", "2", "--subject", "C"},
      {"import", "Fnet", "extra"},
  };
  for (const auto& args : cases) {
    AreaToolIo io;
    bool read = false;
    io.readInput = [&](std::size_t) {
      read = true;
      return std::string();
    };
    EXPECT_EQ(runAreaTool(args, io), kAreaToolUsage);
    EXPECT_FALSE(read);
    EXPECT_TRUE(io.out.empty());
    EXPECT_NE(io.err.find("usage: news-area"), std::string::npos) << io.err;
  }
}

TEST(AreaToolUnitTest, InputIsReadInTheEnvironmentsCharsetUnlessTold) {
  // Refused before the area is opened, so no area is needed: the check of
  // the input comes first.
  struct Case {
    bool utf8Input;
    std::vector<std::string> extra;
    bool refused;
  };
  const Case cases[] = {
      {true, {}, true},
      {true, {"--cp866"}, false},
      {false, {}, false},
      {false, {"--utf8"}, true},
  };
  for (const auto& c : cases) {
    AreaToolIo io;
    io.utf8Input = c.utf8Input;
    io.readInput = [](std::size_t) { return std::string(); };
    std::vector<std::string> args = {"post", "X", "--from",    "\x8f\xa5\xe2\xe0",
                                     "--to", "B", "--subject", "C"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    int rc = runAreaTool(args, io);
    // Taken input goes on to the area, which the letter X does not name.
    EXPECT_EQ(rc, c.refused ? kAreaToolUsage : kAreaToolFailed) << io.err;
    EXPECT_EQ(io.err.find("not valid UTF-8") != std::string::npos, c.refused) << io.err;
  }
}

}  // namespace
}  // namespace app
