/*
 * Checks the JSON form of a whole request and of its smaller settings for reasoning and effort.
 * Fixtures are decoded into the typed request, compared, and encoded again, which must give back
 * the same JSON. Separate tables cover how single-precision numbers are written and which values
 * are refused when reading. Reading failures carry a kind and a key path; a number that cannot be
 * written makes encode throw instead.
 */
#include "agent/provider/anthropic/anthropic_messages_request.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "agent/provider/anthropic/anthropic_request_test_support.hpp"
#include "platform/json_coding.hpp"

namespace brivel::agent {
namespace {

using platform::decode;
using platform::dumpJson;
using platform::encode;
using platform::JsonDecodingError;
using platform::parseJson;
using test::anthropicDecodingError;
using test::expectSameJson;
using test::loadAnthropicRequestFixture;

// Fields that are not named in the initialiser keep their defaults and leave no trace in the JSON,
// including the empty lists of tools and stop sequences. The empty list of messages is required
// and is still written.
TEST(AnthropicMessagesRequest, MinimalEnvelopeHasOnlyTheRequiredKeys) {
  const auto json = loadAnthropicRequestFixture("request_envelope_minimal.json");
  const auto request = decode<AnthropicMessagesRequest>(json);
  EXPECT_EQ(request, (AnthropicMessagesRequest{.model = "m-4-5", .maxTokens = 8192}));
  EXPECT_TRUE(request.tools.empty());
  EXPECT_TRUE(request.stopSequences.empty());
  EXPECT_EQ(dumpJson(encode(request)), R"({"model":"m-4-5","max_tokens":8192,"messages":[]})");
}

TEST(AnthropicMessagesRequest, FullEnvelopeReadsAndWritesBackUnchanged) {
  const auto json = loadAnthropicRequestFixture("request_envelope_full.json");
  const auto request = decode<AnthropicMessagesRequest>(json);
  // The largest value of the field, 4294967295, must be read without loss. The table of bad values
  // below tries the next number up, which is refused.
  EXPECT_EQ(request.maxTokens, std::numeric_limits<uint32_t>::max());
  EXPECT_EQ(request.system, "");
  EXPECT_EQ(request.toolChoice, AnthropicToolChoice::tool("read"));
  EXPECT_EQ(request.temperature, 0.7F);
  EXPECT_EQ(request.topP, 0.9F);
  // A stream setting of false is not treated as absent: the key list further down still contains
  // "stream".
  EXPECT_EQ(request.stream, false);
  EXPECT_EQ(request.reasoning, AnthropicReasoningConfig::disabled);
  EXPECT_EQ(request.outputConfig, AnthropicOutputConfig{AnthropicEffort::max});
  const auto written = encode(request);
  expectSameJson(written, json);
  // Key order is the declaration order, with the reasoning setting under "thinking".
  std::string keys;
  // The keys come out in the order they were inserted, not sorted, so walking the object shows the
  // order in which the encoder wrote them.
  for (const auto& [key, value] : written.items()) keys += key + " ";
  EXPECT_EQ(keys,
            "model max_tokens system messages tools tool_choice temperature top_p stream "
            "stop_sequences thinking output_config ");
}

// Widening 0.7F to a double and printing that would give about 0.69999998807907. Instead the
// fewest digits that still identify the float are written, so 0.123456789F becomes 0.12345679.
// Whole values keep a decimal part, as in 1.0.
TEST(AnthropicMessagesRequest, SinglePrecisionNumbersAreWrittenInShortestForm) {
  const struct {
    float value;
    const char* written;
  } cases[] = {
      {0.7F, "0.7"}, {0.1F, "0.1"}, {0.3F, "0.3"},    {0.95F, "0.95"},
      {1.0F, "1.0"}, {0.0F, "0.0"}, {1e-7F, "1e-07"}, {0.123456789F, "0.12345679"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.written);
    AnthropicMessagesRequest request{.model = "m", .maxTokens = 1};
    request.temperature = row.value;
    request.topP = row.value;
    const auto json = encode(request);
    EXPECT_EQ(json["temperature"].dump(), row.written);
    EXPECT_EQ(json["top_p"].dump(), row.written);
    // Reading the text back gives the very same float.
    EXPECT_EQ(decode<AnthropicMessagesRequest>(parseJson(dumpJson(json))), request);
  }
}

// NaN has no JSON form. The refusal comes from encode itself, so no document with a null or a
// made-up number in its place is produced.
TEST(AnthropicMessagesRequest, NonFiniteTemperatureIsRefusedWhenWriting) {
  AnthropicMessagesRequest request{.model = "m", .maxTokens = 1};
  request.temperature = std::numeric_limits<float>::quiet_NaN();
  EXPECT_THROW((void)encode(request), platform::JsonEncodingError);
}

// For numbers the kind depends on the form: -1 and 4294967296 are integers outside the 32-bit
// unsigned range and give dataCorrupted, while 1.5 is not an integer and gives typeMismatch. The
// temperature 1e300 fits a double but overflows a float, so it is dataCorrupted, not infinity.
TEST(AnthropicMessagesRequest, ReadingRejectsBadValues) {
  const struct {
    const char* json;
    JsonDecodingError::Kind kind;
    const char* path;
  } cases[] = {
      {R"({"model":"m","max_tokens":-1,"messages":[]})", JsonDecodingError::Kind::dataCorrupted,
       "max_tokens"},
      {R"({"model":"m","max_tokens":4294967296,"messages":[]})",
       JsonDecodingError::Kind::dataCorrupted, "max_tokens"},
      {R"({"model":"m","max_tokens":1.5,"messages":[]})", JsonDecodingError::Kind::typeMismatch,
       "max_tokens"},
      {R"({"model":"m","max_tokens":1})", JsonDecodingError::Kind::keyNotFound, "messages"},
      {R"({"model":null,"max_tokens":1,"messages":[]})", JsonDecodingError::Kind::valueNotFound,
       "model"},
      {R"({"model":"m","max_tokens":1,"messages":[],"temperature":1e300})",
       JsonDecodingError::Kind::dataCorrupted, "temperature"},
      {R"({"model":"m","max_tokens":1,"messages":[],"output_config":{"effort":"minimal"}})",
       JsonDecodingError::Kind::dataCorrupted, "output_config.effort"},
      {R"({"model":"m","max_tokens":1,"messages":[],"thinking":{}})",
       JsonDecodingError::Kind::keyNotFound, "thinking.type"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.json);
    const auto error = anthropicDecodingError<AnthropicMessagesRequest>(parseJson(row.json));
    if (!error) continue;
    EXPECT_EQ(error->kind(), row.kind) << error->what();
    EXPECT_EQ(error->codingPath(), row.path) << error->what();
  }
}

// The type alone decides the setting: an extra key such as budget_tokens is ignored when reading
// and has nowhere to be kept.
TEST(AnthropicReasoningConfig, ReadsOnlyTheTwoTypes) {
  EXPECT_EQ(dumpJson(encode(AnthropicReasoningConfig::adaptive)), R"({"type":"adaptive"})");
  EXPECT_EQ(dumpJson(encode(AnthropicReasoningConfig::disabled)), R"({"type":"disabled"})");
  EXPECT_EQ(decode<AnthropicReasoningConfig>(parseJson(R"({"type":"adaptive","budget_tokens":9})")),
            AnthropicReasoningConfig::adaptive);
  // One word is another setting's name and the other differs from a valid one just in case; both
  // must be refused with the word quoted in the description.
  for (const auto* word : {"enabled", "Adaptive"}) {
    SCOPED_TRACE(word);
    const auto error =
        anthropicDecodingError<AnthropicReasoningConfig>(Json::object({{"type", word}}));
    if (!error) continue;
    EXPECT_EQ(error->kind(), JsonDecodingError::Kind::dataCorrupted);
    EXPECT_EQ(error->codingPath(), "type");
    EXPECT_EQ(error->description(), std::string("Unknown AnthropicReasoningConfig type: ") + word);
  }
}

// Effort is written as a plain string, not as an object with a type. Looking up a word outside
// JSON gives nullopt for an unknown one and does not throw; matching is by exact case.
TEST(AnthropicOutputConfig, EffortIsABareString) {
  EXPECT_EQ(dumpJson(encode(AnthropicOutputConfig{AnthropicEffort::max})), R"({"effort":"max"})");
  EXPECT_EQ(decode<AnthropicOutputConfig>(parseJson(R"({"effort":"low"})")),
            AnthropicOutputConfig{AnthropicEffort::low});
  EXPECT_EQ(anthropicEffortFromString("medium"), AnthropicEffort::medium);
  EXPECT_EQ(anthropicEffortFromString("Medium"), std::nullopt);
}

}  // namespace
}  // namespace brivel::agent
