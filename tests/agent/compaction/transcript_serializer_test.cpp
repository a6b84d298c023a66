/*
 * Pins the text a conversation is flattened into. serializeTranscript gives each message with text
 * a labelled block and shortens long tool results, with a notice of how much was cut.
 * truncateForSummary and jsonValueToString are checked on their own below, and the same cut and
 * unescaped argument style show up in the full transcript of the first test. Expected strings are
 * compared whole, so spacing, labels and order are all part of the contract.
 */
#include "agent/compaction/transcript_serializer.hpp"

#include <gtest/gtest.h>

#include "agent/compaction/compaction_test_support.hpp"
#include "agent/compaction/json_value_text.hpp"

namespace brivel::agent {
namespace {

using testing::assistantReplyOfTokens;

TEST(TranscriptSerializer, EntriesPerRole) {
  UserMessage imageOnly;
  imageOnly.content = {ContentBlock::image("image/png", "A")};
  UserMessage twoTexts;
  // The image between the two texts leaves no trace: they join as "onetwo", with no separator.
  twoTexts.content = {ContentBlock::text("one"), ContentBlock::image("i/p"),
                      ContentBlock::text("two")};
  const auto assistant = assistantReplyOfTokens({
      AssistantContentBlock::text("first", std::nullopt),
      AssistantContentBlock::toolCall(AgentToolCallBlock{
          "c1", "read", JSONValue::object({{"path", "a \"b\"\nc"}, {"limit", 10}}), std::nullopt}),
      AssistantContentBlock::reasoning("why", std::nullopt),
      AssistantContentBlock::text("second", std::nullopt),
      AssistantContentBlock::toolCall(
          AgentToolCallBlock{"c2", "list", JSONValue::array({1}), std::nullopt}),
  });
  ToolResultMessage result;
  result.content = {ContentBlock::text(std::string(2500, 'r'))};
  ToolResultMessage imageResult;
  imageResult.content = {ContentBlock::image("image/png", "A")};

  EXPECT_EQ(serializeTranscript({}), "");
  // Messages holding nothing but images produce no block at all, not even a label.
  EXPECT_EQ(serializeTranscript({LLMMessage::user(imageOnly), LLMMessage::toolResult(imageResult)}),
            "");
  // Assistant blocks are grouped by kind, not kept in arrival order: reasoning, then the texts
  // joined by a newline, then the calls on one line. Arguments are sorted by key, so limit
  // precedes path, and an array in place of an argument object prints as list(). Of the 2500
  // result characters 2000 stay and 500 are reported.
  EXPECT_EQ(serializeTranscript({LLMMessage::user(twoTexts), LLMMessage::assistant(assistant),
                                 LLMMessage::toolResult(result)}),
            "[User]: onetwo\n\n[Assistant reasoning]: why\n\n[Assistant]: first\nsecond\n\n"
            "[Assistant tool calls]: read(limit=10, path=\"a \"b\"\nc\"); list()\n\n"
            "[Tool result]: " +
                std::string(2000, 'r') + "\n\n[... 500 more characters truncated]");
  // An empty text block still yields its label, unlike the image-only messages above.
  EXPECT_EQ(serializeTranscript({LLMMessage::assistant(
                assistantReplyOfTokens({AssistantContentBlock::text("", std::nullopt)}))}),
            "[Assistant]: ");
}

TEST(TranscriptSerializer, CutsByUserPerceivedCharacters) {
  EXPECT_EQ(truncateForSummary(std::string(2000, 'a'), 2000), std::string(2000, 'a'));
  EXPECT_EQ(truncateForSummary(std::string(2001, 'a'), 2000),
            std::string(2000, 'a') + "\n\n[... 1 more characters truncated]");
  // Here "e" plus a combining accent is two code points and three bytes but counts as one
  // character, so a limit of 2 keeps two accented letters whole and cuts one.
  EXPECT_EQ(truncateForSummary("e\u0301e\u0301e\u0301", 2),
            "e\u0301e\u0301\n\n[... 1 more characters truncated]");
}

TEST(TranscriptSerializer, RendersJsonValuesCompactlyWithoutEscapes) {
  // Keys come out sorted, and 2.0 keeps its fraction, so it stays distinct from an integer.
  EXPECT_EQ(jsonValueToString(JSONValue::object({{"b", JSONValue::array({true, nullptr, -3})},
                                                 {"a", JSONValue(2.0)},
                                                 {"c", JSONValue(0.25)}})),
            "{\"a\":2.0,\"b\":[true,null,-3],\"c\":0.25}");
  // Quotes and backslashes inside a string stay raw, so the result is text for reading and need
  // not parse as JSON again.
  EXPECT_EQ(jsonValueToString(JSONValue("q\"\\")), "\"q\"\\\"");
}

}  // namespace
}  // namespace brivel::agent
