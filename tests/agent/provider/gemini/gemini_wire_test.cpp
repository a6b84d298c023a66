/*
 * Checks the JSON mapping of the Gemini request and response types directly, with no provider or
 * server involved. Text is parsed, decoded into a typed value, and then inspected or encoded again
 * and compared. Decoding ignores members it does not know but is strict about the kind of those it
 * does, so inputs that must decode stand beside inputs that must throw. The encoding tests pin
 * what is left out, what is written as null and what cannot be written.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "agent/provider/gemini/gemini_content.hpp"
#include "agent/provider/gemini/generate_content_request.hpp"
#include "agent/provider/gemini/generate_content_response.hpp"
#include "platform/json_coding.hpp"

namespace brivel::agent {
namespace {

// Reading a part and writing it back shows what was recognised and what is carried.
TEST(GeminiPart, ReadsLenientlyAndWritesBackWhatItCarries) {
  // A false `thought` is dropped on writing, and text wins when a part holds both text and a call.
  // A part with nothing recognised, or a call without a name, becomes empty text instead of an
  // error.
  const struct {
    std::string read;
    std::string written;
  } cases[] = {
      {R"({"text":"t","thought":true})", R"({"text":"t","thought":true})"},
      {R"({"text":"t","thought":false})", R"({"text":"t"})"},
      {R"({"thought":true})", R"({"text":""})"},
      {R"({"text":"t","functionCall":{"name":"f","args":{}}})", R"({"text":"t"})"},
      {R"({"functionCall":{"args":{}}})", R"({"text":""})"},
      {R"({"functionCall":{"name":"f"}})", R"({"functionCall":{"name":"f","args":null}})"},
      {R"({"functionCall":{"name":"f","args":{"a":[1,2.5]}},"thoughtSignature":"S"})",
       R"({"functionCall":{"name":"f","args":{"a":[1,2.5]}},"thoughtSignature":"S"})"},
      {R"({"functionResponse":{"name":"f","response":null}})",
       R"({"functionResponse":{"name":"f","response":null}})"},
      {R"({"inlineData":{"mimeType":"image/png","data":"AAAA"}})", R"({"text":""})"},
      {R"({"text":"","thoughtSignature":"S","executableCode":{}})",
       R"({"text":"","thoughtSignature":"S"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.read);
    const auto part = platform::decode<GeminiPart>(platform::parseJson(c.read));
    EXPECT_EQ(platform::encode(part), Json::parse(c.written));
  }
  // Inline data is written but not read back: the same JSON decodes to empty text in the table
  // above.
  EXPECT_EQ(platform::encode(GeminiPart::inlineData("image/png", "AAAA")),
            Json::parse(R"({"inlineData":{"mimeType":"image/png","data":"AAAA"}})"));
  // A null text is a wrong kind, not an absent one, and its error passes out through the content
  // that holds the part.
  EXPECT_THROW(
      (void)platform::decode<GeminiContent>(platform::parseJson(R"({"parts":[{"text":null}]})")),
      platform::JsonDecodingError);
  EXPECT_EQ(
      platform::encode(platform::decode<GeminiContent>(platform::parseJson(R"({"role":"model"})"))),
      Json::parse(R"({"role":"model","parts":[]})"));
}

TEST(GenerateContentResponse, DecodesAnyObjectAndFailsOnWrongKinds) {
  // 4294967295 is the largest 32-bit unsigned value and must survive unchanged. `Candidates`
  // differs from the real name only in case, so its number must be ignored and not rejected as a
  // wrong kind.
  const auto chunk = platform::decode<GenerateContentResponse>(platform::parseJson(
      R"({"candidates":[{},{"finishReason":"STOP"}],"usageMetadata":{"promptTokenCount":4294967295,
          "totalTokenCount":5},"promptFeedback":{},"Candidates":7,"other":[1]})"));
  ASSERT_EQ(chunk.candidates.size(), 2U);
  EXPECT_FALSE(chunk.candidates[0].content.has_value());
  EXPECT_EQ(chunk.candidates[1].finishReason, "STOP");
  ASSERT_TRUE(chunk.usageMetadata.has_value());
  EXPECT_EQ(chunk.usageMetadata->promptTokenCount, 4294967295U);
  EXPECT_EQ(chunk.usageMetadata->candidatesTokenCount, 0U);
  EXPECT_EQ(chunk.usageMetadata->totalTokenCount, 5U);
  ASSERT_TRUE(chunk.promptFeedback.has_value());
  EXPECT_FALSE(chunk.promptFeedback->blockReason.has_value());
  EXPECT_TRUE(
      platform::decode<GenerateContentResponse>(platform::parseJson(R"({"candidates":null})"))
          .candidates.empty());

  // 4294967296 is one more than the count accepted above, and it must throw, not wrap to 0.
  for (const auto* bad :
       {R"([])", R"("x")", R"({"candidates":[null]})", R"({"candidates":[{},"x"]})",
        R"({"candidates":{}})", R"({"usageMetadata":{"promptTokenCount":4294967296}})",
        R"({"usageMetadata":{"promptTokenCount":-1}})",
        R"({"usageMetadata":{"promptTokenCount":1.5}})",
        R"({"usageMetadata":{"promptTokenCount":"1"}})", R"({"usageMetadata":[]})",
        R"({"modelVersion":3})", R"({"promptFeedback":{"blockReason":{}}})",
        R"({"candidates":[{"finishReason":1}]})"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW((void)platform::decode<GenerateContentResponse>(platform::parseJson(bad)),
                 platform::JsonDecodingError);
  }
}

TEST(GenerateContentRequest, LeavesOutWhatIsAbsentAndKeepsZeros) {
  GenerateContentRequest bare;
  EXPECT_EQ(platform::encode(bare), Json::parse(R"({"contents":[]})"));

  GenerateContentRequest full;
  // The zero budget and the false flag are values, so they are written; only absent optionals
  // disappear.
  full.generationConfig = GenerationConfig{4294967295U, 0.7F, GeminiReasoningConfig{0, false}};
  full.tools = {GeminiTool{}, GeminiTool{{FunctionDeclaration{"f", "", JSONValue()}}}};
  full.toolConfig = ToolConfig{FunctionCallingConfig{}};
  // The comparison is on text, so the temperature must appear as 0.7, where the float widened to
  // double would print as 0.699999988079071.
  EXPECT_EQ(platform::dumpJson(platform::encode(full)),
            R"({"contents":[],"generationConfig":{"maxOutputTokens":4294967295,"temperature":0.7,)"
            R"("thinkingConfig":{"thinkingBudget":0,"includeThoughts":false}},"tools":[{},)"
            R"({"functionDeclarations":[{"name":"f","description":"","parameters":null}]}],)"
            R"("toolConfig":{"functionCallingConfig":{}}})");

  GenerateContentRequest infinite;
  infinite.generationConfig =
      GenerationConfig{std::nullopt, std::numeric_limits<float>::infinity(), std::nullopt};
  // JSON has no way to write infinity, so encoding has to fail.
  EXPECT_THROW((void)platform::encode(infinite), platform::JsonEncodingError);
}

}  // namespace
}  // namespace brivel::agent
