/*
 * Holds two ways of writing a message to the same bytes. The direct way appends text to a string
 * as it goes; the other encodes the message into a JSON document and dumps that. The document's
 * output serves as the reference, so most cases carry no expected text, and a change to how blocks
 * are encoded must be made in both places to keep these tests passing. Numbers that JSON cannot
 * express must make both ways throw the same exception type.
 */
#include "agent/provider/anthropic/anthropic_message_direct_encoding.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "platform/json_coding.hpp"
#include "platform/json_decoding_error.hpp"

namespace brivel::agent {
namespace {

using Wire = AnthropicContentBlock;
using Role = AnthropicMessageRole;

std::string direct(const AnthropicMessage& message) {
  std::string out;
  appendAnthropicMessageDirectly(out, message);
  return out;
}

// The reference result: sorting, escaping and number formatting here are those of the document and
// dumpJson.
std::string viaDocument(const AnthropicMessage& message) {
  return platform::dumpJson(platform::encode(message));
}

// Arguments of every shape a model sends, with keys the document must sort and escape.
JSONValue awkwardInput() {
  // The numbers cover negative zero, a whole double, exponents in both directions, and an integer
  // whose size is 2^53 + 1, which would be rounded if it passed through a double. The last entry
  // has ill-formed UTF-8 in both its key and its value.
  return JSONValue::Object{
      {"zeta", JSONValue::Array{1, -0.0, 3.0, 1e-7, 1.5e300, int64_t{-9007199254740993}}},
      {"Alpha", true},
      {"path/with \"quote\"", "a\\b/c\n\x01\x7f"},
      {"", nullptr},
      {"\xC3\xA9t\xC3\xA9",
       JSONValue::Object{{"b", JSONValue::Array{}}, {"a", JSONValue::Object{}}}},
      {"bad\xFF", "x\xC3"},
  };
}

// Optional parts appear both set and unset, because a missing key, false and true are different
// bytes. Tool results are tried with text, with blocks and with an empty list of blocks. The
// ill-formed text holds bytes that never occur in UTF-8, a three-byte character cut after two
// bytes, and an encoded surrogate.
TEST(AnthropicMessageDirectEncoding, GivesTheDocumentsBytes) {
  const struct {
    const char* name;
    AnthropicMessage message;
  } cases[] = {
      {"no blocks", {Role::user, {}}},
      {"text with escapes and solidus",
       {Role::user, {Wire::Text{"say \"hi\"\\ </script>\b\f\n\r\t\x1f end", std::nullopt}}}},
      {"text of every width of character",
       {Role::assistant, {Wire::Text{"\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", std::nullopt}}}},
      {"ill-formed text becomes U+FFFD",
       {Role::user, {Wire::Text{"ok \xFF\xFE then \xE2\x82 cut \xED\xA0\x80", std::nullopt}}}},
      {"cache marks with and without ttl",
       {Role::user,
        {Wire::Text{"a", CacheControl::ephemeral()},
         Wire::Text{"b", CacheControl::ephemeral1h()}}}},
      {"tool call with awkward input",
       {Role::assistant,
        {Wire::Text{"Listing.", std::nullopt},
         Wire::ToolUse{"toolu_1", "bash", awkwardInput(), std::nullopt}}}},
      {"tool call with null and scalar input",
       {Role::assistant,
        {Wire::ToolUse{"t1", "a", JSONValue(), std::nullopt},
         Wire::ToolUse{"t2", "b", "text", CacheControl::ephemeral()}}}},
      {"tool results of text, error flags and a mark",
       {Role::user,
        {Wire::ToolResult{"t1", std::string("out\n"), std::nullopt, std::nullopt},
         Wire::ToolResult{"t2", std::string(""), true, std::nullopt},
         Wire::ToolResult{"t3", std::string("x"), false, CacheControl::ephemeral1h()}}}},
      {"tool result of blocks with media",
       {Role::user,
        {Wire::ToolResult{"t1",
                          std::vector<Wire>{Wire::Text{"the image:", std::nullopt},
                                            Wire::Image{AnthropicImageSource::base64(
                                                            "image/png", "iVBORw0KGgo/+="),
                                                        std::nullopt}},
                          std::nullopt, CacheControl::ephemeral()},
         Wire::ToolResult{"t2", std::vector<Wire>{}, std::nullopt, std::nullopt}}}},
      {"media blocks",
       {Role::user,
        {Wire::Image{AnthropicImageSource::url("https://example.com/a.png"),
                     CacheControl::ephemeral()},
         Wire::Document{AnthropicDocumentSource::base64("application/pdf", "JVBERi0x"),
                        std::nullopt}}}},
      {"reasoning, signed and redacted",
       {Role::assistant,
        {Wire::Reasoning{"I should \"list\".", "sig/1+=="}, Wire::Reasoning{"", ""},
         Wire::RedactedReasoning{"opaque/data=="}}}},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    EXPECT_EQ(direct(testCase.message), viaDocument(testCase.message));
  }
}

// The writer must add to the buffer without clearing it. The caller's opening bracket stays and is
// not closed, so a caller can build an array of messages in one string.
TEST(AnthropicMessageDirectEncoding, AppendsToWhatIsThere) {
  std::string out = "[";
  appendAnthropicMessageDirectly(out, {Role::user, {Wire::Text{"a", std::nullopt}}});
  EXPECT_EQ(out, R"([{"role":"user","content":[{"type":"text","text":"a"}]})");
}

// JSON has no form for infinity or NaN. The number sits inside a tool call's input, so the check
// has to reach nested values, not just the message's own fields.
TEST(AnthropicMessageDirectEncoding, RefusesANonFiniteNumberAsTheDocumentDoes) {
  for (const auto number :
       {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
    const AnthropicMessage message{
        Role::assistant,
        {Wire::ToolUse{"t1", "a", JSONValue::Object{{"n", number}}, std::nullopt}}};
    EXPECT_THROW(viaDocument(message), platform::JsonEncodingError);
    EXPECT_THROW(direct(message), platform::JsonEncodingError);
  }
}

}  // namespace
}  // namespace brivel::agent
