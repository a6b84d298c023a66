/*
 * Checks the slash command parser, the list of built-in commands, and the equality and hash of a
 * command. The parser cases are tables whose text is also the trace, so a failure names its input.
 * One parser call splits a whole message into name and argument; the other gives what has been
 * typed after the slash, and stops giving it once white space follows.
 */
#include "app_runtime/sessions/slash_command.hpp"

#include <gtest/gtest.h>

namespace brivel::runtime {
namespace {

TEST(SlashParser, Parse) {
  const struct {
    const char* text;
    std::optional<ParsedSlashCommand> parsed;
  } cases[] = {
      {"/compact", ParsedSlashCommand{"compact", ""}},
      {"  /compact   do it  ", ParsedSlashCommand{"compact", "do it"}},
      {"/compact\nnext line", ParsedSlashCommand{"compact", "next line"}},
      {"/Compact", ParsedSlashCommand{"Compact", ""}},
      {"/team:ship-it_2", ParsedSlashCommand{"team:ship-it_2", ""}},
      {"/", std::nullopt},
      {"/ x", std::nullopt},
      {"/a.b", std::nullopt},
      {"/caf\u00e9", std::nullopt},
      {"say /compact", std::nullopt},
      // White space is Unicode's: an ideographic space, a no-break space, a line separator.
      {"/compact\u3000now", ParsedSlashCommand{"compact", "now"}},
      {"\u3000/compact\u00a0 now\u2028", ParsedSlashCommand{"compact", "now"}},
      {"/compact\u2028", ParsedSlashCommand{"compact", ""}},
      {"/\u3000compact", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(SlashParser::parse(c.text), c.parsed);
  }
}

// An empty query and no query differ: "/" gives "", while "/co x" gives none, because white space
// has ended the name.
TEST(SlashParser, CurrentQuery) {
  const struct {
    const char* text;
    std::optional<std::string> query;
  } cases[] = {
      {"/", ""},       {"/co", "co"},         {"  /co", "co"}, {"\n/co", "co"},
      {"/co x", std::nullopt}, {"x /co", std::nullopt}, {"", std::nullopt},
      {"\u3000/co", "co"}, {"/co\u3000", std::nullopt}, {"/co\u00a0x", std::nullopt},
      {" \u3000 ", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(SlashParser::currentQuery(c.text), c.query);
  }
}

TEST(SlashCommand, CatalogueAndMatching) {
  ASSERT_EQ(SlashCommand::builtIns().size(), 1U);
  const auto& compact = SlashCommand::builtIns().front();
  EXPECT_EQ(compact, (SlashCommand{"compact", "Summarize older history to free context", false}));
  EXPECT_TRUE(compact.matches(""));
  EXPECT_TRUE(compact.matches("co"));
  EXPECT_TRUE(compact.matches("CO"));
  // Matching is by prefix and ignores case, so "CO" fits, but a query longer than the name cannot.
  EXPECT_FALSE(compact.matches("compacted"));
}

TEST(SlashCommand, EqualCommandsHashAlikeAndEachFieldCounts) {
  const SlashCommand compact{"compact", "Summarize older history", true};
  const std::hash<SlashCommand> hash;
  EXPECT_EQ(hash(compact), hash(SlashCommand(compact)));
  // Each of these differs from compact in one field alone, so a hash that left that field out
  // would give equal values here and fail.
  for (const auto& other : {SlashCommand{"compacts", compact.summary, true},
                            SlashCommand{"compact", "Summarize", true},
                            SlashCommand{"compact", compact.summary, false}}) {
    EXPECT_NE(hash(other), hash(compact)) << other.name << " / " << other.summary;
  }
}

}  // namespace
}  // namespace brivel::runtime
