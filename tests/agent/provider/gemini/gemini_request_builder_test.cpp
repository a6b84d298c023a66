/*
 * Checks how a model, a context and stream options become the JSON body of a Gemini request,
 * without any network. The tests go through geminiBody(), which builds the request and encodes it,
 * so they compare what would be sent and also notice a field that should have been left out. One
 * test compares a whole conversation with a fixture, and the others take up a single rule: the
 * grouping of tool results, the return of signatures, and the limits on generation settings.
 */
#include "agent/provider/gemini/gemini_request_builder.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "agent/provider/gemini/gemini_test_support.hpp"
#include "platform/json_coding.hpp"

namespace brivel::agent {
namespace {

Json geminiBody(const Model& model, const Context& context, const StreamOptions& options) {
  return platform::encode(buildGeminiRequest(model, context, options));
}

// The whole body is compared with the fixture, so a change to the input here needs the matching
// change there.
TEST(GeminiRequestBuilder, MapsAConversationWithToolsAndSignatures) {
  Context context;
  context.systemPrompt = "  sys\n";
  UserMessage user;
  user.content = {ContentBlock::text("hi"), ContentBlock::image("image/png", "AAAA"),
                  ContentBlock::image("image/png", std::nullopt, "https://x/y.png"),
                  ContentBlock::audio("audio/wav", "AAAA")};
  context.messages.push_back(LLMMessage::user(user));
  AssistantMessage assistant;
  // Without this value the signatures below would be dropped, as SendsSignaturesOnlyBackToGemini
  // shows.
  assistant.api = "google-generate-content";
  assistant.content = {
      AssistantContentBlock::text("", std::nullopt),
      AssistantContentBlock::reasoning("think", "R-SIG"), AssistantContentBlock::text("", "T-SIG"),
      AssistantContentBlock::toolCall(
          {"gemini-fc-read-0", "read", JSONValue::object({{"path", "a"}}), "C-SIG"}),
      AssistantContentBlock::toolCall(
          {"gemini-fc-read-1", "read", JSONValue::object({{"path", "b"}}), std::nullopt})};
  context.messages.push_back(LLMMessage::assistant(assistant));
  ToolResultMessage result;
  result.toolCallId = "gemini-fc-read-0";
  result.toolName = "read";
  result.content = {ContentBlock::text("a"), ContentBlock::image("image/png", "AAAA"),
                    ContentBlock::text("b")};
  context.messages.push_back(LLMMessage::toolResult(result));
  ToolResultMessage failed;
  failed.toolCallId = "gemini-fc-read-1";
  failed.toolName = "read";
  // A failed result with no content at all, next to the successful one that mixes text and an
  // image.
  failed.isError = true;
  context.messages.push_back(LLMMessage::toolResult(failed));
  // The conversation ends with two messages that have nothing to say, one from either side.
  context.messages.push_back(LLMMessage::user(UserMessage::fromText("")));
  AssistantMessage empty;
  empty.content = {AssistantContentBlock::text("", std::nullopt)};
  context.messages.push_back(LLMMessage::assistant(empty));
  context.tools = std::make_shared<const std::vector<Tool>>(
      std::vector<Tool>{{"read", "Reads a file.", JSONValue::object({{"type", "object"}})}});

  Model model;
  model.reasoning = true;
  StreamOptions options;
  options.reasoning = ReasoningLevel::high;
  options.maxTokens = 100;
  options.temperature = 0.5;
  EXPECT_EQ(geminiBody(model, context, options),
            platform::parseJson(gemini_test::readFixture("request_full.json")));
}

// The responses to one turn's calls go out as one content; a user message after them starts
// the next, and the responses of a later turn get a content of their own.
TEST(GeminiRequestBuilder, ResultsOfOneTurnShareOneContent) {
  const auto result = [](std::string name) {
    ToolResultMessage message;
    // The id is built before the name is moved from; the other way round it could end up as a bare
    // "call-".
    message.toolCallId = "call-" + name;
    message.toolName = std::move(name);
    message.content = {ContentBlock::text("ok")};
    return LLMMessage::toolResult(message);
  };
  AssistantMessage calls;
  calls.api = "google-generate-content";
  const auto call = [](const std::string& name) {
    return AssistantContentBlock::toolCall(
        {"call-" + name, name, JSONValue(JSONValue::Object{}), std::nullopt});
  };
  calls.content = {call("a"), call("b"), call("c")};
  // The copy keeps the api value, and only its calls are replaced.
  auto laterCall = calls;
  laterCall.content = {call("a")};
  Context context;
  // Seven messages become five contents: the calls, their three responses together, "more", the
  // later call, and its response.
  context.messages = {LLMMessage::assistant(calls),
                      result("a"),
                      result("b"),
                      result("c"),
                      LLMMessage::user(UserMessage::fromText("more")),
                      LLMMessage::assistant(laterCall),
                      result("a")};
  const auto body = geminiBody(Model{}, context, StreamOptions{});
  // A response carries the tool's name and output but no call id, so the order of the parts has to
  // follow the results.
  const auto response = [](const std::string& name) {
    return Json{{"functionResponse", {{"name", name}, {"response", {{"output", "ok"}}}}}};
  };
  const auto& contents = body.at("contents");
  ASSERT_EQ(contents.size(), 5U);
  // The extra parentheses are needed: the preprocessor does not group by braces and would split
  // the macro's arguments at the commas inside.
  EXPECT_EQ(contents[1],
            (Json{{"role", "user"},
                  {"parts", Json::array({response("a"), response("b"), response("c")})}}));
  // This message is not joined to the responses before it, although those also go out under the
  // role "user".
  EXPECT_EQ(contents[2].at("parts"), Json::parse(R"([{"text":"more"}])"));
  EXPECT_EQ(contents[4], (Json{{"role", "user"}, {"parts", Json::array({response("a")})}}));
}

// A signature is the service's own token: after a model change mid-session, the replies of
// another family keep their content but not their signatures.
TEST(GeminiRequestBuilder, SendsSignaturesOnlyBackToGemini) {
  const struct {
    std::string api;
    bool isSigned;
  } cases[] = {{"google-generate-content", true},
               {"anthropic-messages", false},
               {"openai-responses", false},
               {"", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.api);
    AssistantMessage reply;
    reply.api = c.api;
    reply.content = {
        AssistantContentBlock::reasoning("think", "R-SIG"),
        AssistantContentBlock::text("", "msg_1"), AssistantContentBlock::text("answer", "T-SIG"),
        AssistantContentBlock::toolCall({"1", "read", JSONValue(JSONValue::Object{}), "C-SIG"})};
    Context context;
    context.messages = {LLMMessage::assistant(reply)};
    const auto parts = geminiBody(Model{}, context, StreamOptions{}).at("contents")[0].at("parts");
    const auto expected = c.isSigned ? R"([
        {"text":"think","thought":true,"thoughtSignature":"R-SIG"},
        {"text":"","thoughtSignature":"msg_1"},
        {"text":"answer","thoughtSignature":"T-SIG"},
        {"functionCall":{"name":"read","args":{}},"thoughtSignature":"C-SIG"}])"
                                     : R"([
        {"text":"think","thought":true},
        {"text":"answer"},
        {"functionCall":{"name":"read","args":{}}}])";
    EXPECT_EQ(parts, Json::parse(expected));
  }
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
    // A blank prompt and an empty tool list are part of each case, and the expected bodies have no
    // key for either.
    context.systemPrompt = " \n ";
    context.tools = std::make_shared<const std::vector<Tool>>();
    return geminiBody(model, context, options);
  };
  // A model without reasoning ignores the level. A reasoning model without a level gets an
  // explicit budget of 0 with thoughts off, not a missing setting. The token limit is capped at
  // 4294967295, the largest unsigned 32-bit value, so 2^40 = 1099511627776 is cut down to it, and
  // a negative limit is left out. The shift starts from int64_t because moving a 32-bit int by 40
  // places is undefined.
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
