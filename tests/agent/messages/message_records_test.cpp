/*
 * Checks the record types behind the messages by decoding JSON, encoding the result and comparing.
 * A record takes its content from the JSON but gets a new identifier on each read, so tests that
 * expect equality after a round trip first copy the identifier over. Missing optional members take
 * defaults, while missing or mistyped required ones fail with an error kind and a path. The record
 * readers ignore `role`; the writers put in the one that belongs to the type.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "agent/messages/assistant_message.hpp"
#include "agent/messages/context_message.hpp"
#include "agent/messages/message_json_support.hpp"
#include "agent/messages/tool_result_message.hpp"
#include "agent/messages/user_message.hpp"
#include "platform/json_coding.hpp"

namespace brivel::agent {
namespace {

using Kind = platform::JsonDecodingError::Kind;

TEST(MessageRecords, UserMessageReadsWithAFreshIdentifierEveryTime) {
  // The stored `messageId` and `extra` are there to be ignored: neither may reach the record or
  // the written form.
  const auto json = platform::parseJson(
      R"({"role":"user","content":[],"timestamp":0,"messageId":"stored-id","extra":1})");
  const auto first = platform::decode<UserMessage>(json);
  const auto second = platform::decode<UserMessage>(json);
  EXPECT_TRUE(first.content.empty());
  EXPECT_EQ(first.timestamp, 0);
  EXPECT_NE(first.messageId, "stored-id");
  EXPECT_EQ(first.messageId.size(), 36U);
  EXPECT_NE(first, second);
  // With the identifiers aligned the two reads are equal, which shows that the identifier was the
  // only difference.
  auto aligned = second;
  aligned.messageId = first.messageId;
  EXPECT_EQ(first, aligned);
  const auto written = platform::encode(first);
  EXPECT_EQ(written, platform::parseJson(R"({"role":"user","content":[],"timestamp":0})"));
  // Messages that differ only by identifier write the same JSON, so the written form cannot tell
  // them apart.
  EXPECT_EQ(platform::encode(second), written);
}

TEST(MessageRecords, RecordReadersDoNotLookAtTheRole) {
  // One row carries a wrong role and the other none, and both read. Choosing the record type by
  // role is therefore up to the caller.
  for (const auto* text :
       {R"({"role":"assistant","content":[],"timestamp":5})", R"({"content":[],"timestamp":5})"}) {
    SCOPED_TRACE(text);
    const auto user = platform::decode<UserMessage>(platform::parseJson(text));
    EXPECT_EQ(platform::encode(user)["role"], "user");
    const auto context = platform::decode<ContextMessage>(platform::parseJson(text));
    EXPECT_EQ(platform::encode(context)["role"], "context");
  }
}

TEST(MessageRecords, AssistantMessageDefaultsAreWrittenBack) {
  const auto message =
      platform::decode<AssistantMessage>(test::loadMessageFixture("assistant_defaults_read.json"));
  // The fixture leaves these members out: usage becomes all zero, the stop reason becomes `stop`,
  // and the optional members stay empty.
  EXPECT_EQ(message.usage, Usage{});
  EXPECT_EQ(message.stopReason, StopReason::stop);
  EXPECT_FALSE(message.responseModel || message.responseId || message.turnId ||
               message.diagnostics || message.errorMessage);
  const auto written = platform::encode(message);
  EXPECT_EQ(written, test::loadMessageFixture("assistant_defaults_written.json"));
  // Json equality treats an integer and a float of the same value as equal, so the number's type
  // needs its own check.
  EXPECT_TRUE(written["timestamp"].is_number_integer());

  // null reads like a missing key for the defaulted members.
  auto withNulls = test::loadMessageFixture("assistant_defaults_read.json");
  withNulls["usage"] = nullptr;
  withNulls["stopReason"] = nullptr;
  withNulls["errorMessage"] = nullptr;
  withNulls["diagnostics"] = nullptr;
  EXPECT_EQ(platform::encode(platform::decode<AssistantMessage>(withNulls)), written);
}

TEST(MessageRecords, AssistantMessageKeepsAnEmptyDiagnosticsList) {
  AssistantMessage message;
  message.api = "a";
  message.provider = "p";
  message.model = "m";
  // An empty list is not the same as no list: it is written as `[]` and reads back as a present,
  // empty vector.
  message.diagnostics = std::vector<JSONValue>{};
  const auto written = platform::encode(message);
  EXPECT_EQ(written["diagnostics"], Json::array());
  const auto read = platform::decode<AssistantMessage>(written);
  // Stops the test here if the list is absent, because the next line dereferences it.
  ASSERT_TRUE(read.diagnostics);
  EXPECT_TRUE(read.diagnostics->empty());
}

TEST(MessageRecords, ToolResultDefaultsAndNullDetails) {
  // Null details read as absent and are left out when written. The missing `isError` reads as
  // false and is then written out explicitly.
  const auto read = platform::decode<ToolResultMessage>(platform::parseJson(
      R"({"toolCallId":"c","toolName":"t","content":[],"details":null,"timestamp":1})"));
  EXPECT_FALSE(read.isError);
  EXPECT_FALSE(read.details);
  EXPECT_EQ(
      platform::encode(read),
      platform::parseJson(
          R"({"role":"toolResult","toolCallId":"c","toolName":"t","content":[],"isError":false,"timestamp":1})"));

  // Details holding JSON null are written as null and so come back absent.
  const ToolResultMessage withNull{"c", "t", {}, JSONValue(), false};
  const auto written = platform::encode(withNull);
  ASSERT_TRUE(written.contains("details"));
  EXPECT_TRUE(written["details"].is_null());
  EXPECT_FALSE(platform::decode<ToolResultMessage>(written).details);

  // The payload is JSON false, which must count as present details and not be mistaken for none.
  const ToolResultMessage withValue{"c", "t", {}, JSONValue(false), true};
  auto back = platform::decode<ToolResultMessage>(platform::encode(withValue));
  // The identifier is not stored, so it has to be copied before the whole records can be compared.
  back.messageId = withValue.messageId;
  EXPECT_EQ(back, withValue);
}

TEST(MessageRecords, RequiredKeysAndWholeTimestamps) {
  // Each row breaks one thing. In "bad block" the first block is fine, so the error names index 1.
  // A timestamp of 1e30 is whole but far beyond 64 bits, which is corrupt data, while 1.5 is a
  // type mismatch.
  const struct {
    const char* name;
    std::string json;
    Kind kind;
    const char* path;
  } userCases[] = {
      {"no timestamp", R"({"content":[]})", Kind::keyNotFound, "timestamp"},
      {"text timestamp", R"({"content":[],"timestamp":"1"})", Kind::typeMismatch, "timestamp"},
      {"fractional timestamp", R"({"content":[],"timestamp":1.5})", Kind::typeMismatch,
       "timestamp"},
      {"huge timestamp", R"({"content":[],"timestamp":1e30})", Kind::dataCorrupted, "timestamp"},
      {"null content", R"({"content":null,"timestamp":1})", Kind::valueNotFound, "content"},
      {"content not a list", R"({"content":{},"timestamp":1})", Kind::typeMismatch, "content"},
      {"bad block", R"({"content":[{"type":"text","text":"a"},{"type":"image"}],"timestamp":1})",
       Kind::keyNotFound, "content[1].mediaType"},
      {"not an object", R"([])", Kind::typeMismatch, ""},
  };
  for (const auto& row : userCases) {
    SCOPED_TRACE(row.name);
    test::expectDecodingError<UserMessage>(platform::parseJson(row.json), row.kind, row.path);
  }
  // The value has to be whole, not spelled as an integer: 3.0 reads as 3.
  EXPECT_EQ(platform::decode<UserMessage>(platform::parseJson(R"({"content":[],"timestamp":3.0})"))
                .timestamp,
            3);

  const auto assistant = test::loadMessageFixture("assistant.json");
  for (const auto* key : {"content", "api", "provider", "model", "timestamp"}) {
    SCOPED_TRACE(key);
    // Starts from a fresh copy each round, so exactly one key is missing and the error must name
    // it.
    auto without = assistant;
    without.erase(key);
    test::expectDecodingError<AssistantMessage>(without, Kind::keyNotFound, key);
  }
  // Each value replaces one member of a good message. An empty usage object fails at
  // `usage.input`, because usage has defaults as a whole but not member by member. The image block
  // fails at its `type`, although the user reader above gets as far as an image's `mediaType`.
  const struct {
    const char* key;
    Json value;
    Kind kind;
    const char* path;
  } assistantCases[] = {
      {"stopReason", "tool_use", Kind::dataCorrupted, "stopReason"},
      {"usage", Json::object(), Kind::keyNotFound, "usage.input"},
      {"turnId", 7, Kind::typeMismatch, "turnId"},
      {"content", platform::parseJson(R"([{"type":"image","mediaType":"image/png"}])"),
       Kind::dataCorrupted, "content[0].type"},
  };
  for (const auto& row : assistantCases) {
    SCOPED_TRACE(row.key);
    auto changed = assistant;
    changed[row.key] = row.value;
    test::expectDecodingError<AssistantMessage>(changed, row.kind, row.path);
  }

  const auto toolResult = test::loadMessageFixture("tool_result.json");
  // `isError` and `details` are not listed, since leaving them out is allowed.
  for (const auto* key : {"toolCallId", "toolName", "content", "timestamp"}) {
    SCOPED_TRACE(key);
    auto without = toolResult;
    without.erase(key);
    test::expectDecodingError<ToolResultMessage>(without, Kind::keyNotFound, key);
  }
  // The default covers a missing flag, not one of the wrong type: the text "false" is refused and
  // not converted.
  auto textFlag = toolResult;
  textFlag["isError"] = "false";
  test::expectDecodingError<ToolResultMessage>(textFlag, Kind::typeMismatch, "isError");
}

TEST(MessageRecords, TextConstructorsMakeOneTextBlock) {
  const auto user = UserMessage::fromText("");
  // Empty text still makes one block, not an empty list.
  ASSERT_EQ(user.content.size(), 1U);
  EXPECT_EQ(user.content[0], ContentBlock::text(""));
  const auto context = ContextMessage::fromText("ctx");
  EXPECT_EQ(context.content, std::vector<ContentBlock>{ContentBlock::text("ctx")});
  EXPECT_NE(UserMessage::fromText("a").messageId, UserMessage::fromText("a").messageId);
}

TEST(MessageRecords, TextsCompareByCanonicalEquivalence) {
  AssistantMessage composed;
  composed.api = "api";
  composed.provider = "p";
  composed.model = "caf\u00e9";
  // The copy keeps the identifier, so only the spelling of the model name differs. Two separately
  // built messages would not do for this comparison.
  auto decomposed = composed;
  decomposed.model = "cafe\u0301";
  EXPECT_EQ(composed, decomposed);
  // Shows that the timestamp takes part in equality, as the model name no longer makes a
  // difference.
  decomposed.timestamp += 1;
  EXPECT_NE(composed, decomposed);
}

}  // namespace
}  // namespace brivel::agent
