#include "agent/provider/gemini/gemini_request_builder.hpp"

#include <gtest/gtest.h>

#include <string>

#include "agent/provider/gemini/gemini_test_support.hpp"
#include "platform/json_coding.hpp"

namespace brivel::agent {
namespace {

Json geminiBody(const Model& model, const Context& context, const StreamOptions& options) {
  return platform::encode(buildGeminiRequest(model, context, options));
}

TEST(GeminiRequestBuilder, MapsAConversationWithToolsAndSignatures) {
  Context context;
  context.systemPrompt = "  sys\n";
  UserMessage user;
  user.content = {ContentBlock::text("hi"), ContentBlock::image("image/png", "AAAA"),
                  ContentBlock::image("image/png", std::nullopt, "https://x/y.png"),
                  ContentBlock::audio("audio/wav", "AAAA")};
  context.messages.push_back(LLMMessage::user(user));
  AssistantMessage assistant;
  assistant.content = {
      AssistantContentBlock::text("", std::nullopt),
      AssistantContentBlock::reasoning("think", "R-SIG"), AssistantContentBlock::text("", "T-SIG"),
      AssistantContentBlock::toolCall(
          {"gemini-fc-read-0", "read", JSONValue::object({{"path", "a"}}), "C-SIG"})};
  context.messages.push_back(LLMMessage::assistant(assistant));
  ToolResultMessage result;
  result.toolName = "read";
  result.content = {ContentBlock::text("a"), ContentBlock::image("image/png", "AAAA"),
                    ContentBlock::text("b")};
  context.messages.push_back(LLMMessage::toolResult(result));
  ToolResultMessage failed;
  failed.toolName = "read";
  failed.isError = true;
  context.messages.push_back(LLMMessage::toolResult(failed));
  context.messages.push_back(LLMMessage::user(UserMessage::fromText("")));
  AssistantMessage empty;
  empty.content = {AssistantContentBlock::text("", std::nullopt)};
  context.messages.push_back(LLMMessage::assistant(empty));
  context.tools =
      std::vector<Tool>{{"read", "Reads a file.", JSONValue::object({{"type", "object"}})}};

  Model model;
  model.reasoning = true;
  StreamOptions options;
  options.reasoning = ReasoningLevel::high;
  options.maxTokens = 100;
  options.temperature = 0.5;
  EXPECT_EQ(geminiBody(model, context, options),
            platform::parseJson(gemini_test::readFixture("request_full.json")));
}

TEST(GeminiRequestBuilder, GenerationSettingsFollowTheModelAndOptions) {
  const auto config = [](bool isReasoningModel, std::optional<ReasoningLevel> level,
                         std::optional<int64_t> maxTokens = std::nullopt) {
    Model model;
    model.reasoning = isReasoningModel;
    StreamOptions options;
    options.reasoning = level;
    options.maxTokens = maxTokens;
    Context context;
    context.systemPrompt = " \n ";
    context.tools = std::vector<Tool>{};
    return geminiBody(model, context, options);
  };
  const struct {
    Json body;
    std::string expected;
  } cases[] = {
      {config(false, ReasoningLevel::high), R"({"contents":[],"generationConfig":{}})"},
      {config(true, std::nullopt),
       R"({"contents":[],"generationConfig":{"thinkingConfig":{"thinkingBudget":0,"includeThoughts":false}}})"},
      {config(true, ReasoningLevel::low),
       R"({"contents":[],"generationConfig":{"thinkingConfig":{"thinkingBudget":1024,"includeThoughts":true}}})"},
      {config(true, ReasoningLevel::max),
       R"({"contents":[],"generationConfig":{"thinkingConfig":{"thinkingBudget":32768,"includeThoughts":true}}})"},
      {config(false, std::nullopt, int64_t{1} << 40),
       R"({"contents":[],"generationConfig":{"maxOutputTokens":4294967295}})"},
      {config(false, std::nullopt, -1), R"({"contents":[],"generationConfig":{}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(c.body, Json::parse(c.expected));
  }
}

}  // namespace
}  // namespace brivel::agent
