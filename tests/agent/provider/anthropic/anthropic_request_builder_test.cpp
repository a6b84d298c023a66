/*
 * Checks how a model, a context and stream options become the body of an Anthropic Messages
 * request. Most tests run buildAnthropicMessagesRequest and then either read the returned struct
 * or encode it and compare the JSON with a fixture or a literal; a few call the id, effort, cache
 * control and breakpoint helpers directly. Table tests wrap each row in SCOPED_TRACE, so that a
 * failure tells which row broke. Each test builds its own inputs, so they can run in any order.
 */
#include "agent/provider/anthropic/anthropic_request_builder.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "agent/ai/context.hpp"
#include "agent/ai/model.hpp"
#include "agent/ai/stream_options.hpp"
#include "agent/provider/anthropic/anthropic_request_test_support.hpp"
#include "platform/json_coding.hpp"

// Inside the support's namespace, so that its names win over the other suites' in a unity batch.
namespace brivel::agent::test {
namespace {

using platform::dumpJson;
using platform::encode;

// Only the reasoning flag and the id matter to the tests, so the rest is fixed. The default id has
// neither the prefix nor a dot and therefore reaches the wire unchanged.
Model makeModel(bool reasoning, std::string id = "claude-x") {
  Model model;
  model.id = std::move(id);
  model.api = "anthropic-messages";
  model.provider = "anthropic";
  model.reasoning = reasoning;
  return model;
}

// Goes through encode, so expectations built on it see the wire's key names and which keys are
// absent, neither of which the struct comparison shows.
Json requestJson(const Model& model, const Context& context, const StreamOptions& options) {
  return encode(buildAnthropicMessagesRequest(model, context, options));
}

TEST(AnthropicRequestBuilder, WireModelIdDropsOnePrefixAndDots) {
  // The prefix match is case-sensitive and removes one occurrence, while every dot becomes a dash:
  // "anthropic/m-4.5" loses its prefix to give "m-4.5", then becomes "m-4-5". An id that is
  // nothing but the prefix ends up empty rather than being kept.
  const struct {
    const char* id;
    const char* wire;
  } cases[] = {
      {"anthropic/m-4.5", "m-4-5"}, {"Anthropic/m", "Anthropic/m"},
      {"m-3.5-x", "m-3-5-x"},       {"anthropic/anthropic/m", "anthropic/m"},
      {"claude-x", "claude-x"},     {"anthropic/", ""},
      {"a.b.c", "a-b-c"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.id);
    EXPECT_EQ(anthropicWireModelId(row.id), row.wire);
  }
}

TEST(AnthropicRequestBuilder, TokenLimitSamplingAndReasoningFollowTheModelAndOptions) {
  using Config = std::optional<AnthropicReasoningConfig>;
  using Effort = std::optional<AnthropicEffort>;
  // The wire limit is a uint32_t while the option is an int64_t, so the table can ask for
  // 4294967296, one past this value, and expect it to come back as 4294967295. At the other end,
  // -5 becomes 0 instead of wrapping to a huge limit.
  constexpr auto kMax32 = std::numeric_limits<uint32_t>::max();
  const struct {
    const char* name;
    // Decides between two kinds of "no reasoning": a model that can reason gets an explicit
    // disabled setting, a model that cannot gets no setting at all, even when the caller asks for
    // a high level.
    bool modelReasons;
    std::optional<ReasoningLevel> level;
    std::optional<int64_t> maxTokens;
    std::optional<double> temperature;
    // Without a caller's limit this is 64000 when reasoning is on and 8192 when it is off. A limit
    // from the caller replaces either default, so 1000 stays 1000 with reasoning too.
    uint32_t wireMaxTokens;
    Config thinking;
    // Set exactly in the rows where reasoning is on, so the loop also uses its presence as the
    // expected answer of shouldEnableReasoning and of whether an output config exists. A new row
    // must keep to that.
    Effort effort;
    // With reasoning on this is 1.0 whatever the caller asked, so 0.3 is overridden in the first
    // row. With reasoning off the caller's value passes through, and stays absent if none was
    // given.
    std::optional<float> wireTemperature;
  } cases[] = {
      {"high ignores the temperature",
       true,
       ReasoningLevel::high,
       {},
       0.3,
       64000,
       AnthropicReasoningConfig::adaptive,
       AnthropicEffort::high,
       1.0F},
      {"low",
       true,
       ReasoningLevel::low,
       {},
       {},
       64000,
       AnthropicReasoningConfig::adaptive,
       AnthropicEffort::low,
       1.0F},
      {"medium",
       true,
       ReasoningLevel::medium,
       {},
       {},
       64000,
       AnthropicReasoningConfig::adaptive,
       AnthropicEffort::medium,
       1.0F},
      {"max",
       true,
       ReasoningLevel::max,
       {},
       {},
       64000,
       AnthropicReasoningConfig::adaptive,
       AnthropicEffort::max,
       1.0F},
      {"absent level", true, {}, {}, 0.3, 8192, AnthropicReasoningConfig::disabled, {}, 0.3F},
      {"off", true, ReasoningLevel::off, {}, {}, 8192, AnthropicReasoningConfig::disabled, {}, {}},
      {"model cannot reason", false, ReasoningLevel::high, {}, 0.7, 8192, {}, {}, 0.7F},
      {"limit with reasoning",
       true,
       ReasoningLevel::high,
       1000,
       {},
       1000,
       AnthropicReasoningConfig::adaptive,
       AnthropicEffort::high,
       1.0F},
      {"limit without reasoning", false, {}, 1000, {}, 1000, {}, {}, {}},
      {"largest limit", false, {}, int64_t{kMax32}, {}, kMax32, {}, {}, {}},
      {"negative limit clamped", false, {}, -5, {}, 0, {}, {}, {}},
      {"oversized limit clamped", false, {}, int64_t{kMax32} + 1, {}, kMax32, {}, {}, {}},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    StreamOptions options;
    options.reasoning = row.level;
    options.maxTokens = row.maxTokens;
    options.temperature = row.temperature;
    const auto model = makeModel(row.modelReasons);
    EXPECT_EQ(shouldEnableReasoning(options, model), row.effort.has_value());
    const auto request = buildAnthropicMessagesRequest(model, Context{}, options);
    EXPECT_EQ(request.maxTokens, row.wireMaxTokens);
    EXPECT_EQ(request.reasoning, row.thinking);
    EXPECT_EQ(request.outputConfig.has_value(), row.effort.has_value());
    if (row.effort) {
      EXPECT_EQ(request.outputConfig->effort, *row.effort);
    }
    EXPECT_EQ(request.temperature, row.wireTemperature);
    EXPECT_EQ(request.stream, true);
    EXPECT_EQ(request.topP, std::nullopt);
    EXPECT_TRUE(request.stopSequences.empty());
  }
  // The mapping has an answer even for no level and for off, where the rows above send no effort.
  // An effort value alone therefore doesn't show that reasoning is on; shouldEnableReasoning has
  // to be asked.
  EXPECT_EQ(anthropicEffortFrom(std::nullopt), AnthropicEffort::low);
  EXPECT_EQ(anthropicEffortFrom(ReasoningLevel::off), AnthropicEffort::low);
}

TEST(AnthropicRequestBuilder, AdaptiveReasoningRequestMatchesFixture) {
  Context context;
  context.systemPrompt = "You are terse.";
  context.messages = {userLLMText("List the files.")};
  // One tool has a full schema with a required list, the other an empty description and a bare
  // object schema, so the fixture fixes both shapes.
  context.tools = std::make_shared<const std::vector<Tool>>(std::vector<Tool>{
      {"bash", "Run a command",
       JSONValue::object(
           {{"type", "object"},
            {"properties",
             JSONValue::object({{"command", JSONValue::object({{"type", "string"}})}})},
            {"required", JSONValue::array({"command"})}})},
      {"noop", "", JSONValue::object({{"type", "object"}})},
  });
  StreamOptions options;
  options.reasoning = ReasoningLevel::high;
  // Set although reasoning is on, so the fixture covers a request whose temperature is overridden.
  options.temperature = 0.3;
  expectSameJson(requestJson(makeModel(true, "anthropic/m-4.5"), context, options),
                 loadAnthropicRequestFixture("request_reasoning_adaptive.json"));
}

TEST(AnthropicRequestBuilder, DisabledReasoningRequestMatchesFixture) {
  Context context;
  // An empty prompt counts as no prompt, unlike a single space, which is sent.
  context.systemPrompt = "";
  context.messages = {userLLMText("List the files.")};
  StreamOptions options;
  options.reasoning = ReasoningLevel::off;
  // 0.7 has no exact binary form: held as a float and widened to double, it would print as
  // 0.699999988079071. The comma in the text searched for below makes sure that no further digits
  // follow the 7.
  options.temperature = 0.7;
  options.cacheRetention = CacheRetention::longTerm;
  const auto json = requestJson(makeModel(true, "anthropic/m-4.5"), context, options);
  expectSameJson(json, loadAnthropicRequestFixture("request_reasoning_disabled.json"));
  // The body carries the temperature the caller asked for, not its widened binary value.
  EXPECT_NE(dumpJson(json).find(R"("temperature":0.7,)"), std::string::npos) << dumpJson(json);
}

TEST(AnthropicRequestBuilder, GroupsToolResultsWithTheFollowingUserMessage) {
  Context context;
  // The first message mixes block kinds and has one image with inline data and one with only a
  // URL. Two assistant messages then follow each other, the second opening with an empty text, and
  // the results for both calls come before the next user text. The second result has no content.
  context.messages = {
      user({ContentBlock::text("Run both."), ContentBlock::image("image/jpeg", "/9j/4AAQ"),
            ContentBlock::image("image/png", std::nullopt, "https://example.com/x.png"),
            ContentBlock::audio("audio/wav", "UklGRg=="),
            ContentBlock::file("text/plain", "a.txt", "YQ==")}),
      assistant({AssistantContentBlock::text("Running.", "text-signature"), call("t1", "ls")}),
      assistant({AssistantContentBlock::text("", std::nullopt), call("t2", "false")}),
      toolResult("t1", {ContentBlock::text("a.txt"), ContentBlock::text("b.txt"),
                        ContentBlock::video("video/mp4", "AAAA")}),
      toolResult("t2", {}, true),
      userLLMText("Thanks."),
  };
  expectSameJson(requestJson(makeModel(false), context, StreamOptions{}),
                 loadAnthropicRequestFixture("request_grouping.json"));
}

TEST(AnthropicRequestBuilder, ToolResultImagesReachTheModel) {
  Context context;
  // The result alternates text and images, with an empty text between an image given as data and
  // one given by URL, so the fixture fixes the order of the parts as well as their form.
  context.messages = {
      userLLMText("Look at logo.png"),
      assistant({AssistantContentBlock::toolCall(AgentToolCallBlock{
          "t1", "read", JSONValue::object({{"path", "logo.png"}}), "thought-signature"})}),
      toolResult("t1", {ContentBlock::text("Read image file [image/png]"),
                        ContentBlock::image("image/png", "iVBORw0KGgo="), ContentBlock::text(""),
                        ContentBlock::image("image/png", std::nullopt, "https://example.com/y"),
                        ContentBlock::text("1000x800")}),
  };
  expectSameJson(requestJson(makeModel(false), context, StreamOptions{}),
                 loadAnthropicRequestFixture("request_tool_result_images.json"));
}

TEST(AnthropicRequestBuilder, SignedAndRedactedReasoningIsSentBackUnsignedIsDropped) {
  Context context;
  // The six reasoning blocks vary the text, the signature and the redacted flag separately. Signed
  // text, signed empty text and redacted data stand beside blocks whose signature is missing or
  // empty, because an empty signature has to be treated like a missing one.
  context.messages = {
      userLLMText("Why?"),
      assistant({
          AssistantContentBlock::reasoning("Because of the cache.", "EqQBCkYIARgCIkB"),
          AssistantContentBlock::reasoning("", "EmwKAhgBEgy3va3pzix", true),
          AssistantContentBlock::reasoning("cut off before its signature", std::nullopt),
          AssistantContentBlock::reasoning("empty signature", ""),
          AssistantContentBlock::reasoning("redacted without data", std::nullopt, true),
          AssistantContentBlock::reasoning("", "EpoBCkgIBRABGAIiQ"),
          AssistantContentBlock::text("Because.", std::nullopt),
          call("t1", "ls"),
      }),
      toolResult("t1", {ContentBlock::text("ok")}),
  };
  const auto json = requestJson(makeModel(false), context, StreamOptions{});
  expectSameJson(json, loadAnthropicRequestFixture("request_reasoning_blocks.json"));
  // Holds whatever the fixture contains: no block may go out with an empty signature.
  EXPECT_EQ(dumpJson(json).find(R"("signature":"")"), std::string::npos);
}

TEST(AnthropicRequestBuilder, CacheBreakpointPlacement) {
  const auto lastUserFirst = std::vector<LLMMessage>{userLLMText("a"), userLLMText("b")};
  // The mark goes on the last block of the last user message, be it text or an image. An assistant
  // message at the end doesn't move it, and with no user message there is no mark. A user message
  // holding only audio vanishes, leaving an empty list that the marking step has to accept.
  const struct {
    const char* name;
    std::vector<LLMMessage> messages;
    // An absent value behaves like short retention; only none turns the mark off. Long retention
    // adds a "ttl" of "1h" to it.
    std::optional<CacheRetention> retention;
    // Compared as dumped text rather than as parsed JSON, so the order of keys and the absence of
    // spaces count.
    std::string expectedMessages;
  } cases[] = {
      {"absent retention",
       {userLLMText("a")},
       std::nullopt,
       R"([{"role":"user","content":[{"type":"text","text":"a","cache_control":{"type":"ephemeral"}}]}])"},
      {"short retention",
       {userLLMText("a")},
       CacheRetention::shortTerm,
       R"([{"role":"user","content":[{"type":"text","text":"a","cache_control":{"type":"ephemeral"}}]}])"},
      {"long retention",
       {userLLMText("a")},
       CacheRetention::longTerm,
       R"([{"role":"user","content":[{"type":"text","text":"a","cache_control":{"type":"ephemeral","ttl":"1h"}}]}])"},
      {"no caching",
       {userLLMText("a"), assistant({call("t", "x")}), toolResult("t", {})},
       CacheRetention::none,
       R"([{"role":"user","content":[{"type":"text","text":"a"}]},)"
       R"({"role":"assistant","content":[{"type":"tool_use","id":"t","name":"bash","input":{"command":"x"}}]},)"
       R"({"role":"user","content":[{"type":"tool_result","tool_use_id":"t","content":""}]}])"},
      {"assistant last",
       {userLLMText("a"), assistant({AssistantContentBlock::text("b", {})})},
       std::nullopt,
       R"([{"role":"user","content":[{"type":"text","text":"a","cache_control":{"type":"ephemeral"}}]},)"
       R"({"role":"assistant","content":[{"type":"text","text":"b"}]}])"},
      {"only assistant",
       {assistant({AssistantContentBlock::text("b", {})})},
       std::nullopt,
       R"([{"role":"assistant","content":[{"type":"text","text":"b"}]}])"},
      {"image last",
       {user({ContentBlock::image("image/gif", "R0lG")})},
       std::nullopt,
       R"([{"role":"user","content":[{"type":"image","source":{"type":"base64","media_type":"image/gif","data":"R0lG"},"cache_control":{"type":"ephemeral"}}]}])"},
      // An empty assistant message still ends the user group, so two user messages follow
      // each other.
      {"empty assistant between users",
       {userLLMText("a"), assistant({AssistantContentBlock::text("", {})}), userLLMText("b")},
       CacheRetention::none,
       R"([{"role":"user","content":[{"type":"text","text":"a"}]},)"
       R"({"role":"user","content":[{"type":"text","text":"b"}]}])"},
      {"nothing sendable",
       {user({ContentBlock::audio("audio/wav", "UklGRg==")})},
       std::nullopt,
       "[]"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    Context context;
    context.messages = row.messages;
    StreamOptions options;
    options.cacheRetention = row.retention;
    // An empty optional compares unequal to none, so the row without a retention also expects a
    // cache control.
    EXPECT_EQ(cacheControlFor(options).has_value(), row.retention != CacheRetention::none);
    const auto json = requestJson(makeModel(false), context, options);
    EXPECT_EQ(dumpJson(json["messages"]), row.expectedMessages);
  }
}

TEST(AnthropicRequestBuilder, BreakpointSkipsBlocksThatCannotCarryIt) {
  using Block = AnthropicContentBlock;
  // The last block is a document here, and the mark doesn't fall back to the text before it: the
  // list must stay as it was.
  std::vector<AnthropicMessage> messages = {
      {AnthropicMessageRole::user,
       {Block::Text{"a", {}},
        Block::Document{AnthropicDocumentSource::url("https://example.com/a.pdf"), {}}}},
  };
  // markCacheBreakpoint edits the list in place, so the copy has to be taken before the call.
  const auto unchanged = messages;
  markCacheBreakpoint(messages, CacheControl::ephemeral());
  EXPECT_EQ(messages, unchanged);

  // The last user message has no blocks. The search stops there, and the earlier message keeps its
  // plain mark instead of getting the one-hour one.
  messages = {{AnthropicMessageRole::user, {Block::Text{"a", CacheControl::ephemeral()}}},
              {AnthropicMessageRole::user, {}}};
  markCacheBreakpoint(messages, CacheControl::ephemeral1h());
  EXPECT_EQ(messages[0].content[0], Block(Block::Text{"a", CacheControl::ephemeral()}));

  // A block that already has a mark gets the new one in its place.
  messages = {{AnthropicMessageRole::user, {Block::Text{"a", CacheControl::ephemeral()}}}};
  markCacheBreakpoint(messages, CacheControl::ephemeral1h());
  EXPECT_EQ(messages[0].content[0], Block(Block::Text{"a", CacheControl::ephemeral1h()}));
}

TEST(AnthropicRequestBuilder, SystemPromptAndToolsAreLeftOutWhenEmpty) {
  // A null tool list and an empty one give the same body, and tool_choice appears only together
  // with tools. The one-space prompt shows that the check is for emptiness, not for blank text.
  const struct {
    std::optional<std::string> systemPrompt;
    std::shared_ptr<const std::vector<Tool>> tools;
    // The top-level keys in the order they are sent, each followed by a space, including the last.
    const char* expectedKeys;
  } cases[] = {
      {std::nullopt, nullptr, "model max_tokens messages stream "},
      {"", std::make_shared<const std::vector<Tool>>(), "model max_tokens messages stream "},
      {" ", nullptr, "model max_tokens system messages stream "},
      {std::nullopt,
       std::make_shared<const std::vector<Tool>>(std::vector<Tool>{{"t", "", JSONValue()}}),
       "model max_tokens messages tools tool_choice stream "},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.expectedKeys);
    Context context;
    context.systemPrompt = row.systemPrompt;
    context.tools = row.tools;
    const auto json = requestJson(makeModel(false), context, StreamOptions{});
    std::string keys;
    // Relies on the JSON object keeping the order of insertion; with sorted keys, max_tokens would
    // come before model and every row would fail.
    for (const auto& [key, value] : json.items()) keys += key + " ";
    EXPECT_EQ(keys, row.expectedKeys);
    if (json.contains("system")) {
      // The prompt goes out untrimmed and as a plain string, not as a list of blocks.
      EXPECT_EQ(json["system"], " ");
    }
  }
}

}  // namespace
}  // namespace brivel::agent::test
