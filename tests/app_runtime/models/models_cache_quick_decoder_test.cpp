/*
 * Checks a fast decoder for the models cache against the strict JSON decoder. For input in the
 * plain form it must return the same value as the strict one; for anything outside that form it
 * returns nullopt, leaving the text to the strict decoder. The two lists of documents mark where
 * that boundary runs.
 */
#include "app_runtime/models/models_cache_quick_decoder.hpp"

#include <gtest/gtest.h>

#include <string>

#include "platform/json_coding.hpp"

namespace brivel::runtime {
namespace {

// Takes the members of one model entry without its braces, so a test can add, repeat or drop
// members freely.
std::string cacheWithEntry(const std::string& entryMembers) {
  return R"({"sources":{"brivel":{"fetched_at":"1","models":[{)" + entryMembers + "}]}}}";
}

// Ends without a comma, so text appended to it must start with one. The repeated "text" input and
// the -1 limit are part of the accepted form.
constexpr const char* kRequiredMembers =
    R"("id":"vendor/m","provider":"openai","name":"M","type":"language","context_window":200000,)"
    R"("max_output_tokens":-1,"reasoning":["off","max"],"input":["text","image","text"],)"
    R"("cli_routes":[])";

TEST(ModelsCacheQuickDecoder, TakesThePlainFormWithTheStrictDecodersValue) {
  // Accepted variations include reordered members, surrounding whitespace, an escaped character,
  // empty pricing, price text that is no number, and the largest signed 64-bit integer,
  // 9223372036854775807.
  const std::string documents[] = {
      R"({"sources":{}})",
      cacheWithEntry(kRequiredMembers),
      cacheWithEntry(std::string(kRequiredMembers) +
                     R"(,"released":20250101,"pricing":{"input":"0.000003","output":"x",)"
                     R"("input_cache_read":"","input_cache_write":"1e-7"})"),
      cacheWithEntry(std::string(kRequiredMembers) + R"(,"pricing":{})"),
      R"({"sources":{"b":{"models":[],"fetched_at":"2"},"a":{"fetched_at":"1","models":[{)" +
          std::string(kRequiredMembers) + R"(},{)" + kRequiredMembers + "}]}}}",
      "  " + cacheWithEntry(R"("cli_routes":["openai-codex"],"type":"embedding","id":"\u00e9",)"
                            R"("name":"","provider":"p","context_window":9223372036854775807,)"
                            R"("max_output_tokens":0,"reasoning":[],"input":[])") + "\n",
  };
  for (const auto& text : documents) {
    SCOPED_TRACE(text);
    const auto quick = ModelsCacheQuickDecoder::decode(text);
    // Asserts instead of expecting, because the next line dereferences the result.
    ASSERT_TRUE(quick);
    EXPECT_EQ(*quick, platform::decode<ModelsCacheFile>(platform::parseJson(text)));
  }
}

TEST(ModelsCacheQuickDecoder, LeavesEverythingElseToTheStrictDecoder) {
  const std::string required = kRequiredMembers;
  // Duplicate, unknown, missing or wrongly typed members all give nullopt, as does
  // 9223372036854775808, one past the signed 64-bit range. The last two cases swap a piece of the
  // valid entry by its exact length: "off" with its quotes is 5 characters, 200000 is 6.
  const std::string documents[] = {
      "",
      "[]",
      "{",
      R"({"sources":{}} x)",
      R"({})",
      R"({"sources":{},"version":1})",
      R"({"sources":{},"sources":{}})",
      R"({"sources":{"a":{"fetched_at":"1","models":[]},"a":{"fetched_at":"1","models":[]}}})",
      R"({"sources":{"a":{"models":[]}}})",
      R"({"sources":{"a":{"fetched_at":1,"models":[]}}})",
      R"({"sources":{"a":[]}})",
      cacheWithEntry(R"("id":"m")"),
      cacheWithEntry(required + R"(,"id":"again")"),
      cacheWithEntry(required + R"(,"extra":true)"),
      cacheWithEntry(required + R"(,"released":null)"),
      cacheWithEntry(required + R"(,"released":2.0)"),
      cacheWithEntry(required + R"(,"released":9223372036854775808)"),
      cacheWithEntry(required + R"(,"pricing":{"input":0.000003})"),
      cacheWithEntry(required + R"(,"pricing":{"input":"1","input":"2"})"),
      cacheWithEntry(required + R"(,"pricing":[])"),
      cacheWithEntry(std::string(required).replace(required.find("\"off\""), 5, "\"ultra\"")),
      cacheWithEntry(std::string(required).replace(required.find("200000"), 6, "\"200000\"")),
  };
  for (const auto& text : documents) {
    SCOPED_TRACE(text);
    EXPECT_EQ(ModelsCacheQuickDecoder::decode(text), std::nullopt);
  }
}

}  // namespace
}  // namespace brivel::runtime
