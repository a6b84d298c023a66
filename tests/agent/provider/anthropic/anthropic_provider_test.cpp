/*
 * Runs the provider end to end against an HTTP server on this computer, so request building,
 * transfer, event parsing and error mapping are tested together. A call can fail in three ways,
 * which the tests keep apart: stream() throws, the stream ends with an error found in
 * collected.error, or the stream finishes normally with a last event of kind "error". Most tests
 * queue a reply with serve, call run, and inspect the collected events. The server also records
 * requests, which lets tests prove that nothing was sent.
 */
#include "agent/provider/anthropic/anthropic_provider.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "agent/provider/anthropic/anthropic_test_support.hpp"
#include "agent/ai/context.hpp"
#include "agent/ai/stream_options.hpp"
#include "platform/cancellation_signal.hpp"
#include "platform/http/curl_http_client.hpp"
#include "platform/json_coding.hpp"
#include "platform/json_decoding_error.hpp"

namespace brivel::agent {
namespace {

using anthropic_test::CannedReply;
using anthropic_test::collect;
using anthropic_test::Collected;
using anthropic_test::FakeAuthStorage;
using anthropic_test::MessagesServer;
using anthropic_test::readFixture;
using anthropic_test::testModel;
using provider_test::reasoningAt;
using provider_test::textAt;
using provider_test::toolCallAt;
using ::testing::ElementsAre;

// A provider talking to a local server that plays the given replies.
class AnthropicProviderTest : public ::testing::Test {
 protected:
  // Replaces any earlier server, so a loop can start afresh for each case. The base URL must be
  // read from server_ after this call, as it belongs to the new server.
  void serve(std::vector<CannedReply> replies) {
    server_ = std::make_unique<MessagesServer>(std::move(replies));
  }
  void serveStream(const std::string& body) { serve({CannedReply{.body = body}}); }

  // Supplies a fresh cancellation signal when the caller gave none and otherwise keeps the
  // caller's, so a test can cancel before or during the call. The conversation is a single user
  // message.
  Collected run(const Model& model, StreamOptions options = {}) {
    if (!options.signal) options.signal = std::make_shared<platform::CancellationSignal>();
    Context context;
    context.messages.push_back(LLMMessage::user(UserMessage::fromText("hi")));
    return collect(provider_->stream(model, context, options));
  }
  // serve or serveStream must have been called first, because server_ is null until then.
  Collected run() { return run(testModel(server_->baseUrl())); }

  // Must be declared before provider_, whose initialiser uses it: members are initialised in
  // declaration order. The key is filed under the provider's name, "anthropic".
  std::shared_ptr<FakeAuthStorage> auth_ = std::make_shared<FakeAuthStorage>(
      std::map<std::string, std::string>{{"anthropic", "sk-test"}});
  std::unique_ptr<MessagesServer> server_;
  std::shared_ptr<AnthropicProvider> provider_ =
      std::make_shared<AnthropicProvider>(auth_, std::make_shared<platform::CurlHttpClient>());
};

TEST_F(AnthropicProviderTest, ReplaysRecordedStreams) {
  // One recorded stream with the kinds of its events in order, the stop reason of the last
  // message, and a check for what is particular to that message.
  struct Case {
    std::string fixture;
    std::vector<std::string> kinds;
    StopReason reason;
    std::function<void(const AssistantMessage&)> check;
  };
  const Case cases[] = {
      {"text.sse",
       {"start", "textStart", "textDelta", "textDelta", "textEnd", "done"},
       StopReason::stop,
       [](const AssistantMessage& message) {
         // A failed ASSERT inside one of these lambdas leaves just the lambda, so the loop below
         // goes on with its remaining checks and cases.
         ASSERT_EQ(message.content.size(), 1U);
         EXPECT_EQ(textAt(message, 0)->text, "Hello, w\xC3\xB6rld \"quoted\"\n");
         EXPECT_EQ(message.responseId, "msg_01");
         // The model name reported by the service is kept apart from the one that was asked for,
         // which stays in message.model.
         EXPECT_EQ(message.responseModel, "claude-test-1-20250101");
         EXPECT_EQ(message.model, "claude-test-1");
         EXPECT_EQ(message.api, "anthropic-messages");
         EXPECT_EQ(message.provider, "anthropic");
         EXPECT_FALSE(message.errorMessage.has_value());
       }},
      {"tool_use.sse",
       {"start", "textStart", "textDelta", "textEnd", "toolCallStart", "toolCallDelta",
        "toolCallDelta", "toolCallDelta", "toolCallEnd", "done"},
       StopReason::toolUse,
       [](const AssistantMessage& message) {
         ASSERT_EQ(message.content.size(), 2U);
         EXPECT_EQ(textAt(message, 0)->text, "Let me check.");
         const auto* call = toolCallAt(message, 1);
         ASSERT_NE(call, nullptr);
         EXPECT_EQ(call->id, "toolu_01");
         EXPECT_EQ(call->name, "bash");
         // The three argument fragments are joined and parsed as one JSON text; a single fragment
         // need not be valid JSON.
         EXPECT_EQ(call->arguments, JSONValue::object({{"command", JSONValue("ls -la")}}));
       }},
      {"thinking_signature.sse",
       {"start", "reasoningDelta", "reasoningDelta", "textStart", "textDelta", "textEnd", "done"},
       StopReason::stop,
       [](const AssistantMessage& message) {
         // There are three blocks but no start or end events for the two reasoning ones. The
         // signature and the redacted block raise no event of their own, so a consumer finds them
         // in the message alone.
         ASSERT_EQ(message.content.size(), 3U);
         const auto* thinking = reasoningAt(message, 0);
         ASSERT_NE(thinking, nullptr);
         EXPECT_EQ(thinking->text, "Let me think about it.");
         EXPECT_EQ(thinking->signature, "EqQBCgIYAhIMSIGNED");
         EXPECT_FALSE(thinking->redacted);
         // The opaque data of a redacted block is kept in the signature field; the redacted flag
         // is what tells it from an ordinary signed block.
         const auto* redacted = reasoningAt(message, 1);
         ASSERT_NE(redacted, nullptr);
         EXPECT_EQ(redacted->text, "");
         EXPECT_EQ(redacted->signature, "RED4CTED");
         EXPECT_TRUE(redacted->redacted);
         EXPECT_EQ(textAt(message, 2)->text, "Answer.");
       }},
      // Cut off inside the arguments: the call block stays, but is never announced finished,
      // so the run loop treats it as cut off.
      {"max_tokens_tool_call.sse",
       {"start", "toolCallStart", "toolCallDelta", "done"},
       StopReason::length,
       [](const AssistantMessage& message) {
         ASSERT_EQ(message.content.size(), 1U);
         const auto* call = toolCallAt(message, 0);
         ASSERT_NE(call, nullptr);
         EXPECT_EQ(call->id, "toolu_02");
         EXPECT_EQ(call->name, "bash");
       }},
      {"ping_and_unknown.sse",
       {"start", "textStart", "textDelta", "textEnd", "done"},
       StopReason::stop,
       [](const AssistantMessage& message) {
         ASSERT_EQ(message.content.size(), 1U);
         EXPECT_EQ(textAt(message, 0)->text, "ok");
       }},
      {"refusal.sse",
       {"start", "textStart", "textDelta", "textEnd", "error"},
       StopReason::error,
       [](const AssistantMessage& message) {
         EXPECT_EQ(textAt(message, 0)->text, "I can't");
         // A refusal is a reply that arrived, so the stream ends with an "error" event and
         // collected.error stays empty. Text received before it remains in the content and is also
         // quoted in the message.
         EXPECT_EQ(message.errorMessage, "The model declined to respond: I can't");
       }},
      {"refusal_without_text.sse",
       {"start", "error"},
       StopReason::error,
       [](const AssistantMessage& message) {
         EXPECT_TRUE(message.content.empty());
         // With no text to quote, the sentence ends in a full stop instead of a colon.
         EXPECT_EQ(message.errorMessage, "The model declined to respond.");
       }},
      {"two_text_blocks.sse",
       {"start", "textStart", "textDelta", "textEnd", "textStart", "textDelta", "textEnd", "done"},
       StopReason::stop,
       [](const AssistantMessage& message) {
         ASSERT_EQ(message.content.size(), 2U);
         EXPECT_EQ(textAt(message, 0)->text, "First.");
         EXPECT_EQ(textAt(message, 1)->text, "Second.");
       }},
      // An escaped half of a surrogate pair, in the text or inside a call's arguments, is read
      // as U+FFFD, and the reply goes on.
      {"lone_surrogate.sse",
       {"start", "textStart", "textDelta", "textDelta", "textEnd", "toolCallStart", "toolCallDelta",
        "toolCallEnd", "done"},
       StopReason::toolUse,
       [](const AssistantMessage& message) {
         ASSERT_EQ(message.content.size(), 2U);
         // EF BF BD is the UTF-8 form of U+FFFD. The text comes in two deltas, and the one after
         // the bad escape is still appended.
         EXPECT_EQ(textAt(message, 0)->text, "caf\xEF\xBF\xBD and on");
         EXPECT_EQ(toolCallAt(message, 1)->arguments,
                   JSONValue::object({{"command", JSONValue("echo \xEF\xBF\xBD")}}));
       }},
      // Cut off before message_stop: no whole answer, but the content and the latest usage
      // (the message_delta's output count) stay.
      {"no_message_stop.sse",
       {"start", "textStart", "textDelta", "textEnd", "error"},
       StopReason::error,
       [](const AssistantMessage& message) {
         EXPECT_EQ(textAt(message, 0)->text, "Cut");
         // Like a refusal, a stream that stops early is reported by an "error" event carrying the
         // partial message, not through collected.error.
         EXPECT_EQ(message.errorMessage, "Anthropic stream ended before message_stop");
         EXPECT_EQ(message.usage.input, 150);
         EXPECT_EQ(message.usage.output, 3);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixture);
    serveStream(readFixture(c.fixture));
    const auto collected = run();
    // The text after << is evaluated only if the check fails, which is when there is an error to
    // read.
    EXPECT_FALSE(collected.error.has_value()) << collected.error->what();
    EXPECT_EQ(collected.kinds(), c.kinds);
    ASSERT_FALSE(collected.events.empty());
    // partial() gives the message as it stood at that event, so the last event holds the finished
    // one. The ASSERT above keeps back() from being called on an empty list.
    const auto& final = collected.events.back().partial();
    EXPECT_EQ(final.stopReason, c.reason);
    c.check(final);
    // Every event carries the same message identity.
    for (const auto& event : collected.events) {
      EXPECT_EQ(event.partial().messageId, final.messageId);
    }
  }
}

// The ten events are start at 0, the text block at 1 to 3, the tool call's start at 4, its three
// deltas at 5 to 7, its end at 8 and done at 9. contentIndex is something else: the block's
// position in the message, 0 for the text and 1 for the call.
TEST_F(AnthropicProviderTest, EventsCarryTheBlockTheyName) {
  serveStream(readFixture("tool_use.sse"));
  const auto collected = run();
  ASSERT_EQ(collected.events.size(), 10U);
  const auto* delta = collected.events[2].getIf<AssistantMessageEvent::TextDelta>();
  ASSERT_NE(delta, nullptr);
  EXPECT_EQ(delta->contentIndex, 0);
  EXPECT_EQ(delta->delta, "Let me check.");
  const auto* textEnd = collected.events[3].getIf<AssistantMessageEvent::TextEnd>();
  ASSERT_NE(textEnd, nullptr);
  // The end event repeats the whole text of the block, so a consumer that ignores deltas can still
  // use it.
  EXPECT_EQ(textEnd->content, "Let me check.");
  const auto* argsDelta = collected.events[6].getIf<AssistantMessageEvent::ToolCallDelta>();
  ASSERT_NE(argsDelta, nullptr);
  EXPECT_EQ(argsDelta->contentIndex, 1);
  // A delta passes on the raw JSON text as received. This one stops in the middle of a string and
  // could not be parsed by itself.
  EXPECT_EQ(argsDelta->delta, "{\"command\": \"ls");
  // While the arguments stream, the block's arguments stay the empty object.
  EXPECT_EQ(toolCallAt(collected.events[6].partial(), 1)->arguments,
            JSONValue(JSONValue::Object{}));
  const auto* end = collected.events[8].getIf<AssistantMessageEvent::ToolCallEnd>();
  ASSERT_NE(end, nullptr);
  EXPECT_EQ(end->contentIndex, 1);
  // The end event is the first point at which the parsed arguments are available.
  EXPECT_EQ(end->toolCall.arguments, JSONValue::object({{"command", JSONValue("ls -la")}}));
}

// The later report has no input counts, and merging must leave the earlier ones standing instead
// of resetting them to zero.
TEST_F(AnthropicProviderTest, MergesUsageAcrossReportsAndPricesEachTokenOnce) {
  serveStream(readFixture("text.sse"));
  const auto collected = run();
  ASSERT_FALSE(collected.events.empty());
  const auto& usage = collected.events.back().partial().usage;
  // message_start gave input 100, cache write 10, cache read 40; message_delta only output 25.
  EXPECT_EQ(usage.input, 150);
  EXPECT_EQ(usage.output, 25);
  // The two cache counts are shown separately but are also part of input: 100 + 10 + 40 = 150.
  EXPECT_EQ(usage.cacheRead, 40);
  EXPECT_EQ(usage.cacheWrite, 10);
  // 150 input and 25 output tokens. Adding the cache counts again would wrongly give 225.
  EXPECT_EQ(usage.totalTokens, 175);
  // Just the 100 uncached tokens are charged at the input rate. Using usage.input, which is 150,
  // would charge the 50 cache tokens here and again at their own rates below. Rates are per
  // million tokens.
  EXPECT_DOUBLE_EQ(usage.cost.input, 100 * 3.0 / 1e6);
  EXPECT_DOUBLE_EQ(usage.cost.output, 25 * 15.0 / 1e6);
  EXPECT_DOUBLE_EQ(usage.cost.cacheRead, 40 * 0.3 / 1e6);
  EXPECT_DOUBLE_EQ(usage.cost.cacheWrite, 10 * 3.75 / 1e6);
  EXPECT_DOUBLE_EQ(usage.cost.total, usage.cost.input + usage.cost.output + usage.cost.cacheRead +
                                         usage.cost.cacheWrite);
}

// These failures end the stream with an error in collected.error and no closing "done" or "error"
// event. Events sent before the failure still reach the consumer, as the expected kinds show.
TEST_F(AnthropicProviderTest, StreamFailuresEndTheStreamWithTheirError) {
  const struct {
    std::string name;
    std::string body;
    std::vector<std::string> kinds;
    std::function<void(const AgentError&)> check;
  } cases[] = {
      // Mid-stream reports of an overloaded or failing service are retried like the same
      // statuses before a reply.
      {"overloaded_error.sse",
       readFixture("overloaded_error.sse"),
       {"start", "textStart", "textDelta"},
       [](const AgentError& error) {
         // The reply was already streaming, so this status cannot come from the HTTP response; it
         // is derived from the error type inside the event.
         EXPECT_EQ(error, AgentError::network(NetworkFailure::serverError(529, "Overloaded")));
         EXPECT_TRUE(error.isRetryable());
       }},
      {"api_error.sse",
       readFixture("api_error.sse"),
       {"start"},
       [](const AgentError& error) {
         EXPECT_EQ(error,
                   AgentError::network(NetworkFailure::serverError(500, "Internal server error")));
         EXPECT_TRUE(error.isRetryable());
       }},
      {"other stream error",
       R"(data: {"type":"error","error":{"type":"invalid_request_error","message":"bad"}})"
       "\n\n",
       {"start"},
       [](const AgentError& error) {
         // An error type with no matching status is reported by its type and message joined with a
         // colon, and is not offered for retry.
         EXPECT_EQ(error, AgentError::providerInvalid(
                              "Anthropic stream error: invalid_request_error: bad"));
         EXPECT_FALSE(error.isRetryable());
       }},
      {"prompt too long",
       R"(data: {"type":"error","error":{"type":"invalid_request_error","message":"prompt is )"
       R"(too long: 201000 tokens > 200000 maximum"}})"
       "\n\n",
       {"start"},
       [](const AgentError& error) {
         // The error type is the same as in the case before. The wording of the message makes the
         // difference, and both token counts are read out of it.
         EXPECT_EQ(error, AgentError::contextOverflow(201000, 200000));
       }},
      {"undecodable data",
       "data: {\n\n",
       {"start"},
       [](const AgentError& error) {
         // The getIf result is dereferenced next, so the kind must hold first. Just the prefix is
         // pinned; the parser's own wording after it may vary.
         ASSERT_EQ(error.kind(), AgentError::Kind::streamProtocol);
         EXPECT_THAT(error.getIf<AgentError::StreamProtocol>()->message,
                     ::testing::StartsWith("Anthropic SSE decode failed: "));
       }},
      {"text delta without text",
       R"(data: {"type":"content_block_delta","index":0,"delta":{"type":"text_delta"}})"
       "\n\n",
       {"start"},
       [](const AgentError& error) { EXPECT_EQ(error.kind(), AgentError::Kind::streamProtocol); }},
      // 200 KB of arguments nested 100,000 deep used to overflow the stack and kill the
      // process; they are refused before any tree is built from them.
      {"tool arguments nested too deeply",
       R"(data: {"type":"content_block_start","index":0,"content_block":)"
       R"({"type":"tool_use","id":"toolu_1","name":"bash","input":{}}})"
       "\n\n"
       R"(data: {"type":"content_block_delta","index":0,"delta":)"
       R"({"type":"input_json_delta","partial_json":")" +
           std::string(100'000, '[') + std::string(100'000, ']') +
           "\"}}\n\n"
           R"(data: {"type":"content_block_stop","index":0})"
           "\n\n",
       {"start", "toolCallStart", "toolCallDelta"},
       [](const AgentError& error) {
         // The delta is announced before the failure because argument text is passed on unparsed.
         // The depth is checked when the block stops and the joined text would be parsed.
         EXPECT_EQ(error,
                   AgentError::streamProtocol("Tool call arguments nest deeper than 256 levels"));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    serveStream(c.body);
    const auto collected = run();
    EXPECT_EQ(collected.kinds(), c.kinds);
    ASSERT_TRUE(collected.error.has_value());
    c.check(*collected.error);
  }
}

// A failing status is turned into an error before any event is sent, so not even "start" appears.
// The message of a 401 is taken out of the JSON body, the wait of a 429 comes from its retry-after
// header, and a 5xx keeps the body's text as it came.
TEST_F(AnthropicProviderTest, ErrorStatusesMapToTypedErrors) {
  // The parts are pasted in without escaping, so neither may contain a quote or a backslash that
  // is not already valid JSON.
  const auto errorBody = [](const std::string& type, const std::string& message) {
    return R"({"type":"error","error":{"type":")" + type + R"(","message":")" + message + "\"}}";
  };
  // Twenty times the 500 characters that are kept, so a missing cut would show in the comparison.
  const std::string longBody(10'000, 'x');
  const struct {
    int status;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    AgentError expected;
  } cases[] = {
      {401,
       errorBody("authentication_error", "invalid x-api-key"),
       {},
       AgentError::auth(AuthFailure::rejected("invalid x-api-key"))},
      {429,
       errorBody("rate_limit_error", "slow down"),
       {{"retry-after", "7"}},
       AgentError::rateLimited(7.0)},
      {400,
       errorBody("invalid_request_error", "prompt is too long: 208310 tokens > 200000 maximum"),
       {},
       AgentError::contextOverflow(208310, 200000)},
      {500,
       errorBody("api_error", "Internal server error"),
       {},
       AgentError::network(
           NetworkFailure::serverError(500, errorBody("api_error", "Internal server error")))},
      {529,
       errorBody("overloaded_error", "Overloaded"),
       {},
       AgentError::network(
           NetworkFailure::serverError(529, errorBody("overloaded_error", "Overloaded")))},
      // Only the start of a long error reply is read, and 500 characters of it kept.
      {503,
       longBody,
       {},
       AgentError::network(NetworkFailure::serverError(503, longBody.substr(0, 500)))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    serve({CannedReply{c.status, c.body, "application/json", c.headers}});
    const auto collected = run();
    // Together with the error below this shows that the failure came through the stream and that
    // nothing was announced before it.
    EXPECT_TRUE(collected.events.empty());
    ASSERT_TRUE(collected.error.has_value());
    EXPECT_EQ(*collected.error, c.expected) << collected.error->what();
  }
}

// What the person reads of a failed reply says why, in the vendor's own words; an overloaded
// service is a server error like any other 5xx, which the person is offered to retry.
TEST_F(AnthropicProviderTest, FailedRepliesShowTheVendorsMessage) {
  const auto errorBody = [](const std::string& type, const std::string& message) {
    return R"({"type":"error","error":{"type":")" + type + R"(","message":")" + message + "\"}}";
  };
  // A typed server error may hold the whole JSON body, but what() shows just the message inside
  // it. In the long mid-stream case the line break becomes a space and the text is cut at 200
  // characters: "busy " is 5, so 195 of the 300 x's remain, followed by an ellipsis.
  const struct {
    CannedReply reply;
    std::string text;
    bool isRetryable;
  } cases[] = {
      {{400, errorBody("invalid_request_error", "max_tokens: 99999999 > 64000"),
        "application/json"},
       "Server error (HTTP 400): max_tokens: 99999999 > 64000",
       false},
      {{500, errorBody("api_error", "Internal server error"), "application/json"},
       "Server error (HTTP 500): Internal server error",
       true},
      {{529, errorBody("overloaded_error", "Overloaded"), "application/json"},
       "Server error (HTTP 529): Overloaded",
       true},
      {{.body = readFixture("overloaded_error.sse")}, "Server error (HTTP 529): Overloaded", true},
      // Mid-stream, too, the message is one bounded line.
      {{.body = R"(data: {"type":"error","error":{"type":"overloaded_error","message":"busy\n)" +
                std::string(300, 'x') + "\"}}\n\n"},
       "Server error (HTTP 529): busy " + std::string(195, 'x') + "\u2026",
       true},
      {{401, errorBody("authentication_error", "invalid x-api-key"), "application/json"},
       "Authentication rejected: invalid x-api-key",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    serve({c.reply});
    const auto collected = run();
    ASSERT_TRUE(collected.error.has_value());
    EXPECT_EQ(std::string(collected.error->what()), c.text);
    // The status decides: the 400 and the 401 would fail again in the same way, while the 5xx
    // cases may pass on a later try.
    EXPECT_EQ(collected.error->isRetryable(), c.isRetryable);
  }
}

// Some services quote the key they rejected; no error text may show it.
TEST_F(AnthropicProviderTest, ErrorTextsNeverShowTheKey) {
  // The key sk-test is the one the fixture's storage holds. It must be replaced wherever it
  // occurs, twice in the plain text case, and on all three routes: a JSON error body, a plain text
  // body and an error event inside a stream.
  const struct {
    int status;
    std::string body;
    std::string contentType;
    AgentError expected;
  } cases[] = {
      {401, R"({"error":{"message":"invalid x-api-key sk-test"}})", "application/json",
       AgentError::auth(AuthFailure::rejected("invalid x-api-key [REDACTED]"))},
      {500, "key sk-test refused; sk-test again", "text/plain",
       AgentError::network(
           NetworkFailure::serverError(500, "key [REDACTED] refused; [REDACTED] again"))},
      {200,
       R"(data: {"type":"error","error":{"type":"overloaded_error","message":"busy for sk-test"}})"
       "\n\n",
       "text/event-stream",
       AgentError::network(NetworkFailure::serverError(529, "busy for [REDACTED]"))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    serve({CannedReply{c.status, c.body, c.contentType}});
    const auto collected = run();
    ASSERT_TRUE(collected.error.has_value());
    EXPECT_EQ(*collected.error, c.expected);
    // Comparing typed errors covers the stored text; what() is a separate text made for people and
    // is searched as well.
    EXPECT_EQ(std::string(collected.error->what()).find("sk-test"), std::string::npos);
  }
}

TEST_F(AnthropicProviderTest, SendsTheKeyAndVersionHeadersToTheMessagesPath) {
  serveStream(readFixture("text.sse"));
  auto model = testModel(server_->baseUrl());
  // A model's headers may change Accept, but never replace the key or the version.
  model.headers = std::map<std::string, std::string>{{"X-Api-Key", "sk-stolen"},
                                                     {"ANTHROPIC-VERSION", "1999-01-01"},
                                                     {"accept", "application/x-test"},
                                                     {"x-extra", "1"}};
  const auto collected = run(model);
  EXPECT_FALSE(collected.error.has_value());
  const auto received = server_->received();
  ASSERT_EQ(received.size(), 1U);
  const auto& request = received[0];
  // The model's base URL ends in /v1, and the provider adds the last part itself.
  EXPECT_EQ(request.path, "/v1/messages");
  EXPECT_EQ(request.header("x-api-key"), "sk-test");
  // Finding the right value is not enough: a second header under the same name would still send
  // the model's value along, so the count is checked too.
  EXPECT_EQ(request.headerCount("x-api-key"), 1U);
  EXPECT_EQ(request.header("anthropic-version"), "2023-06-01");
  EXPECT_EQ(request.headerCount("anthropic-version"), 1U);
  EXPECT_EQ(request.header("accept"), "application/x-test");
  EXPECT_EQ(request.header("content-type"), "application/json");
  EXPECT_EQ(request.header("x-extra"), "1");
  const auto body = platform::parseJson(request.body);
  EXPECT_EQ(body.at("model"), "claude-test-1");
  EXPECT_EQ(body.at("stream"), true);
}

// A missing key is thrown by stream() directly, so the caller learns of it without reading the
// stream. A key made up of nothing but white space counts as missing.
TEST_F(AnthropicProviderTest, MissingKeyThrowsBeforeAnyRequest) {
  serveStream(readFixture("text.sse"));
  for (const std::optional<std::string>& key :
       {std::optional<std::string>(), std::optional<std::string>(""),
        std::optional<std::string>(" \n\t")}) {
    SCOPED_TRACE(key.value_or("<none>"));
    auto auth = std::make_shared<FakeAuthStorage>();
    // In the first round nothing is stored at all, which must give the same error as a blank key.
    if (key) auth->setRuntimeApiKey(*key, "anthropic");
    AnthropicProvider provider(auth, std::make_shared<platform::CurlHttpClient>());
    StreamOptions options;
    options.signal = std::make_shared<platform::CancellationSignal>();
    try {
      (void)provider.stream(testModel(server_->baseUrl()), Context{}, options);
      // Without this line the test would pass silently if no exception came, because all the
      // checks are in the catch block.
      ADD_FAILURE() << "stream() did not throw";
    } catch (const AgentError& error) {
      EXPECT_EQ(error, AgentError::auth(AuthFailure::missing()));
      EXPECT_STREQ(error.what(), "Authentication required");
    }
  }
  // The server has a good reply ready, so a request sent in any of the rounds would have been
  // answered and counted.
  EXPECT_EQ(server_->http().requestCount(), 0);
}

// Tools that cannot be written fail the call in stream() itself: nothing is sent, and the
// provider's next call goes out as usual.
TEST_F(AnthropicProviderTest, ToolsThatCannotBeWrittenThrowBeforeAnyRequest) {
  serveStream(readFixture("text.sse"));
  Context context;
  context.messages.push_back(LLMMessage::user(UserMessage::fromText("hi")));
  // Infinity cannot be written as JSON, so a schema that contains it makes encoding fail while the
  // request body is being built.
  context.tools = std::make_shared<const std::vector<Tool>>(std::vector<Tool>{
      Tool{"bash", "Runs a command.",
           JSONValue::object({{"maximum", JSONValue(std::numeric_limits<double>::infinity())}})}});
  StreamOptions options;
  options.signal = std::make_shared<platform::CancellationSignal>();
  EXPECT_THROW((void)provider_->stream(testModel(server_->baseUrl()), context, options),
               platform::JsonEncodingError);
  EXPECT_EQ(server_->http().requestCount(), 0);

  // Uses the same provider again to show that the failed call left nothing behind that blocks the
  // next one. The count of 1 below belongs to this call alone.
  const auto collected = run();
  EXPECT_FALSE(collected.error.has_value());
  EXPECT_EQ(server_->http().requestCount(), 1);
}

// Unlike a missing key, a refused address or header does not make stream() throw: the error
// arrives through the stream, with no event before it.
TEST_F(AnthropicProviderTest, RefusedRequestsEndTheStreamWithoutSending) {
  serveStream(readFixture("text.sse"));
  const struct {
    std::string name;
    std::function<void(Model&)> change;
  } cases[] = {
      {"plain http to another host",
       [](Model& model) { model.baseUrl = "http://example.invalid/v1"; }},
      {"header value with a line break",
       [](Model& model) {
         model.headers = std::map<std::string, std::string>{{"x-extra", "a\r\nx-api-key: b"}};
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto model = testModel(server_->baseUrl());
    // Each case starts from a valid model that points at the local server, so the refusal can be
    // due to nothing but this change.
    c.change(model);
    const auto collected = run(model);
    EXPECT_TRUE(collected.events.empty());
    ASSERT_TRUE(collected.error.has_value());
    EXPECT_EQ(collected.error->kind(), AgentError::Kind::providerInvalid);
  }
  EXPECT_EQ(server_->http().requestCount(), 0);
}

// Cancelling is not an error. The stream gives a single "done" with the reason aborted and an
// empty message, without a "start", and the waiting reply is never asked for.
TEST_F(AnthropicProviderTest, CancelledBeforeSendingGivesOnlyAbortedDone) {
  serveStream(readFixture("text.sse"));
  StreamOptions options;
  options.signal = std::make_shared<platform::CancellationSignal>();
  options.signal->cancel();
  const auto collected = run(testModel(server_->baseUrl()), options);
  EXPECT_FALSE(collected.error.has_value());
  EXPECT_THAT(collected.kinds(), ElementsAre("done"));
  const auto* done = collected.events[0].getIf<AssistantMessageEvent::Done>();
  EXPECT_EQ(done->reason, StopReason::aborted);
  EXPECT_TRUE(collected.events[0].partial().content.empty());
  EXPECT_EQ(server_->http().requestCount(), 0);
}

// The server sends the start of a reply and then goes silent; cancelling must end the stream
// at once with what arrived, not wait for the server.
TEST(AnthropicProviderThreads, CancelWhileStreamingDropsTheTransferAndKeepsThePartialMessage) {
  platform::http_test::LocalHttpServer server;
  // Takes the recorded reply up to its first ping, which includes the first usage report but not
  // the end of the message. Without a ping in the fixture, find would give npos and substr would
  // take the whole reply.
  const std::string head =
      readFixture("text.sse").substr(0, readFixture("text.sse").find("event: ping"));
  server.server().Post("/v1/messages", [&](const httplib::Request&, httplib::Response& response) {
    response.set_chunked_content_provider(
        "text/event-stream", [&](std::size_t, httplib::DataSink& sink) {
          sink.write(head.data(), head.size());
          const std::string delta =
              "data: {\"type\":\"content_block_delta\",\"index\":0,"
              "\"delta\":{\"type\":\"text_delta\",\"text\":\"So far\"}}\n\n";
          sink.write(delta.data(), delta.size());
          // Holds the handler here with the connection open, so the client sees neither more data
          // nor an end. Returning false afterwards tells the HTTP library to stop sending.
          server.stall();
          return false;
        });
  });
  auto auth = std::make_shared<FakeAuthStorage>(
      std::map<std::string, std::string>{{"anthropic", "sk-test"}});
  AnthropicProvider provider(auth, std::make_shared<platform::CurlHttpClient>());
  StreamOptions options;
  options.signal = std::make_shared<platform::CancellationSignal>();
  Context context;
  auto stream = provider.stream(testModel(server.url("/v1")), context, options);

  std::vector<AssistantMessageEvent> events;
  while (auto event = stream.receive()) {
    // The kind is read before the event is moved into the list on the next line; afterwards its
    // state could not be relied on.
    const bool isDelta = event->kind() == AssistantMessageEvent::Kind::textDelta;
    events.push_back(std::move(*event));
    // Cancelling on the first text delta guarantees that some text has arrived. The loop keeps
    // reading, since the closing "done" event is still to come.
    if (isDelta) options.signal->cancel();
  }
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(anthropic_test::kindName(events.back().kind()), "done");
  EXPECT_EQ(events.back().getIf<AssistantMessageEvent::Done>()->reason, StopReason::aborted);
  const auto& message = events.back().partial();
  EXPECT_EQ(message.stopReason, StopReason::aborted);
  ASSERT_EQ(message.content.size(), 1U);
  EXPECT_EQ(textAt(message, 0)->text, "So far");
  // The usage reported so far stays with the aborted message.
  EXPECT_EQ(message.usage.input, 150);
  // The server is still holding its reply at this point, so the stream can have ended only through
  // the cancellation. The check must come before the release below, which lets the waiting handler
  // finish.
  EXPECT_FALSE(server.areStallsReleased());
  server.releaseStalls();
}

// Eight calls share one provider and one authentication store. State kept in the provider instead
// of in the call would mix their events, which the counts and stop reasons below would reveal.
TEST(AnthropicProviderThreads, ManyConcurrentCallsEachGetTheirOwnReply) {
  // A single canned reply answers all eight requests, so the streams can be checked in any order
  // against the same expectations.
  MessagesServer server({CannedReply{.body = readFixture("tool_use.sse")}});
  auto auth = std::make_shared<FakeAuthStorage>(
      std::map<std::string, std::string>{{"anthropic", "sk-test"}});
  // Eight replies from one local server at once: on a busy machine one may wait its turn past
  // the provider's own idle limit.
  auto provider = std::make_shared<AnthropicProvider>(
      auth, std::make_shared<provider_test::AnswerBoundHttpClient>(
                std::make_shared<platform::CurlHttpClient>()));
  constexpr int kCalls = 8;
  std::vector<AssistantMessageStream> streams;
  // All calls are started before the first stream is read, so that they can overlap. Reading
  // inside this loop would run them one after another.
  for (int i = 0; i < kCalls; ++i) {
    StreamOptions options;
    options.signal = std::make_shared<platform::CancellationSignal>();
    streams.push_back(provider->stream(testModel(server.baseUrl()), Context{}, options));
  }
  for (auto& stream : streams) {
    const auto collected = collect(std::move(stream));
    EXPECT_FALSE(collected.error.has_value());
    // The same ten events as for a single call with this fixture; more or fewer would mean that
    // streams had taken or lost events.
    ASSERT_EQ(collected.events.size(), 10U);
    EXPECT_EQ(collected.events.back().partial().stopReason, StopReason::toolUse);
  }
  // Eight requests for eight calls: none was shared between calls, and none was sent twice.
  EXPECT_EQ(server.received().size(), static_cast<std::size_t>(kCalls));
}

}  // namespace
}  // namespace brivel::agent
