/*
 * Covers the JSON reading and writing of the blocks an assistant message is made of: text,
 * reasoning and tool calls. A fixture is compared in both directions, then tables of inline JSON
 * show which inputs are normalised and which are refused, and with what error. Unlike user-side
 * content, the set of types is closed, so an unknown type is an error. The last tests take the
 * tool call record by itself and settle what counts as equal.
 */
#include "agent/messages/assistant_content_block.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "agent/messages/message_json_support.hpp"
#include "platform/json_coding.hpp"

namespace brivel::agent {
namespace {

using Kind = platform::JsonDecodingError::Kind;

TEST(AssistantContentBlock, EveryCaseRoundTripsInWritingOrder) {
  const auto stored = test::loadMessageFixture("assistant_content_blocks.json");
  const auto blocks = platform::decode<std::vector<AssistantContentBlock>>(stored);
  // Each case appears once without and once with its signature. The signed reasoning block also
  // has an empty text and the redacted flag set, so an empty text must survive as well.
  const std::vector<AssistantContentBlock> expected = {
      AssistantContentBlock::text("Here is the plan.", std::nullopt),
      AssistantContentBlock::text("signed", "sig-1"),
      AssistantContentBlock::reasoning("Think first.", std::nullopt),
      AssistantContentBlock::reasoning("", "opaque==", true),
      AssistantContentBlock::toolCall(
          {"call_1", "read", JSONValue::object({{"path", "README.md"}}), std::nullopt}),
      AssistantContentBlock::toolCall(
          {"call_2", "bash", JSONValue::object({{"command", "ls"}, {"timeout", 30}}), "ts-1"}),
  };
  EXPECT_EQ(blocks, expected);
  EXPECT_EQ(platform::encode(blocks), stored);
}

// Each row gives a text to read and the form it is written back in. For optional keys null means
// absent, and "redacted" is written only when true. An empty signature is a value and stays, and
// keys that belong to another block type vanish.
TEST(AssistantContentBlock, ReadingTakesDefaultsAndDropsForeignKeys) {
  const struct {
    const char* read;
    const char* written;
  } cases[] = {
      {R"({"type":"reasoning","reasoning":"x"})", R"({"type":"reasoning","reasoning":"x"})"},
      {R"({"type":"reasoning","reasoning":"x","redacted":false})",
       R"({"type":"reasoning","reasoning":"x"})"},
      {R"({"type":"reasoning","reasoning":"x","redacted":null,"reasoningSignature":null})",
       R"({"type":"reasoning","reasoning":"x"})"},
      {R"({"redacted":true,"reasoning":"x","type":"reasoning"})",
       R"({"type":"reasoning","reasoning":"x","redacted":true})"},
      {R"({"type":"text","text":"a","textSignature":null})", R"({"type":"text","text":"a"})"},
      {R"({"type":"text","text":"a","textSignature":""})",
       R"({"type":"text","text":"a","textSignature":""})"},
      {R"({"type":"text","text":"a","redacted":true,"reasoningSignature":"s","id":"c"})",
       R"({"type":"text","text":"a"})"},
      {R"({"type":"toolCall","id":"c","name":"n","arguments":[1,"two"],"thoughtSignature":null})",
       R"({"type":"toolCall","id":"c","name":"n","arguments":[1,"two"]})"},
      {R"({"type":"toolCall","id":"c","name":"n","arguments":"raw"})",
       R"({"type":"toolCall","id":"c","name":"n","arguments":"raw"})"},
      // Arguments that were not valid JSON when they streamed are stored as null.
      {R"({"type":"toolCall","id":"","name":"","arguments":null})",
       R"({"type":"toolCall","id":"","name":"","arguments":null})"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.read);
    const auto block = platform::decode<AssistantContentBlock>(platform::parseJson(row.read));
    const auto written = platform::encode(block);
    EXPECT_EQ(written, platform::parseJson(row.written));
    // The normalised form must read back as an equal block, so whatever the first write left out
    // carried no meaning.
    EXPECT_EQ(platform::decode<AssistantContentBlock>(written), block);
  }
}

// The path names the key at fault and the kind tells a missing key, a null and a wrong type apart.
// A tool call without "arguments" fails although a null there is accepted, because the key itself
// is required. Input that is no object fails with an empty path.
TEST(AssistantContentBlock, BadBlocksFail) {
  const struct {
    const char* json;
    Kind kind;
    const char* path;
  } cases[] = {
      {R"({"type":"reasoning","text":"x"})", Kind::keyNotFound, "reasoning"},
      {R"({"type":"text"})", Kind::keyNotFound, "text"},
      {R"({"type":"text","text":null})", Kind::valueNotFound, "text"},
      {R"({"type":"text","text":"a","textSignature":3})", Kind::typeMismatch, "textSignature"},
      {R"({"type":"reasoning","reasoning":"x","redacted":"yes"})", Kind::typeMismatch, "redacted"},
      {R"({"type":"toolCall","id":"c","name":"n"})", Kind::keyNotFound, "arguments"},
      {R"({"type":"toolCall","name":"n","arguments":{}})", Kind::keyNotFound, "id"},
      {R"({"type":"toolCall","id":7,"name":"n","arguments":{}})", Kind::typeMismatch, "id"},
      {R"({"text":"x"})", Kind::keyNotFound, "type"},
      {R"({"type":null,"text":"x"})", Kind::valueNotFound, "type"},
      {R"({"type":2,"text":"x"})", Kind::typeMismatch, "type"},
      {R"(["text"])", Kind::typeMismatch, ""},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.json);
    test::expectDecodingError<AssistantContentBlock>(platform::parseJson(row.json), row.kind,
                                                     row.path);
  }
}

TEST(AssistantContentBlock, UnknownTypesAreRefusedWithTheirText) {
  // The user-side content blocks would keep all of these raw.
  for (const auto* type : {"Text", "image", "thinking", "tool_call", ""}) {
    SCOPED_TRACE(type);
    // The type is set from the loop, and a valid "text" is always present, so nothing but the type
    // can cause the failure.
    auto json = Json::object();
    json["type"] = type;
    json["text"] = "x";
    const auto error = test::decodingError<AssistantContentBlock>(json);
    // Stops the test if decoding succeeded, since the lines below read through the error.
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), Kind::dataCorrupted);
    EXPECT_EQ(error->codingPath(), "type");
    // The refused type is quoted as it stood; for the empty type the message simply ends after the
    // colon and space.
    EXPECT_EQ(error->description(), std::string("Unknown AssistantContentBlock type: ") + type);
  }
}

TEST(AssistantContentBlock, ToolCallReadsWithoutTypeAndWritesItsTag) {
  // The input has no "type" and lists b before a. Written out, the tag is added and the arguments
  // come back with a before b, because their member order is not kept.
  const auto json = platform::parseJson(R"({"id":"c1","name":"read","arguments":{"b":1,"a":2}})");
  const auto call = platform::decode<AgentToolCallBlock>(json);
  EXPECT_EQ(call.id, "c1");
  EXPECT_FALSE(call.thoughtSignature);
  EXPECT_EQ(platform::encode(call),
            platform::parseJson(
                R"({"type":"toolCall","id":"c1","name":"read","arguments":{"a":2,"b":1}})"));
  // Another tag does not matter to the record's own reader.
  auto tagged = json;
  // The tag is checked when a block is chosen, not when this record is read directly, so even
  // "text" gives the same call.
  tagged["type"] = "text";
  EXPECT_EQ(platform::decode<AgentToolCallBlock>(tagged), call);
}

TEST(AssistantContentBlock, Equality) {
  const AgentToolCallBlock call{"c", "n", JSONValue::object({{"a", 1}, {"b", 2}}), std::nullopt};
  // Argument objects compare by their members, so the order in which they were stored makes no
  // difference.
  const auto reordered = platform::decode<AgentToolCallBlock>(
      platform::parseJson(R"({"id":"c","name":"n","arguments":{"b":2,"a":1}})"));
  EXPECT_EQ(call, reordered);

  // An empty signature differs from none, matching the reader, which keeps "" but drops null.
  auto withSignature = call;
  withSignature.thoughtSignature = "";
  EXPECT_NE(call, withSignature);

  EXPECT_NE(AssistantContentBlock::reasoning("x", std::nullopt, false),
            AssistantContentBlock::reasoning("x", std::nullopt, true));
  // The same text in a text block and in a reasoning block is not equal, because the case takes
  // part in the comparison.
  EXPECT_NE(AssistantContentBlock::text("x", std::nullopt),
            AssistantContentBlock::reasoning("x", std::nullopt));
  EXPECT_NE(AssistantContentBlock::text("x", ""), AssistantContentBlock::text("x", std::nullopt));
  // One side is a single precomposed letter, the other a plain A followed by a combining ring.
  // Their bytes differ, but they are canonically equivalent in Unicode, and that is how texts are
  // compared here.
  EXPECT_EQ(AssistantContentBlock::text("\u00c5", "s"),
            AssistantContentBlock::text("A\u030a", "s"));
}

}  // namespace
}  // namespace brivel::agent
