#include "platform/json_cursor.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace brivel::platform {
namespace {

// What a complete JSON parser makes of `literal` as a string; nothing where it refuses it.
std::optional<std::string> parsedString(const std::string& literal) {
  try {
    const auto value = nlohmann::json::parse(literal);
    if (!value.is_string()) return std::nullopt;
    return value.get<std::string>();
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

TEST(JsonCursor, StringsReadAsAFullParserReadsThemWhereverTheirEscapesFall) {
  // The cursor passes a string's plain bytes several at a time: each piece below lands at every
  // offset within such a step, and at the string's end.
  const std::string_view pieces[] = {
      R"(\")",         R"(\\)",     R"(\n)",        R"(\u00e9)",      "\xC3\xA9",
      "\xF0\x9F\x98\x80", R"(\\\")", "\x01",         "\xFF",           "\xC3",
      "\x7F",          R"(\/)",     R"(\ud83d\ude00)", R"(\q)",       "\xE2\x80",
  };
  for (const auto piece : pieces) {
    for (std::size_t before = 0; before < 18; ++before) {
      for (const std::size_t after : {std::size_t{0}, std::size_t{1}, std::size_t{9}}) {
        const auto literal = "\"" + std::string(before, 'a') + std::string(piece) +
                             std::string(after, 'b') + "\"";
        SCOPED_TRACE(literal);
        const auto expected = parsedString(literal);
        const auto member = literal + ",1";
        JsonCursor reader(member);
        EXPECT_EQ(reader.readString(), expected);
        if (expected) EXPECT_TRUE(reader.take(','));
        // Skipping judges only where the string ends, not what it holds.
        JsonCursor skipper(member);
        const auto skipped = skipper.skipValue();
        ASSERT_TRUE(skipped);
        EXPECT_EQ(*skipped, literal);
      }
    }
  }
}

TEST(JsonCursor, AStringWithoutItsClosingQuoteIsNoString) {
  for (const std::string_view literal :
       {R"("abc)", R"("abcdefghijklmnop\")", R"("abcdefghijklmnopqrs\)", R"(")"}) {
    SCOPED_TRACE(literal);
    JsonCursor reader(literal);
    EXPECT_EQ(reader.readString(), std::nullopt);
    JsonCursor skipper(literal);
    EXPECT_EQ(skipper.skipValue(), std::nullopt);
  }
}

}  // namespace
}  // namespace brivel::platform
