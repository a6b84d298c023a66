/*
 * Drives the OpenAI Responses provider through its stream call and checks the events, the final
 * message or the typed error that come out. Most tests load replies into a local server, call run,
 * and then look at the collected result or at the requests the server received. A failure can
 * surface in two ways, which the tests keep apart: as an "error" event whose message holds the
 * text, or as an AgentError that ends the stream. The last test builds its own server, because it
 * must cancel in the middle of a reply.
 */
#include "agent/provider/responses/openai_responses_provider.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "agent/ai/context.hpp"
#include "agent/ai/stream_options.hpp"
#include "agent/provider/responses/responses_test_support.hpp"
#include "platform/cancellation_signal.hpp"
#include "platform/http/curl_http_client.hpp"
#include "platform/json_coding.hpp"

namespace brivel::agent {
namespace {

// Qualified, not imported: other provider tests share this file's unity batch.
namespace rt = responses_test;

using ::testing::ElementsAre;

// Gives null both for an index past the end and for a block of another kind. The pointer leads
// into the message, so it is good only while that message lives.
const AssistantContentBlock::Text* responsesTextAt(const AssistantMessage& message,
                                                   std::size_t index) {
  return index < message.content.size()
             ? message.content[index].getIf<AssistantContentBlock::Text>()
             : nullptr;
}

const AssistantContentBlock::Reasoning* responsesReasoningAt(const AssistantMessage& message,
                                                             std::size_t index) {
  return index < message.content.size()
             ? message.content[index].getIf<AssistantContentBlock::Reasoning>()
             : nullptr;
}

const AgentToolCallBlock* responsesToolCallAt(const AssistantMessage& message, std::size_t index) {
  return index < message.content.size() ? message.content[index].getIf<AgentToolCallBlock>()
                                        : nullptr;
}

// A provider talking to a local server that plays the given replies.
class OpenAIResponsesProviderTest : public ::testing::Test {
 protected:
  // Every call replaces the server, so the replies and the record of requests start afresh. The
  // base URL has to be read after this call, as it belongs to the new server.
  void serve(std::vector<rt::CannedReply> replies) {
    server_ = std::make_unique<rt::ResponsesServer>(std::move(replies));
  }
  void serveStream(const std::string& body) { serve({rt::CannedReply{.body = body}}); }

  // The options are taken by value, so a missing signal can be filled in without touching the
  // caller's copy. A signal the caller did set is kept, even when it is already cancelled.
  rt::Collected run(const Model& model, StreamOptions options = {}) {
    if (!options.signal) options.signal = std::make_shared<platform::CancellationSignal>();
    Context context;
    context.messages.push_back(LLMMessage::user(UserMessage::fromText("hi")));
    return rt::collect(provider_->stream(model, context, options));
  }
  // Reads the address from the server, so serve or serveStream must have run first.
  rt::Collected run() { return run(rt::testModel(server_->baseUrl())); }

  // Must stay declared before the provider, whose initialiser uses it, since members are
  // initialised in the order of declaration. The storage is shared, so a test can change a key
  // after the provider exists.
  std::shared_ptr<rt::FakeAuthStorage> auth_ = std::make_shared<rt::FakeAuthStorage>(
      std::map<std::string, std::string>{{"openai", "sk-test-key"}});
  std::unique_ptr<rt::ResponsesServer> server_;
  // The real curl client is used, so requests and replies pass through actual HTTP to the local
  // server.
  std::shared_ptr<OpenAIResponsesProvider> provider_ = std::make_shared<OpenAIResponsesProvider>(
      auth_, std::make_shared<platform::CurlHttpClient>());
};

// Each recorded reply maps to its events, stop reason, content, usage and, where the reply
// failed, the error the stream ends with (its text, retryability and wait).
TEST_F(OpenAIResponsesProviderTest, ReplaysRecordedStreams) {
  // `kinds` is the complete list of events in order; `check` then looks into what those events
  // carried.
  struct Case {
    std::string fixture;
    std::vector<std::string> kinds;
    std::function<void(const rt::Collected&)> check;
  };
  // The last event holds the message as it stood at the end. The reference leads into the
  // collected events, which must not be empty; the loop below asserts that before it calls a
  // check.
  const auto finalMessage = [](const rt::Collected& collected) -> const AssistantMessage& {
    return collected.events.back().partial();
  };
  const Case cases[] = {
      {"reasoning_encrypted.sse",
       {"start", "reasoningDelta", "reasoningDelta", "textDelta", "textDelta", "done"},
       [&](const rt::Collected& collected) {
         ASSERT_FALSE(collected.error);
         const auto& message = finalMessage(collected);
         EXPECT_EQ(message.stopReason, StopReason::stop);
         ASSERT_EQ(message.content.size(), 2U);
         EXPECT_EQ(responsesReasoningAt(message, 0)->text, "**Checking** the files.");
         // The finished reasoning item, kept to be given back.
         EXPECT_EQ(responsesReasoningAt(message, 0)->signature,
                   R"({"encrypted_content":"gAAAAABoENCRYPTED==","id":"rs_1","summary":)"
                   R"([{"text":"**Checking** the files.","type":"summary_text"}],)"
                   R"("type":"reasoning"})");
         EXPECT_EQ(responsesTextAt(message, 1)->text, "All good.");
         EXPECT_EQ(message.responseId, "resp_1");
         EXPECT_EQ(message.responseModel, "gpt-test-2025");
         EXPECT_EQ(message.api, "openai-responses");
         EXPECT_EQ(message.provider, "openai");
         EXPECT_EQ(message.model, "gpt-test");
         // The input is the whole prompt; the cached part is priced at the cache rate only.
         EXPECT_EQ(message.usage.input, 1000);
         EXPECT_EQ(message.usage.cacheRead, 800);
         EXPECT_EQ(message.usage.output, 200);
         // 1000 input and 200 output; the 800 cached tokens already lie within the input and are
         // not added again.
         EXPECT_EQ(message.usage.totalTokens, 1200);
         // Of 1000 input tokens 800 are cached, so 200 are priced at 2.0 per million, which gives
         // 0.0004. The cached ones at 0.5 also give 0.0004 and the output at 8.0 gives 0.0016, for
         // a total of 0.0024.
         EXPECT_DOUBLE_EQ(message.usage.cost.input, 200 * 2.0 / 1e6);
         EXPECT_DOUBLE_EQ(message.usage.cost.cacheRead, 800 * 0.5 / 1e6);
         EXPECT_DOUBLE_EQ(message.usage.cost.output, 200 * 8.0 / 1e6);
         EXPECT_DOUBLE_EQ(message.usage.cost.total, (400 + 400 + 1600) / 1e6);
       }},
      // Each reasoning item keeps its own block: one whose summary streamed signs that block,
      // one without a summary gets an empty block, one without encrypted content none.
      {"reasoning_between_calls.sse",
       {"start", "reasoningDelta", "toolCallStart", "toolCallEnd", "toolCallStart", "toolCallEnd",
        "done"},
       [&](const rt::Collected& collected) {
         ASSERT_FALSE(collected.error);
         const auto& message = finalMessage(collected);
         EXPECT_EQ(message.stopReason, StopReason::toolUse);
         ASSERT_EQ(message.content.size(), 4U);
         // A block without a signature is read as an empty object and yields an empty id, which
         // fails the comparison without throwing.
         const auto itemId = [](const AssistantContentBlock::Reasoning* block) {
           return platform::parseJson(block->signature.value_or("{}")).value("id", "");
         };
         EXPECT_EQ(responsesReasoningAt(message, 0)->text, "List first.");
         EXPECT_EQ(itemId(responsesReasoningAt(message, 0)), "rs_a");
         EXPECT_EQ(responsesToolCallAt(message, 1)->id, "call_1");
         ASSERT_NE(responsesReasoningAt(message, 2), nullptr);
         // The event list has a single reasoningDelta, so this second block arrived without any
         // event of its own and is visible only in the message.
         EXPECT_EQ(responsesReasoningAt(message, 2)->text, "");
         EXPECT_EQ(itemId(responsesReasoningAt(message, 2)), "rs_b");
         EXPECT_EQ(responsesToolCallAt(message, 3)->id, "call_2");
       }},
      {"function_call_args.sse",
       {"start", "toolCallStart", "toolCallEnd", "done"},
       [&](const rt::Collected& collected) {
         ASSERT_FALSE(collected.error);
         const auto& message = finalMessage(collected);
         EXPECT_EQ(message.stopReason, StopReason::toolUse);
         ASSERT_EQ(message.content.size(), 1U);
         const auto* call = responsesToolCallAt(message, 0);
         ASSERT_NE(call, nullptr);
         EXPECT_EQ(call->id, "call_abc");
         EXPECT_EQ(call->name, "bash");
         EXPECT_EQ(call->arguments, JSONValue::object({{"command", JSONValue("ls -la")}}));
         const auto* end = collected.events[2].getIf<AssistantMessageEvent::ToolCallEnd>();
         // The index is the call's place in the message content, and both the start and the end
         // event must name the same one.
         EXPECT_EQ(end->contentIndex, 0);
         EXPECT_EQ(end->toolCall, *call);
         EXPECT_EQ(collected.events[1].getIf<AssistantMessageEvent::ToolCallStart>()->contentIndex,
                   0);
       }},
      {"output_text.sse",
       {"start", "textDelta", "textDelta", "done"},
       [&](const rt::Collected& collected) {
         ASSERT_FALSE(collected.error);
         const auto& message = finalMessage(collected);
         EXPECT_EQ(message.stopReason, StopReason::stop);
         // The bytes C3 B6 are the UTF-8 form of ö; the quotes and the newline must arrive
         // unescaped.
         EXPECT_EQ(responsesTextAt(message, 0)->text, "Hello, w\xC3\xB6rld \"quoted\"\n");
         // A cost the server reports counts only on routes that report it.
         EXPECT_DOUBLE_EQ(message.usage.cost.total, (10 * 2.0 + 5 * 8.0) / 1e6);
         EXPECT_FALSE(message.errorMessage);
       }},
      // An escaped half of a surrogate pair is read as U+FFFD, and the reply goes on.
      {"lone_surrogate.sse",
       {"start", "textDelta", "textDelta", "done"},
       [&](const rt::Collected& collected) {
         ASSERT_FALSE(collected.error) << collected.error->what();
         const auto& message = finalMessage(collected);
         EXPECT_EQ(message.stopReason, StopReason::stop);
         // EF BF BD is the UTF-8 form of the replacement character.
         EXPECT_EQ(responsesTextAt(message, 0)->text, "caf\xEF\xBF\xBD and on");
       }},
      // The phase of a message item is the service's; both items' text lands in one block.
      {"message_phase.sse",
       {"start", "textDelta", "textDelta", "done"},
       [&](const rt::Collected& collected) {
         ASSERT_FALSE(collected.error);
         const auto& message = finalMessage(collected);
         ASSERT_EQ(message.content.size(), 1U);
         EXPECT_EQ(responsesTextAt(message, 0)->text, "Looking. Done.");
         // The second delta still points at block 0, so a consumer appends to the first text and
         // does not open another.
         EXPECT_EQ(collected.events[2].getIf<AssistantMessageEvent::TextDelta>()->contentIndex, 0);
       }},
      {"incomplete.sse",
       {"start", "textDelta", "done"},
       [&](const rt::Collected& collected) {
         ASSERT_FALSE(collected.error);
         const auto& message = finalMessage(collected);
         // Running into the length limit is a normal end: the stream closes with "done" and the
         // usage is still counted.
         EXPECT_EQ(message.stopReason, StopReason::length);
         EXPECT_EQ(message.usage.output, 16);
       }},
      // Cut off before the reply's last event: no whole answer, and the unfinished call is
      // named, not silently dropped.
      {"cut_off.sse",
       {"start", "textDelta", "error"},
       [&](const rt::Collected& collected) {
         // The cut shows up as an error event with its text in the message, so the stream itself
         // ends without an AgentError.
         ASSERT_FALSE(collected.error);
         const auto& message = finalMessage(collected);
         EXPECT_EQ(message.stopReason, StopReason::error);
         // Text that came before the cut is kept in the failed message.
         EXPECT_EQ(responsesTextAt(message, 0)->text, "Run");
         EXPECT_EQ(message.errorMessage,
                   "Responses stream ended before response.completed (cut off: bash)");
       }},
      {"failed_invalid_prompt.sse",
       {"start", "error"},
       [&](const rt::Collected& collected) {
         ASSERT_FALSE(collected.error);
         const auto& message = finalMessage(collected);
         EXPECT_EQ(message.stopReason, StopReason::error);
         EXPECT_EQ(message.errorMessage, "Invalid prompt: flagged.");
         // Usage reported with a failed reply is kept too.
         EXPECT_EQ(message.usage.input, 12);
       }},
      // A rate limit reported in the stream carries the wait its text names to the retry.
      {"failed_rate_limit_after_error.sse",
       {"start", "textDelta"},
       [&](const rt::Collected& collected) {
         ASSERT_TRUE(collected.error);
         // No "error" event appears in the list above, because this failure ends the stream as an
         // AgentError. That error is what carries the wait, in seconds.
         EXPECT_EQ(*collected.error, AgentError::rateLimited(11.054));
         EXPECT_TRUE(collected.error->isRetryable());
       }},
      {"failed_rate_limit.sse",
       {"start"},
       [&](const rt::Collected& collected) {
         ASSERT_TRUE(collected.error);
         EXPECT_EQ(*collected.error, AgentError::rateLimited(90.0));
       }},
      {"failed_insufficient_quota.sse",
       {"start"},
       [&](const rt::Collected& collected) {
         ASSERT_TRUE(collected.error);
         // A used-up quota is classed as an auth failure and not as a rate limit, so it is not
         // retried.
         EXPECT_EQ(*collected.error,
                   AgentError::auth(AuthFailure::quota("You exceeded your current quota, please "
                                                       "check your plan and billing details.")));
         EXPECT_FALSE(collected.error->isRetryable());
         // Searching backwards from position 0 can match only at the very start, so this tests for
         // a prefix.
         EXPECT_EQ(std::string(collected.error->what()).rfind("Quota exceeded: You exceeded", 0),
                   0U);
       }},
      {"failed_context_length_after_error.sse",
       {"start"},
       [&](const rt::Collected& collected) {
         ASSERT_TRUE(collected.error);
         // Neither the tokens used nor the limit is known here, so both counts stay empty.
         EXPECT_EQ(*collected.error, AgentError::contextOverflow(std::nullopt, std::nullopt));
         EXPECT_EQ(std::string(collected.error->what()), "Context overflow");
       }},
      {"error_without_message.sse",
       {"start"},
       [&](const rt::Collected& collected) {
         ASSERT_TRUE(collected.error);
         // An error event without a message gets this fixed text, so the person never sees an
         // empty error.
         EXPECT_EQ(*collected.error, AgentError::providerInvalid("Responses stream error"));
         EXPECT_FALSE(collected.error->isRetryable());
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixture);
    serveStream(rt::readFixture(c.fixture));
    const auto collected = run();
    // A wrong list is recorded without stopping, so the case's own check still runs and adds its
    // detail.
    EXPECT_EQ(collected.kinds(), c.kinds);
    ASSERT_FALSE(collected.events.empty());
    c.check(collected);
    // All events of one reply must carry the id of the first, or a consumer could not tell that
    // they belong to one message.
    const auto& messageId = collected.events.front().partial().messageId;
    for (const auto& event : collected.events) EXPECT_EQ(event.partial().messageId, messageId);
  }
}

// A vendor's message inside the stream reaches the person as one bounded line, whichever way
// the stream reports it.
TEST_F(OpenAIResponsesProviderTest, InStreamErrorMessagesAreOneBoundedLine) {
  // The raw string holds a backslash and an n, which is a JSON escape; the provider sees a real
  // newline once it has parsed the event.
  const std::string message = R"(busy\n)" + std::string(300, 'x');
  // The newline turns into a space and the line is cut at 200 characters: "busy " takes 5, leaving
  // 195 of the 300 x's, and the ellipsis follows.
  const std::string shown = "busy " + std::string(195, 'x') + "\u2026";
  // The code is pasted in as raw JSON, so a caller passes either null or a string with its quotes.
  const auto failed = [&](const std::string& code) {
    return R"(data: {"type":"response.failed","response":{"id":"resp_1","object":"response",)"
           R"("status":"failed","error":{"code":)" +
           code + R"(,"message":")" + message + R"("},"output":[]}})" + "\n\n";
  };
  const struct {
    std::string name;
    std::string body;
    std::string text;
  } cases[] = {
      {"error event", R"(data: {"type":"error","code":null,"message":")" + message + "\"}\n\n",
       shown},
      {"failed reply", failed("null"), shown},
      {"failed for quota", failed(R"("insufficient_quota")"), "Quota exceeded: " + shown},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    serveStream(c.body);
    const auto collected = run();
    // Takes the text from whichever way the failure came out, so one table covers both.
    const auto text = collected.error ? std::string(collected.error->what())
                                      : collected.events.back().partial().errorMessage.value_or("");
    // Only the end is compared, which leaves room for words the error type puts in front.
    EXPECT_TRUE(text.ends_with(c.text)) << text;
  }
}

// Arguments nested 100,000 deep (200 KB) used to overflow the stack in their conversion; they
// end the reply with an error instead, whether they came in pieces or whole.
TEST_F(OpenAIResponsesProviderTest, ToolArgumentsNestedTooDeeplyEndTheStreamWithAnError) {
  // The brackets balance, so the arguments are valid JSON and only their depth can be at fault.
  const auto deep = std::string(100'000, '[') + std::string(100'000, ']');
  const std::string added =
      R"(data: {"type":"response.output_item.added","output_index":0,"item":{"id":"fc_1",)"
      R"("type":"function_call","arguments":"","call_id":"call_1","name":"bash"}})"
      "\n\n";
  // This item carries no arguments of its own, so in the first body they come from the delta
  // alone.
  const std::string done =
      R"(data: {"type":"response.output_item.done","output_index":0,"item":{"id":"fc_1",)"
      R"("type":"function_call","call_id":"call_1","name":"bash"}})"
      "\n\n";
  // The first body sends the arguments in a delta between the added and the done item. The second
  // has no added item and brings them whole in the done item, so both ways of receiving arguments
  // must apply the limit.
  const std::string bodies[] = {
      added +
          R"(data: {"type":"response.function_call_arguments.delta","item_id":"fc_1","delta":")" +
          deep + "\"}\n\n" + done,
      R"(data: {"type":"response.output_item.done","output_index":0,"item":{"id":"fc_1",)"
      R"("type":"function_call","call_id":"call_1","name":"bash","arguments":")" +
          deep + "\"}}\n\n",
  };
  for (const auto& body : bodies) {
    serveStream(body);
    const auto collected = run();
    ASSERT_TRUE(collected.error.has_value());
    EXPECT_EQ(*collected.error,
              AgentError::streamProtocol("Tool call arguments nest deeper than 256 levels"));
  }
}

// A status other than success gives no events at all, only a typed error chosen from the status
// and the body. A 400 splits into context overflow and other server errors, and a 429 into a rate
// limit and a used-up quota.
TEST_F(OpenAIResponsesProviderTest, ErrorStatusesMapToTypedErrors) {
  struct Case {
    std::string name;
    rt::CannedReply reply;
    AgentError expected;
  };
  const std::string tooLong =
      R"({"error":{"message":"This model's maximum context length is 128000 tokens.",)"
      R"("type":"invalid_request_error","param":"input","code":"context_length_exceeded"}})";
  // This text names both numbers, so the error carries 130813 used and 128000 allowed. The shorter
  // text above names only the limit, and its first count stays empty.
  const std::string tooLongWithCounts =
      R"({"error":{"message":"This model's maximum context length is 128000 tokens. However, )"
      R"(your messages resulted in 130813 tokens.","type":"invalid_request_error",)"
      R"("param":"input","code":"context_length_exceeded"}})";
  const std::string badRequest =
      R"({"error":{"message":"Unknown parameter: 'foo'.","type":"invalid_request_error",)"
      R"("param":"foo","code":"unknown_parameter"}})";
  // Serves two cases. Alone, its "20ms" becomes a wait of 0.02 seconds; with a Retry-After header
  // of 7 the header wins and the wait is 7 seconds.
  const std::string rateLimit =
      R"({"error":{"message":"Rate limit reached for requests. Please try again in 20ms.",)"
      R"("type":"requests","param":null,"code":"rate_limit_exceeded"}})";
  const std::string quota =
      R"({"error":{"message":"You exceeded your current quota.","type":"insufficient_quota",)"
      R"("param":null,"code":"insufficient_quota"}})";
  const std::string overloaded =
      R"({"error":{"message":"The server is overloaded.","type":"server_error","param":null,)"
      R"("code":null}})";
  const Case cases[] = {
      {"400 context length",
       {.status = 400, .body = tooLong, .contentType = "application/json"},
       AgentError::contextOverflow(std::nullopt, 128000)},
      {"400 context length with counts",
       {.status = 400, .body = tooLongWithCounts, .contentType = "application/json"},
       AgentError::contextOverflow(130813, 128000)},
      {"400 other",
       {.status = 400, .body = badRequest, .contentType = "application/json"},
       AgentError::network(NetworkFailure::serverError(400, badRequest))},
      {"429 wait in the text",
       {.status = 429, .body = rateLimit, .contentType = "application/json"},
       AgentError::rateLimited(0.02)},
      {"429 wait in the header",
       {.status = 429,
        .body = rateLimit,
        .contentType = "application/json",
        .headers = {{"Retry-After", "7"}}},
       AgentError::rateLimited(7.0)},
      {"429 quota",
       {.status = 429, .body = quota, .contentType = "application/json"},
       AgentError::auth(AuthFailure::quota("You exceeded your current quota."))},
      {"503",
       {.status = 503, .body = overloaded, .contentType = "application/json"},
       AgentError::network(NetworkFailure::serverError(503, overloaded))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    serve({c.reply});
    const auto collected = run();
    EXPECT_TRUE(collected.events.empty());
    ASSERT_TRUE(collected.error);
    EXPECT_EQ(*collected.error, c.expected);
    // Only shows that both errors agree. The check after the loop pins the actual answer for the
    // quota case.
    EXPECT_EQ(collected.error->isRetryable(), c.expected.isRetryable());
  }
  EXPECT_FALSE(AgentError::auth(AuthFailure::quota("")).isRetryable());
}

// The body is read only up to its limit, cut at a character boundary (a character split by the
// cut costs only itself), and never shows the key.
TEST_F(OpenAIResponsesProviderTest, ErrorBodiesAreCutWholeAndKeepTheKeyOut) {
  const std::string head = "bad key sk-test-key ";
  // The head is 20 bytes and the padding 4076, so the two-byte é begins right after byte 4096.
  const std::string padding(4096 - head.size(), 'a');
  serve({rt::CannedReply{.status = 401, .body = head + padding + "\xC3\xA9 and more"}});
  const auto rejected = run();
  ASSERT_TRUE(rejected.error);
  // The marker is one character shorter than the key, so "bad key [REDACTED] " takes 19 of the 200
  // characters and 181 a's fit. Cutting before redacting would have left 180.
  EXPECT_EQ(*rejected.error,
            AgentError::auth(AuthFailure::rejected("bad key [REDACTED] " +
                                                   std::string(181, 'a') + "\u2026")));

  serve({rt::CannedReply{.status = 500, .body = "sk-test-key " + std::string(10000, 'b')}});
  const auto failed = run();
  ASSERT_TRUE(failed.error);
  const auto* serverError =
      failed.error->getIf<NetworkFailure>()->getIf<NetworkFailure::ServerError>();
  ASSERT_NE(serverError, nullptr);
  EXPECT_EQ(serverError->status, 500);
  // The marker and its space take 11 characters, and 489 b's fill the body up to 500. As above,
  // the key is replaced before the cut, so a key lying across the limit could not leave a piece
  // behind.
  EXPECT_EQ(serverError->body, "[REDACTED] " + std::string(489, 'b'));
  EXPECT_TRUE(failed.error->isRetryable());
}

TEST_F(OpenAIResponsesProviderTest, SendsTheBearerTokenAndHeadersToTheResponsesPath) {
  serveStream(rt::readFixture("output_text.sse"));
  // The address is known only once the server is up, so the model is built after serveStream.
  auto model = rt::testModel(server_->baseUrl());
  // A model header may replace Accept but never the credential.
  model.headers = std::map<std::string, std::string>{
      {"authorization", "Bearer stolen"}, {"Accept", "application/x-test"}, {"X-Route", "r1"}};
  const auto collected = run(model);
  ASSERT_FALSE(collected.error);
  const auto received = server_->received();
  ASSERT_EQ(received.size(), 1U);
  EXPECT_EQ(received[0].path, "/v1/responses");
  EXPECT_EQ(received[0].header("Authorization"), "Bearer sk-test-key");
  // The model's lowercase name means the same header, as HTTP ignores case there. A count of one
  // shows that the model's value was dropped and not sent beside the real one.
  EXPECT_EQ(received[0].headerCount("Authorization"), 1U);
  EXPECT_EQ(received[0].header("Content-Type"), "application/json");
  EXPECT_EQ(received[0].header("Accept"), "application/x-test");
  EXPECT_EQ(received[0].header("X-Route"), "r1");
}

TEST_F(OpenAIResponsesProviderTest, ProxyRoutesGetTheProxyFlavorAndTheirReportedCost) {
  serveStream(rt::readFixture("output_text.sse"));
  auto model = rt::testModel(server_->baseUrl());
  // The same fixture is priced at 0.00006 from its tokens in the replay test. With this flag the
  // server's own figure of 0.0012 becomes the total and the separate parts stay zero.
  model.costReportedByServer = true;
  model.promptCaching = "auto";
  StreamOptions options;
  // Session id, reasoning level and long retention are all set, so the members missing from the
  // body below are not missing for want of an option.
  options.sessionId = "s1";
  options.reasoning = ReasoningLevel::high;
  options.cacheRetention = CacheRetention::longTerm;
  const auto collected = run(model, options);
  ASSERT_FALSE(collected.error);
  const auto& usage = collected.events.back().partial().usage;
  EXPECT_EQ(usage.cost, (Usage::Cost{0.0, 0.0, 0.0, 0.0, 0.0012}));
  const auto body = platform::parseJson(server_->received().at(0).body);
  // The model's prompt caching setting goes out under the name `caching`.
  EXPECT_EQ(body.at("caching"), "auto");
  EXPECT_FALSE(body.contains("include"));
  EXPECT_FALSE(body.contains("prompt_cache_key"));
  EXPECT_FALSE(body.contains("prompt_cache_retention"));
}

TEST_F(OpenAIResponsesProviderTest, MissingOrBlankKeyThrowsBeforeAnyRequest) {
  serveStream(rt::readFixture("output_text.sse"));
  // A key of whitespace alone counts as missing. The loop also tries "nobody", a provider with no
  // stored key at all.
  auth_->setRuntimeApiKey(" \n\t", "openai");
  StreamOptions options;
  options.signal = std::make_shared<platform::CancellationSignal>();
  // The key in the options does not stand in for the stored one: both cases must still fail.
  options.apiKey = "sk-from-options";
  Context context;
  for (const auto* provider : {"openai", "nobody"}) {
    SCOPED_TRACE(provider);
    auto model = rt::testModel(server_->baseUrl());
    model.provider = provider;
    // The call to stream itself throws, so there is no stream to collect and the error is caught
    // right here.
    try {
      (void)provider_->stream(model, context, options);
      ADD_FAILURE() << "no error";
    } catch (const AgentError& error) {
      EXPECT_EQ(error, AgentError::auth(AuthFailure::missing()));
      EXPECT_STREQ(error.what(), "Authentication required");
    }
  }
  EXPECT_EQ(server_->http().requestCount(), 0);
}

// The key goes only over https, or plain http to this computer.
TEST_F(OpenAIResponsesProviderTest, RefusesToSendTheKeyInTheClear) {
  serveStream(rt::readFixture("output_text.sse"));
  // One plain http address on another host, one scheme that is not http even though the host is
  // this computer, and one empty URL.
  for (const auto* url : {"http://api.example.com/v1", "ftp://127.0.0.1/v1", ""}) {
    SCOPED_TRACE(url);
    const auto collected = run(rt::testModel(url));
    EXPECT_TRUE(collected.events.empty());
    ASSERT_TRUE(collected.error);
    EXPECT_EQ(collected.error->kind(), AgentError::Kind::providerInvalid);
  }
  EXPECT_EQ(server_->http().requestCount(), 0);
}

TEST_F(OpenAIResponsesProviderTest, CancelledBeforeSendingGivesOnlyAbortedDone) {
  serveStream(rt::readFixture("output_text.sse"));
  StreamOptions options;
  options.signal = std::make_shared<platform::CancellationSignal>();
  // Cancelled before run, which keeps the signal it is given, so the provider meets it already
  // cancelled.
  options.signal->cancel();
  const auto collected = run(rt::testModel(server_->baseUrl()), options);
  EXPECT_FALSE(collected.error);
  // Not even "start" is sent. Cancelling counts as an ending with its own reason and not as an
  // error.
  EXPECT_THAT(collected.kinds(), ElementsAre("done"));
  EXPECT_EQ(collected.events[0].getIf<AssistantMessageEvent::Done>()->reason, StopReason::aborted);
  EXPECT_TRUE(collected.events[0].partial().content.empty());
  EXPECT_EQ(server_->http().requestCount(), 0);
}

// The server sends the start of a reply and then goes silent; cancelling must end the stream
// at once with what arrived, not wait for the server.
TEST(OpenAIResponsesProviderThreads, CancelWhileStreamingDropsTheTransferAndKeepsThePartial) {
  // Declared first so that it is destroyed last, after the stream and the provider that may still
  // hold a connection to it.
  platform::http_test::LocalHttpServer server;
  server.server().Post("/v1/responses", [&](const httplib::Request&, httplib::Response& response) {
    response.set_chunked_content_provider(
        "text/event-stream", [&](std::size_t, httplib::DataSink& sink) {
          // The event ends with its blank line, so the client can read it in full before the
          // silence begins.
          const std::string delta =
              "data: {\"type\":\"response.output_text.delta\",\"item_id\":\"m\","
              "\"delta\":\"So far\"}\n\n";
          sink.write(delta.data(), delta.size());
          // Holds the response open with nothing more to send, until the test releases it.
          server.stall();
          return false;
        });
  });
  auto auth = std::make_shared<rt::FakeAuthStorage>(
      std::map<std::string, std::string>{{"openai", "sk-test"}});
  OpenAIResponsesProvider provider(auth, std::make_shared<platform::CurlHttpClient>());
  StreamOptions options;
  options.signal = std::make_shared<platform::CancellationSignal>();
  // The provider gets the same signal object that `options` holds, so cancelling through `options`
  // below reaches the running transfer.
  auto stream = provider.stream(rt::testModel(server.url("/v1")), Context{}, options);

  std::vector<AssistantMessageEvent> events;
  while (auto event = stream.receive()) {
    // The kind is read before the event is moved into the list, as a moved-from event must not be
    // asked.
    const bool isDelta = event->kind() == AssistantMessageEvent::Kind::textDelta;
    events.push_back(std::move(*event));
    // Cancelling only after the text has arrived makes sure there is a partial reply to keep.
    if (isDelta) options.signal->cancel();
  }
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().getIf<AssistantMessageEvent::Done>()->reason, StopReason::aborted);
  EXPECT_EQ(responsesTextAt(events.back().partial(), 0)->text, "So far");
  // Must be checked before the release below: the server is still stalled, which proves that the
  // stream ended through the cancel and not because the response finished.
  EXPECT_FALSE(server.areStallsReleased());
  // Lets the waiting handler return, so that the server can shut down at the end of the test.
  server.releaseStalls();
}

}  // namespace
}  // namespace brivel::agent
