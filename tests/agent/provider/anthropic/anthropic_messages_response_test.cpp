/*
 * Checks how a complete, non-streamed reply is read and written. Reading is lenient about parts
 * that may be missing and about block types it does not know, but strict about the fields of the
 * types it does know. Writing has its own form, so its result is compared with a separate fixture
 * and not with the input.
 */
#include "agent/provider/anthropic/anthropic_messages_response.hpp"

#include <gtest/gtest.h>

#include <string>

#include "agent/provider/anthropic/anthropic_test_support.hpp"
#include "platform/json_coding.hpp"

namespace brivel::agent {
namespace {

using ResponseBlock = AnthropicResponseContentBlock;

TEST(AnthropicMessagesResponse, ReadsTheServiceFormAndWritesItsOwn) {
  const auto response = platform::decode<AnthropicMessagesResponse>(
      platform::parseJson(anthropic_test::readFixture("response_message.json")));
  // A block of an unknown type becomes Unknown, which has no fields here: it keeps its place among
  // the blocks without failing the reply. Cache counts that are not reported stay nullopt, which
  // is distinct from zero.
  const AnthropicMessagesResponse expected{
      "msg_01XFDUDYJgAACzvnptvVoYEL",
      "claude-test-1-20250101",
      AnthropicStopReason::other,
      {ResponseBlock(ResponseBlock::Reasoning{"Let me think.", ""}),
       ResponseBlock(ResponseBlock::RedactedReasoning{""}),
       ResponseBlock(ResponseBlock::Text{"Hello!"}),
       ResponseBlock(ResponseBlock::ToolUse{"toolu_01", "bash", JSONValue()}),
       ResponseBlock(ResponseBlock::Unknown{})},
      AnthropicUsage{12U, 6U, std::nullopt, std::nullopt},
  };
  EXPECT_EQ(response, expected);
  EXPECT_EQ(platform::encode(response),
            platform::parseJson(anthropic_test::readFixture("response_message_written.json")));
}

// Null and absent are treated alike. Content becomes an empty list and is written as one, while an
// unset stop reason or usage is left out.
TEST(AnthropicMessagesResponse, AbsentPartsAreLeftOutOrEmpty) {
  const auto response = platform::decode<AnthropicMessagesResponse>(
      platform::parseJson(R"({"id":"m","model":"x","stop_reason":null,"content":null})"));
  EXPECT_EQ(response, (AnthropicMessagesResponse{"m", "x", std::nullopt, {}, std::nullopt}));
  EXPECT_EQ(platform::dumpJson(platform::encode(response)),
            R"({"id":"m","model":"x","content":[]})");
}

// A stop reason may be null but not a number. A thinking block with its text under another key
// fails, since the reader does not search for it elsewhere.
TEST(AnthropicMessagesResponse, RefusesMissingOrMistypedRequiredParts) {
  const std::string cases[] = {
      R"({"model":"x"})",
      R"({"id":"m"})",
      R"({"id":"m","model":"x","stop_reason":1})",
      R"({"id":"m","model":"x","content":[{"text":"no type"}]})",
      R"({"id":"m","model":"x","content":[{"type":"text"}]})",
      R"({"id":"m","model":"x","content":[{"type":"tool_use","id":"t"}]})",
      R"({"id":"m","model":"x","content":[{"type":"thinking","text":"under the wrong key"}]})",
  };
  for (const auto& json : cases) {
    SCOPED_TRACE(json);
    EXPECT_THROW((void)platform::decode<AnthropicMessagesResponse>(platform::parseJson(json)),
                 platform::JsonDecodingError);
  }
}

}  // namespace
}  // namespace brivel::agent
