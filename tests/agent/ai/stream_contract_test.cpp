/*
 * Fixes the contract between code that starts a model stream and code that reads it. The tests
 * cover the stream function used when no provider is configured, the defaults of the options and
 * context, the event cases with the message each one carries, and the comparison of response
 * metadata. The last test pins the texts that three enumerations use in JSON, where an
 * enumerator's own name is not necessarily its text. Changing an expected text or the order of
 * event kinds here means changing what other code reads.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "agent/ai/model.hpp"
#include "agent/ai/stream_fn.hpp"
#include "agent/errors/agent_error.hpp"
#include "agent/errors/failure_test_support.hpp"
#include "platform/cancellation_signal.hpp"
#include "platform/json_coding.hpp"

namespace brivel::agent {
namespace {

// The call itself succeeds and the failure travels through the stream: the first receive throws,
// and a further receive reports the end instead of throwing again.
TEST(StreamContract, DefaultStreamFnEndsAtOnceWithoutProvider) {
  const auto streamFn = makeDefaultStreamFn();
  const Model model{.id = "m1", .provider = "anthropic"};
  const Context context{"be brief", {LLMMessage::user(UserMessage{})}, nullptr};
  StreamOptions options{.signal = std::make_shared<platform::CancellationSignal>()};
  // Calling twice shows that the function can be used again and that each stream brings its own
  // error.
  for (int call = 0; call < 2; ++call) {
    auto stream = streamFn(model, context, options);
    try {
      (void)stream.receive();
      ADD_FAILURE() << "the stream gave an event or ended normally";
    } catch (const AgentError& error) {
      EXPECT_EQ(error, AgentError::internalError("no provider configured"));
      EXPECT_STREQ(error.what(), "Internal error: no provider configured");
    }
    EXPECT_EQ(stream.receive(), std::nullopt);
  }
}

// Absent options must stay distinguishable from chosen ones, so a provider can tell "not set" from
// a value such as zero retries.
TEST(StreamContract, OptionsStartAbsentButForTheSignal) {
  const StreamOptions options{.signal = std::make_shared<platform::CancellationSignal>()};
  EXPECT_NE(options.signal, nullptr);
  EXPECT_FALSE(options.temperature || options.maxTokens || options.apiKey || options.transport ||
               options.cacheRetention || options.sessionId || options.headers ||
               options.timeoutMs || options.maxRetries || options.maxRetryDelayMs ||
               options.metadata || options.reasoning);
  // The callbacks convert to false while empty, so they need a check before being called.
  EXPECT_FALSE(options.onPayload);
  EXPECT_FALSE(options.onResponse);

  const Context context;
  EXPECT_EQ(context.systemPrompt, std::nullopt);
  // No tools is a null pointer by default, not an empty list, so readers have to test it.
  EXPECT_EQ(context.tools, nullptr);
}

// The vector lists the cases in the order of the kind enumeration, because the loop compares each
// kind with its index. A new case must be added at the matching place in both.
TEST(StreamContract, PartialIsTheMessageOfEveryCase) {
  AssistantMessage message;
  message.model = "m1";
  // A stop reason set away from the other fields' defaults makes the message recognisable, so
  // partial can't pass by returning a blank one.
  message.stopReason = StopReason::aborted;
  const AgentToolCallBlock call{"c1", "read", JSONValue::object({}), std::nullopt};
  const std::vector<AssistantMessageEvent> events = {
      AssistantMessageEvent::start(message),
      AssistantMessageEvent::textStart(0, message),
      AssistantMessageEvent::textDelta(0, "a", message),
      AssistantMessageEvent::textEnd(0, "ab", message),
      AssistantMessageEvent::reasoningStart(1, message),
      AssistantMessageEvent::reasoningDelta(1, "r", message),
      AssistantMessageEvent::reasoningEnd(1, "rr", message),
      AssistantMessageEvent::toolCallStart(2, message),
      AssistantMessageEvent::toolCallDelta(2, "{", message),
      AssistantMessageEvent::toolCallEnd(2, call, message),
      AssistantMessageEvent::done(StopReason::aborted, message),
      AssistantMessageEvent::error(StopReason::error, message),
  };
  for (std::size_t index = 0; index < events.size(); ++index) {
    SCOPED_TRACE(index);
    EXPECT_EQ(static_cast<std::size_t>(events[index].kind()), index);
    EXPECT_EQ(events[index].partial(), message);
    // Done has index 10 and error has index 11; these two end a stream, and the ten before them do
    // not.
    EXPECT_EQ(events[index].isTerminal(), index >= 10);
  }
  // Finished tool calls carry the whole block besides the partial message, and the error case
  // keeps its own reason, here different from the stop reason inside the message.
  EXPECT_EQ(events[9].getIf<AssistantMessageEvent::ToolCallEnd>()->toolCall, call);
  EXPECT_EQ(events[11].getIf<AssistantMessageEvent::Error>()->reason, StopReason::error);
}

// Headers given in another order still compare equal, while a different status or a missing header
// makes the values unequal.
TEST(StreamContract, ResponseMetaComparesHeaderMaps) {
  const ProviderResponseMeta first{200, {{"a", "1"}, {"b", "2"}}};
  const ProviderResponseMeta second{200, {{"b", "2"}, {"a", "1"}}};
  EXPECT_EQ(first, second);
  EXPECT_NE(first, (ProviderResponseMeta{429, first.headers}));
  EXPECT_NE(first, (ProviderResponseMeta{200, {{"a", "1"}}}));
}

TEST(TextEnumerations, ReadAndWriteTheirExactTexts) {
  // Rows with nullopt are texts that must be refused. "websocketCached" is the enumerator's name,
  // not its text, and "SSE" shows that case counts.
  const struct {
    std::string text;
    std::optional<Transport> transport;
  } transports[] = {{"sse", Transport::sse},
                    {"websocket", Transport::websocket},
                    {"websocket-cached", Transport::websocketCached},
                    {"auto", Transport::automatic},
                    {"websocketCached", std::nullopt},
                    {"SSE", std::nullopt}};
  for (const auto& c : transports) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(transportFromString(c.text), c.transport);
    const auto json = Json(c.text);
    // Refused texts must fail in both ways of reading: the lookup gives nullopt and JSON decoding
    // raises an error. There is no value to encode, so the rest of the row is skipped.
    if (!c.transport) {
      EXPECT_TRUE(test::decodingError<Transport>(json));
      continue;
    }
    EXPECT_EQ(platform::decode<Transport>(json), *c.transport);
    EXPECT_EQ(platform::encode(*c.transport), json);
  }

  // The enumerators shortTerm and longTerm are stored as "short" and "long", so their own names
  // are not accepted.
  const struct {
    std::string text;
    std::optional<CacheRetention> retention;
  } retentions[] = {{"none", CacheRetention::none},
                    {"short", CacheRetention::shortTerm},
                    {"long", CacheRetention::longTerm},
                    {"Long", std::nullopt},
                    {"shortTerm", std::nullopt}};
  for (const auto& c : retentions) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(cacheRetentionFromString(c.text), c.retention);
    const auto json = Json(c.text);
    if (!c.retention) {
      EXPECT_TRUE(test::decodingError<CacheRetention>(json));
      continue;
    }
    EXPECT_EQ(platform::decode<CacheRetention>(json), *c.retention);
    EXPECT_EQ(platform::encode(*c.retention), json);
  }

  // Collecting the texts in list order checks the order of kAllReasoningLevels along with the
  // spelling, from "off" up to "max".
  std::vector<std::string> levelTexts;
  for (const auto level : kAllReasoningLevels) {
    levelTexts.emplace_back(toString(level));
    EXPECT_EQ(platform::decode<ReasoningLevel>(platform::encode(level)), level);
  }
  EXPECT_EQ(levelTexts, (std::vector<std::string>{"off", "low", "medium", "high", "max"}));
  EXPECT_EQ(reasoningLevelFromString("max"), ReasoningLevel::max);
  EXPECT_EQ(reasoningLevelFromString("High"), std::nullopt);
  // All four inputs are valid JSON, so parsing succeeds and the error must come from decoding:
  // unknown strings, a number and null are refused alike.
  for (const auto* input : {R"("High")", R"("")", R"(3)", R"(null)"}) {
    SCOPED_TRACE(input);
    EXPECT_TRUE(test::decodingError<ReasoningLevel>(platform::parseJson(input)));
  }
}

}  // namespace
}  // namespace brivel::agent
