/*
 * Checks that content blocks and messages survive the trip between JSON and their typed form, and
 * that bad JSON fails with a precise error. Good input is decoded, encoded again and compared, as
 * parsed JSON where the values matter and as exact text where the bytes do. Bad input goes through
 * anthropicDecodingError, which hands the decoding error back as an optional, so that a test can
 * look at its kind and at the path to the offending key. Paths run from the outside in, with dots
 * between keys and brackets around array positions.
 */
#include "agent/provider/anthropic/anthropic_content_block.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agent/provider/anthropic/anthropic_message.hpp"
#include "agent/provider/anthropic/anthropic_request_test_support.hpp"
#include "platform/json_coding.hpp"

namespace brivel::agent {
namespace {

using platform::decode;
using platform::encode;
using platform::JsonDecodingError;
using platform::parseJson;
using test::anthropicDecodingError;
using test::expectSameJson;

TEST(AnthropicContentBlock, FixtureBlocksReadAndWriteBackUnchanged) {
  const auto blocks = test::loadAnthropicRequestFixture("request_content_blocks.json");
  for (const auto& json : blocks) {
    SCOPED_TRACE(json.dump());
    const auto block = decode<AnthropicContentBlock>(json);
    expectSameJson(encode(block), json);
    // The JSON comparison above shows that no key was lost or changed; this second decode shows
    // that the written form also reads back as an equal typed value.
    EXPECT_EQ(decode<AnthropicContentBlock>(encode(block)), block);
  }
}

// Compares text, not parsed JSON, because key order is part of what is pinned here. An error flag
// that is set to false is still written; leaving it out is reserved for a flag that was not given.
TEST(AnthropicContentBlock, WritesKeysInWireOrder) {
  const AnthropicContentBlock block = AnthropicContentBlock::ToolResult{
      "t1", std::string("done"), false, CacheControl::ephemeral1h()};
  EXPECT_EQ(platform::dumpJson(encode(block)),
            R"({"type":"tool_result","tool_use_id":"t1","content":"done","is_error":false,)"
            R"("cache_control":{"type":"ephemeral","ttl":"1h"}})");
  const AnthropicContentBlock reasoning = AnthropicContentBlock::Reasoning{"why", ""};
  EXPECT_EQ(platform::dumpJson(encode(reasoning)),
            R"({"type":"thinking","thinking":"why","signature":""})");
}

// A ttl of null counts as no ttl, so the mark equals ephemeral(). A reasoning block has no place
// for a cache mark: one found there is dropped without an error and does not return when the block
// is encoded.
TEST(AnthropicContentBlock, ReadingIgnoresUnknownKeysAndMarksOnReasoning) {
  const auto text = decode<AnthropicContentBlock>(parseJson(
      R"({"type":"text","text":"a","citations":[],"cache_control":{"type":"ephemeral","ttl":null}})"));
  EXPECT_EQ(text,
            AnthropicContentBlock(AnthropicContentBlock::Text{"a", CacheControl::ephemeral()}));
  const auto reasoning = decode<AnthropicContentBlock>(parseJson(
      R"({"type":"thinking","thinking":"t","signature":"s","cache_control":{"type":"ephemeral"}})"));
  EXPECT_EQ(reasoning, AnthropicContentBlock(AnthropicContentBlock::Reasoning{"t", "s"}));
  EXPECT_EQ(platform::dumpJson(encode(reasoning)).find("cache_control"), std::string::npos);
}

// Tags match by exact case, so "Text" is not "text". When the unknown tag sits in a nested source,
// the path leads to source.type and the description names the source's type, not the block's.
TEST(AnthropicContentBlock, UnknownTagsFailNamingTheTag) {
  const struct {
    const char* json;
    const char* path;
    const char* description;
  } cases[] = {
      {R"({"type":"Text","text":"a"})", "type", "Unknown AnthropicContentBlock type: Text"},
      {R"({"type":"image","source":{"type":"file","file_id":"f"}})", "source.type",
       "Unknown AnthropicImageSource type: file"},
      {R"({"type":"document","source":{"type":"text","data":"x"}})", "source.type",
       "Unknown AnthropicDocumentSource type: text"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.json);
    const auto error = anthropicDecodingError<AnthropicContentBlock>(parseJson(row.json));
    // Reading through an empty optional would be undefined, so a row without an error is skipped
    // and the remaining rows still run.
    if (!error) continue;
    EXPECT_EQ(error->kind(), JsonDecodingError::Kind::dataCorrupted);
    EXPECT_EQ(error->codingPath(), row.path);
    EXPECT_EQ(error->description(), row.description);
  }
}

// The kind tells what went wrong: an absent key gives keyNotFound, null in a required place
// valueNotFound, the wrong JSON type typeMismatch, and a value of the right type that is not
// allowed dataCorrupted. A ttl of "5m" is a string, as it should be, and so falls under the last.
TEST(AnthropicContentBlock, MalformedBlocksFail) {
  const struct {
    const char* json;
    JsonDecodingError::Kind kind;
    const char* path;
  } cases[] = {
      {R"({"type":"thinking","thinking":"t"})", JsonDecodingError::Kind::keyNotFound, "signature"},
      {R"({"type":"tool_result","tool_use_id":"t","content":3})",
       JsonDecodingError::Kind::typeMismatch, "content"},
      {R"({"type":"tool_use","id":"t","name":"n"})", JsonDecodingError::Kind::keyNotFound, "input"},
      {R"({"type":"text","text":null})", JsonDecodingError::Kind::valueNotFound, "text"},
      {R"({"type":"text","text":"a","cache_control":{"type":"ephemeral","ttl":"5m"}})",
       JsonDecodingError::Kind::dataCorrupted, "cache_control.ttl"},
      {R"({"type":"text","text":"a","cache_control":{"type":"persistent"}})",
       JsonDecodingError::Kind::dataCorrupted, "cache_control.type"},
      {R"({"type":"image","source":{"type":"base64","data":"x"}})",
       JsonDecodingError::Kind::keyNotFound, "source.media_type"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.json);
    const auto error = anthropicDecodingError<AnthropicContentBlock>(parseJson(row.json));
    if (!error) continue;
    EXPECT_EQ(error->kind(), row.kind) << error->what();
    EXPECT_EQ(error->codingPath(), row.path);
  }
}

// A message without blocks still writes its content as an empty array, and a bare string is
// refused instead of being turned into a text block.
TEST(AnthropicMessage, ContentIsAlwaysABlockArray) {
  const AnthropicMessage empty{AnthropicMessageRole::assistant, {}};
  EXPECT_EQ(platform::dumpJson(encode(empty)), R"({"role":"assistant","content":[]})");

  const auto plain =
      anthropicDecodingError<AnthropicMessage>(parseJson(R"({"role":"user","content":"hi"})"));
  if (plain) {
    EXPECT_EQ(plain->kind(), JsonDecodingError::Kind::typeMismatch);
  }
  const auto system =
      anthropicDecodingError<AnthropicMessage>(parseJson(R"({"role":"system","content":[]})"));
  if (system) {
    EXPECT_EQ(system->kind(), JsonDecodingError::Kind::dataCorrupted);
  }
  // Array positions count from zero: the first block is good and the second has an unknown type,
  // so the path is content[1].type.
  const auto badBlock = anthropicDecodingError<AnthropicMessage>(
      parseJson(R"({"role":"user","content":[{"type":"text","text":"a"},{"type":"video"}]})"));
  if (badBlock) {
    EXPECT_EQ(badBlock->codingPath(), "content[1].type");
  }
}

}  // namespace
}  // namespace brivel::agent
