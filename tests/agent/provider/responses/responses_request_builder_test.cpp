/*
 * Checks the request body built from a model, a context and stream options, for several endpoint
 * flavors. Small factories supply a reasoning model and a context with one message and one tool;
 * each test builds a request, encodes it and compares the JSON. One test compares exact text,
 * while the others parse the body again and look at single keys or the input list. The last test
 * covers a value that builds but cannot be encoded.
 */
#include "agent/provider/responses/responses_request_builder.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "agent/ai/context.hpp"
#include "agent/ai/model.hpp"
#include "agent/ai/stream_options.hpp"
#include "platform/json_coding.hpp"

namespace brivel::agent {
namespace {

// Goes through the dumped text and back, so the tests inspect what would be serialized and can
// look up single keys instead of matching a whole string.
Json responsesBodyOf(const OpenAIResponsesRequest& request) {
  return platform::parseJson(platform::dumpJson(platform::encode(request)));
}

Model responsesReasoningModel() {
  Model model;
  model.id = "gpt-test";
  model.reasoning = true;
  return model;
}

// Fills the three sources the full bodies draw on: the system prompt becomes "instructions", the
// message becomes "input" and the tool becomes "tools".
Context contextWithTool() {
  Context context;
  context.systemPrompt = "sys";
  context.messages.push_back(LLMMessage::user(UserMessage::fromText("hi")));
  context.tools = std::make_shared<const std::vector<Tool>>(std::vector<Tool>{
      Tool{"bash", "Run a command", JSONValue::object({{"type", JSONValue("object")}})}});
  return context;
}

// Whole bodies: which keys each flavor and option writes, and that nothing is ever null.
TEST(ResponsesRequestBuilder, WritesTheBodyOfEachFlavor) {
  // The same options serve every case, so the bodies can differ only through the flavor and the
  // caching argument.
  StreamOptions options;
  options.sessionId = "s1";
  options.cacheRetention = CacheRetention::longTerm;
  options.reasoning = ReasoningLevel::medium;
  options.temperature = 0.7;
  options.maxTokens = 1000;
  const auto user =
      R"({"type":"message","role":"user","content":[{"type":"input_text","text":"hi"}]})";
  const auto tools =
      R"([{"type":"function","name":"bash","description":"Run a command","parameters":{"type":"object"}}])";
  // With long-term retention and a session id, openai writes both the cache key and "24h", codex
  // writes the key alone, and proxy writes neither and also drops "include". Only the openai row
  // passes a caching value, so the other rows say nothing about how their flavors treat one.
  const struct {
    std::string name;
    ResponsesFlavor flavor;
    std::optional<std::string> caching;
    std::string expected;
  } cases[] = {
      {"openai", ResponsesFlavor::openai, "auto",
       std::string(R"({"model":"gpt-test","input":[)") + user +
           R"(],"instructions":"sys","tools":)" + tools +
           R"(,"tool_choice":"auto","reasoning":{"effort":"medium","summary":"auto"},)"
           R"("max_output_tokens":1000,"temperature":0.7,"stream":true,"store":false,)"
           R"("include":["reasoning.encrypted_content"],"prompt_cache_key":"s1",)"
           R"("prompt_cache_retention":"24h","caching":"auto"})"},
      {"codex", ResponsesFlavor::codex, std::nullopt,
       std::string(R"({"model":"gpt-test","input":[)") + user +
           R"(],"instructions":"sys","tools":)" + tools +
           R"(,"tool_choice":"auto","reasoning":{"effort":"medium","summary":"auto"},)"
           R"("max_output_tokens":1000,"temperature":0.7,"stream":true,"store":false,)"
           R"("include":["reasoning.encrypted_content"],"prompt_cache_key":"s1"})"},
      {"proxy", ResponsesFlavor::proxy, std::nullopt,
       std::string(R"({"model":"gpt-test","input":[)") + user +
           R"(],"instructions":"sys","tools":)" + tools +
           R"(,"tool_choice":"auto","reasoning":{"effort":"medium","summary":"auto"},)"
           R"("max_output_tokens":1000,"temperature":0.7,"stream":true,"store":false})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto request = buildResponsesRequest(responsesReasoningModel(), contextWithTool(),
                                               options, c.flavor, c.caching);
    // Compares the dumped text directly, so a change in key order fails here even if the values
    // stay the same.
    EXPECT_EQ(platform::dumpJson(platform::encode(request)), c.expected);
  }
}

// The model's flag wins over the level: a model that cannot reason gets no "reasoning" key even at
// max. For one that can, an unset level and off both write effort "none" without a summary, and
// max is sent as "high".
TEST(ResponsesRequestBuilder, ReasoningFollowsTheModelAndTheLevel) {
  const struct {
    bool canReason;
    std::optional<ReasoningLevel> level;
    std::optional<std::string> reasoning;
    bool hasInclude;
  } cases[] = {
      {false, ReasoningLevel::max, std::nullopt, false},
      {true, std::nullopt, R"({"effort":"none"})", false},
      {true, ReasoningLevel::off, R"({"effort":"none"})", false},
      {true, ReasoningLevel::low, R"({"effort":"low","summary":"auto"})", true},
      {true, ReasoningLevel::max, R"({"effort":"high","summary":"auto"})", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reasoning.value_or("none"));
    auto model = responsesReasoningModel();
    model.reasoning = c.canReason;
    StreamOptions options;
    options.reasoning = c.level;
    const auto body = responsesBodyOf(
        buildResponsesRequest(model, Context{}, options, ResponsesFlavor::openai, std::nullopt));
    EXPECT_EQ(body.contains("reasoning"), c.reasoning.has_value());
    // The key is looked up only where the row expects it, since the first row has none to read.
    if (c.reasoning) {
      EXPECT_EQ(body.at("reasoning"), Json::parse(*c.reasoning));
    }
    // "include" goes with real reasoning effort, so effort "none" leaves it out although
    // "reasoning" itself is written.
    EXPECT_EQ(body.contains("include"), c.hasInclude);
    // An empty context still writes "input"; no tools means no tool choice either.
    EXPECT_EQ(body.at("input"), Json::array());
    EXPECT_FALSE(body.contains("tools"));
    EXPECT_FALSE(body.contains("tool_choice"));
    EXPECT_FALSE(body.contains("instructions"));
  }
  // A summary setting alone does not count as engaged reasoning, and an empty config encodes to an
  // empty object, not to null fields.
  EXPECT_FALSE(reasoningEngaged(ReasoningConfig{std::nullopt, ReasoningSummary::automatic}));
  EXPECT_EQ(platform::dumpJson(platform::encode(ReasoningConfig{})), "{}");
}

TEST(ResponsesRequestBuilder, TurnsTheConversationIntoInputItems) {
  AssistantMessage assistant;
  assistant.messageId = "m1";
  // The first reasoning block carries a JSON item that can be replayed; "opaque" is not JSON, so
  // that block must vanish. The text id "msg_own" is kept as it is, while "other" is replaced by
  // an id derived from the message's "m1". The tool call's last argument must not show up in the
  // output.
  assistant.content = {
      AssistantContentBlock::reasoning("thought", R"({"type":"reasoning","id":"rs_1"})"),
      AssistantContentBlock::reasoning("not replayable", "opaque"),
      AssistantContentBlock::text("Signed.", "msg_own"),
      AssistantContentBlock::text("Plain.", "other"),
      AssistantContentBlock::toolCall(
          AgentToolCallBlock{"call_1", "bash", JSONValue::object({}), "thought-signature"}),
  };
  ToolResultMessage result;
  result.toolCallId = "call_1";
  // The image between the texts is dropped and the texts are joined without a separator, giving
  // "ab".
  result.content = {ContentBlock::text("a"), ContentBlock::image("image/png", "QUJD"),
                    ContentBlock::text("b")};
  UserMessage user;
  // Of these four blocks only the text and the inline image reach the request; the image given by
  // URL and the file are left out.
  user.content = {ContentBlock::text("look"), ContentBlock::image("image/png", "QUJD"),
                  ContentBlock::image("image/png", std::nullopt, "https://x/y.png"),
                  ContentBlock::file("application/pdf", "a.pdf", "ZGF0YQ==")};
  // With its only block left out, this message must add no input item at all, not one with empty
  // content.
  UserMessage onlyFile;
  onlyFile.content = {ContentBlock::file("application/pdf", "a.pdf", "ZGF0YQ==")};
  Context context;
  context.messages = {LLMMessage::user(user), LLMMessage::user(onlyFile),
                      LLMMessage::assistant(assistant), LLMMessage::toolResult(result)};

  // The inline image is expected as a data URL made from its media type and its base64 data.
  const auto userItem = Json::parse(R"({"type":"message","role":"user","content":[
      {"type":"input_text","text":"look"},
      {"type":"input_image","image_url":"data:image/png;base64,QUJD","detail":"auto"}]})");
  const auto callItems = Json::parse(R"([
      {"type":"function_call","call_id":"call_1","name":"bash","arguments":"{}"},
      {"type":"function_call_output","call_id":"call_1","output":"ab"}])");
  const auto textItem = [](const std::string& id, const std::string& text) {
    return Json::parse(R"({"id":")" + id + R"(","role":"assistant","type":"message","content":[)" +
                       R"({"type":"output_text","text":")" + text + R"(","annotations":[]}]})");
  };
  for (const auto* flavorName : {"openai", "proxy"}) {
    SCOPED_TRACE(flavorName);
    // The flavor decides two things here: only the direct route replays the reasoning item, and
    // the fallback text id is "msg_m1" there but plain "m1" through the proxy.
    const bool isDirect = std::string(flavorName) == "openai";
    const auto body = responsesBodyOf(buildResponsesRequest(
        Model{}, context, StreamOptions{},
        isDirect ? ResponsesFlavor::openai : ResponsesFlavor::proxy, std::nullopt));
    auto expected = Json::array({userItem});
    if (isDirect) expected.push_back(Json::parse(R"({"id":"rs_1","type":"reasoning"})"));
    expected.push_back(textItem("msg_own", "Signed."));
    expected.push_back(textItem(isDirect ? "msg_m1" : "m1", "Plain."));
    // Appended one by one, because pushing the array itself would nest it as a single element.
    for (const auto& item : callItems) expected.push_back(item);
    EXPECT_EQ(body.at("input"), expected);
  }
}

// JSON has no literal for infinity. Building the request outside the assertion shows that the
// builder accepts the value and that the refusal comes from encoding.
TEST(ResponsesRequestBuilder, RefusesNumbersJsonCannotCarry) {
  StreamOptions options;
  options.temperature = std::numeric_limits<double>::infinity();
  const auto request =
      buildResponsesRequest(Model{}, Context{}, options, ResponsesFlavor::openai, std::nullopt);
  EXPECT_THROW((void)platform::encode(request), platform::JsonEncodingError);
}

}  // namespace
}  // namespace brivel::agent
