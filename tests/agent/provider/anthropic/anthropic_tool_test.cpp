#include "agent/provider/anthropic/anthropic_tool.hpp"

#include <gtest/gtest.h>

#include "agent/provider/anthropic/anthropic_request_test_support.hpp"
#include "agent/provider/anthropic/anthropic_tool_choice.hpp"
#include "platform/json_coding.hpp"

namespace brivel::agent {
namespace {

using platform::decode;
using platform::dumpJson;
using platform::encode;
using platform::JsonDecodingError;
using platform::parseJson;
using test::anthropicDecodingError;

TEST(AnthropicTool, DescriptionIsWrittenOnlyWhenPresent) {
  const struct {
    AnthropicTool tool;
    const char* json;
  } cases[] = {
      {{"read", std::nullopt, JSONValue::object({{"type", "object"}})},
       R"({"name":"read","input_schema":{"type":"object"}})"},
      {{"read", "", JSONValue::object({})},
       R"({"name":"read","description":"","input_schema":{}})"},
      {{"", "d", JSONValue()}, R"({"name":"","description":"d","input_schema":null})"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.json);
    EXPECT_EQ(dumpJson(encode(row.tool)), row.json);
    EXPECT_EQ(decode<AnthropicTool>(parseJson(row.json)), row.tool);
  }
  EXPECT_EQ(decode<AnthropicTool>(
                parseJson(R"({"name":"a","description":null,"input_schema":{},"x":1})")),
            (AnthropicTool{"a", std::nullopt, JSONValue::object({})}));
  const auto missing = anthropicDecodingError<AnthropicTool>(parseJson(R"({"name":"a"})"));
  if (missing) {
    EXPECT_EQ(missing->kind(), JsonDecodingError::Kind::keyNotFound);
  }
}

TEST(AnthropicToolChoice, EachCaseWritesItsTypeAndReadsBack) {
  const struct {
    AnthropicToolChoice choice;
    const char* json;
  } cases[] = {
      {AnthropicToolChoice::autoChoice(), R"({"type":"auto"})"},
      {AnthropicToolChoice::any(), R"({"type":"any"})"},
      {AnthropicToolChoice::none(), R"({"type":"none"})"},
      {AnthropicToolChoice::tool("bash"), R"({"type":"tool","name":"bash"})"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.json);
    EXPECT_EQ(dumpJson(encode(row.choice)), row.json);
    EXPECT_EQ(decode<AnthropicToolChoice>(parseJson(row.json)), row.choice);
  }
  EXPECT_EQ(decode<AnthropicToolChoice>(parseJson(R"({"type":"auto","name":"x"})")),
            AnthropicToolChoice::autoChoice());
  EXPECT_NE(AnthropicToolChoice::tool("a"), AnthropicToolChoice::tool("b"));
}

TEST(AnthropicToolChoice, UnknownOrIncompleteChoicesFail) {
  const auto unknown = anthropicDecodingError<AnthropicToolChoice>(parseJson(R"({"type":"Auto"})"));
  if (unknown) {
    EXPECT_EQ(unknown->kind(), JsonDecodingError::Kind::dataCorrupted);
    EXPECT_EQ(unknown->codingPath(), "type");
    EXPECT_EQ(unknown->description(), "Unknown AnthropicToolChoice type: Auto");
  }
  const auto unnamed = anthropicDecodingError<AnthropicToolChoice>(parseJson(R"({"type":"tool"})"));
  if (unnamed) {
    EXPECT_EQ(unnamed->kind(), JsonDecodingError::Kind::keyNotFound);
  }
}

}  // namespace
}  // namespace brivel::agent
