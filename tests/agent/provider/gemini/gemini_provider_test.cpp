/*
 * Drives the Gemini API provider and the Code Assist provider through real HTTP requests to a
 * local server, and compares the events, messages, errors and recorded requests with what is
 * expected. A test calls serve() first and then one of the run helpers, since these read the
 * address from the server that serve() created. Failures show in three ways that the tests keep
 * apart: an "error" event that ends a reply, an error the stream itself ends with, found in
 * Collected::error, and an exception thrown straight out of run().
 */
#include "agent/provider/gemini/gemini_provider.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "agent/ai/context.hpp"
#include "agent/provider/gemini/gemini_test_support.hpp"
#include "agent/provider/gemini/google_cca_provider.hpp"
#include "agent/ai/stream_options.hpp"
#include "platform/cancellation_signal.hpp"
#include "platform/http/curl_http_client.hpp"
#include "platform/json_coding.hpp"

// Inside the support's namespace, so that its names win over the other providers' support in
// a unity batch.
namespace brivel::agent::gemini_test {
namespace {

using provider_test::reasoningAt;
using provider_test::textAt;
using provider_test::toolCallAt;

// Both Gemini providers against a local server that plays the given replies.
class GeminiProviderTest : public ::testing::Test {
 protected:
  // The new server replaces the last one, so what received() reports starts again at zero, and an
  // address taken from the earlier server must not be used any more.
  void serve(std::vector<CannedReply> replies) {
    server_ = std::make_unique<GeminiServer>(std::move(replies));
  }

  // Options are taken by value, so the signal filled in here never reaches the caller's copy. A
  // caller that sets its own signal, as the cancellation test does, keeps it.
  Collected run(StreamProvider& provider, const Model& model, StreamOptions options = {}) {
    if (!options.signal) options.signal = std::make_shared<platform::CancellationSignal>();
    Context context;
    context.messages.push_back(LLMMessage::user(UserMessage::fromText("hi")));
    return collect(provider.stream(model, context, options));
  }
  Collected runGemini() {
    return run(*gemini_, testModel(server_->baseUrl(), "google-generative-ai"));
  }
  // Code Assist gets the server's address with an empty path, because its requests go to
  // /v1internal and not below /v1beta as the Gemini API's do.
  Collected runCca() { return run(*cca_, testModel(server_->baseUrl(""), "google-cca")); }

  // Members are initialised in the order they are declared, and both providers are built from
  // auth_ and http_, so these two must stay above them. The resolver of cca_ captures this and
  // counts in resolverCalls_, which is declared before cca_ and so outlives that member's hold on
  // the provider.
  std::shared_ptr<FakeAuthStorage> auth_ =
      std::make_shared<FakeAuthStorage>(std::map<std::string, std::string>{{"google", "g-key"}});
  std::shared_ptr<platform::CurlHttpClient> http_ = std::make_shared<platform::CurlHttpClient>();
  std::unique_ptr<GeminiServer> server_;
  std::shared_ptr<GeminiProvider> gemini_ = std::make_shared<GeminiProvider>(auth_, http_);
  int resolverCalls_ = 0;
  std::shared_ptr<GoogleCcaProvider> cca_ =
      std::make_shared<GoogleCcaProvider>(auth_, http_, [this](AuthStorageProtocol&) {
        ++resolverCalls_;
        return GoogleCodeAssistSession{"cca-token", "proj-1"};
      });
};

// A row names a recorded reply, the provider that reads it, the exact sequence of event kinds and
// a check of the last event's message. A new row needs its kinds in full, since a missing or extra
// delta fails the comparison.
TEST_F(GeminiProviderTest, ReplaysRecordedStreams) {
  struct Case {
    std::string fixture;
    bool isCodeAssist;
    std::vector<std::string> kinds;
    // Compared only when streamError is empty. In rows that end with a stream error the value is a
    // placeholder, because such a stream stops after a delta without a closing "done" or "error"
    // event.
    StopReason reason;
    // Must return void: a failed ASSERT inside it leaves only this function, and the loop goes on
    // with the next row.
    std::function<void(const AssistantMessage&)> check;
    // The error the stream ends with, when it ends with one.
    std::string streamError = {};
  };
  const Case cases[] = {
      {"text.sse",
       false,
       {"start", "textDelta", "textDelta", "textDelta", "done"},
       StopReason::stop,
       [](const AssistantMessage& message) {
         // Three text deltas grow one block, they do not make three.
         ASSERT_EQ(message.content.size(), 1U);
         EXPECT_EQ(textAt(message, 0)->text, "Hello, w\xC3\xB6rld!");
         EXPECT_EQ(message.api, "google-generate-content");
         EXPECT_EQ(message.provider, "google");
         // The message keeps the model's id with its vendor prefix, while responseModel and the
         // response id use the part after the slash.
         EXPECT_EQ(message.model, "google/gemini-test");
         EXPECT_EQ(message.responseModel, "gemini-test");
         EXPECT_EQ(message.responseId, "gemini-gemini-test");
         // The prompt's 100 tokens hold 40 cached ones: each is priced once, the cached ones
         // at the cache rate; thoughts are priced as output.
         EXPECT_EQ(message.usage.input, 100);
         // The count leaves the thought tokens out, but the total holds them: 150 - 100 - 20 = 30.
         // The output cost below is therefore taken on 20 + 30 = 50 tokens, and the input cost on
         // 100 - 40 = 60.
         EXPECT_EQ(message.usage.output, 20);
         EXPECT_EQ(message.usage.cacheRead, 40);
         EXPECT_EQ(message.usage.cacheWrite, 0);
         EXPECT_EQ(message.usage.totalTokens, 150);
         EXPECT_DOUBLE_EQ(message.usage.cost.input, 60 * 1.0 / 1e6);
         EXPECT_DOUBLE_EQ(message.usage.cost.output, 50 * 2.0 / 1e6);
         EXPECT_DOUBLE_EQ(message.usage.cost.cacheRead, 40 * 0.5 / 1e6);
       }},
      {"function_call_signature.sse",
       false,
       {"start", "reasoningDelta", "toolCallStart", "toolCallEnd", "done"},
       StopReason::toolUse,
       [](const AssistantMessage& message) {
         ASSERT_EQ(message.content.size(), 2U);
         EXPECT_EQ(reasoningAt(message, 0)->text, "Plan: read the file.");
         const auto* call = toolCallAt(message, 1);
         ASSERT_NE(call, nullptr);
         EXPECT_EQ(call->name, "read");
         EXPECT_EQ(call->arguments, JSONValue::object({{"path", "a.txt"}}));
         EXPECT_EQ(call->thoughtSignature, "U0lHLTE=");
         // An id is made of a prefix, the tool's name, twelve hex digits and a number. The number
         // counts calls, not content blocks: this call is block 1, after the reasoning, and still
         // ends in -0.
         EXPECT_THAT(call->id, ::testing::MatchesRegex("gemini-fc-read-[0-9a-f]{12}-0"));
       }},
      {"parallel_calls.sse",
       false,
       {"start", "toolCallStart", "toolCallEnd", "toolCallStart", "toolCallEnd", "toolCallStart",
        "toolCallEnd", "done"},
       StopReason::toolUse,
       [](const AssistantMessage& message) {
         ASSERT_EQ(message.content.size(), 3U);
         EXPECT_THAT(toolCallAt(message, 0)->id, ::testing::EndsWith("-0"));
         EXPECT_EQ(toolCallAt(message, 0)->thoughtSignature, "U0lHLUE=");
         EXPECT_EQ(toolCallAt(message, 1)->arguments, JSONValue::object({{"x", 1}}));
         EXPECT_THAT(toolCallAt(message, 1)->id, ::testing::StartsWith("gemini-fc-b-"));
         // A signature belongs to the one call it came with. It is not copied to the parallel
         // calls after it, which stay without a value instead of getting an empty string.
         EXPECT_FALSE(toolCallAt(message, 1)->thoughtSignature.has_value());
         EXPECT_THAT(toolCallAt(message, 2)->id, ::testing::EndsWith("-2"));
         // A call without "args" takes no arguments: an empty object, never null.
         EXPECT_EQ(toolCallAt(message, 2)->arguments, JSONValue(JSONValue::Object{}));
       }},
      {"max_tokens.sse",
       false,
       {"start", "textDelta", "textDelta", "done"},
       StopReason::length,
       [](const AssistantMessage& message) {
         EXPECT_EQ(textAt(message, 0)->text, "A long answer that stops");
         EXPECT_EQ(message.usage.output, 64);
       }},
      {"malformed_function_call.sse",
       false,
       {"start", "error"},
       StopReason::error,
       [](const AssistantMessage& message) {
         EXPECT_TRUE(message.content.empty());
         // Usage is kept although the reply failed and has no content.
         EXPECT_EQ(message.usage.input, 8);
       }},
      {"usage_only_chunk.sse",
       false,
       {"start", "textDelta", "done"},
       StopReason::stop,
       [](const AssistantMessage& message) {
         EXPECT_EQ(textAt(message, 0)->text, "Done.");
         EXPECT_EQ(message.usage.input, 7);
         EXPECT_EQ(message.usage.output, 2);
         EXPECT_EQ(message.usage.totalTokens, 9);
       }},
      {"empty_signed_text.sse",
       false,
       {"start", "reasoningDelta", "textDelta", "done"},
       StopReason::stop,
       [](const AssistantMessage& message) {
         ASSERT_EQ(message.content.size(), 2U);
         EXPECT_EQ(textAt(message, 1)->text, "The answer is 4.");
         // The signature lands on the text block. The reasoning block before it stays unsigned, so
         // a later request returns the signature with the part it belongs to.
         EXPECT_EQ(textAt(message, 1)->signature, "U0lHLVRFWFQ=");
         EXPECT_FALSE(reasoningAt(message, 0)->signature.has_value());
       }},
      {"prompt_blocked.sse",
       false,
       {"start", "error"},
       StopReason::error,
       [](const AssistantMessage& message) {
         EXPECT_TRUE(message.content.empty());
         // A blocked prompt leaves the usage at its defaults, unlike the malformed call above,
         // which reports 8 input tokens.
         EXPECT_EQ(message.usage, Usage{});
       }},
      {"safety_after_text.sse",
       false,
       {"start", "textDelta", "error"},
       StopReason::error,
       [](const AssistantMessage& message) {
         EXPECT_EQ(textAt(message, 0)->text, "Part of an answer");
         // This failure is told by the stop reason alone. The cut-off replies below have the same
         // stop reason but also set a message.
         EXPECT_FALSE(message.errorMessage.has_value());
       }},
      // A body that ends without a finish reason was cut off: no whole answer, even after a
      // complete call, and what arrived stays.
      {"cut_without_finish_reason.sse",
       false,
       {"start", "textDelta", "textDelta", "error"},
       StopReason::error,
       [](const AssistantMessage& message) {
         EXPECT_EQ(textAt(message, 0)->text, "The first half of an answer");
         EXPECT_EQ(message.usage.output, 6);
         EXPECT_EQ(message.errorMessage, "Gemini stream ended without a finish reason");
       }},
      {"cut_after_function_call.sse",
       false,
       {"start", "toolCallStart", "toolCallEnd", "error"},
       StopReason::error,
       [](const AssistantMessage& message) {
         EXPECT_EQ(toolCallAt(message, 0)->name, "read");
         EXPECT_EQ(message.errorMessage, "Gemini stream ended without a finish reason");
       }},
      {"blank_and_bad_data.sse",
       false,
       {"start", "textDelta"},
       StopReason::stop,
       [](const AssistantMessage& message) { EXPECT_EQ(textAt(message, 0)->text, "So far"); },
       "Gemini SSE decode failed: "},
      {"error_in_stream.sse",
       false,
       {"start", "textDelta"},
       StopReason::stop,
       [](const AssistantMessage&) {},
       "(HTTP 503)"},
      {"cca_wrapped.sse",
       true,
       {"start", "reasoningDelta", "textDelta", "toolCallStart", "toolCallEnd", "done"},
       StopReason::toolUse,
       [](const AssistantMessage& message) {
         ASSERT_EQ(message.content.size(), 3U);
         EXPECT_EQ(message.provider, "google-code-assist");
         EXPECT_EQ(message.api, "google-generate-content");
         EXPECT_EQ(message.responseId, "gemini-cca-gemini-test");
         const auto* call = toolCallAt(message, 2);
         EXPECT_THAT(call->id, ::testing::MatchesRegex("gemini-cca-fc-read-[0-9a-f]{12}-0"));
         EXPECT_EQ(call->thoughtSignature, "Q0NBLVNJRw==");
         // Code Assist tells cached and thought tokens apart in neither count nor price.
         EXPECT_EQ(message.usage.input, 100);
         EXPECT_EQ(message.usage.output, 20);
         EXPECT_EQ(message.usage.cacheRead, 0);
         // The total is not the sum of the two counts, which would be 120. The price comes from
         // those counts alone: 100 * 1.0 + 20 * 2.0 = 140, divided by a million.
         EXPECT_EQ(message.usage.totalTokens, 200);
         EXPECT_DOUBLE_EQ(message.usage.cost.total, (100 * 1.0 + 20 * 2.0) / 1e6);
       }},
      {"cca_spii.sse",
       true,
       {"start", "textDelta", "done"},
       StopReason::stop,
       [](const AssistantMessage&) {}},
      {"cca_malformed_function_call.sse",
       true,
       {"start", "textDelta", "error"},
       StopReason::error,
       [](const AssistantMessage& message) { EXPECT_EQ(textAt(message, 0)->text, "Calling"); }},
      {"cca_cut_without_finish_reason.sse",
       true,
       {"start", "textDelta", "error"},
       StopReason::error,
       [](const AssistantMessage& message) {
         EXPECT_EQ(textAt(message, 0)->text, "Half");
         EXPECT_EQ(message.errorMessage, "Google CCA stream ended without a finish reason");
       }},
      // An escaped half of a surrogate pair is read as U+FFFD, and the reply goes on.
      {"lone_surrogate.sse",
       false,
       {"start", "textDelta", "textDelta", "done"},
       StopReason::stop,
       [](const AssistantMessage& message) {
         // The three bytes EF BF BD are U+FFFD in UTF-8.
         EXPECT_EQ(textAt(message, 0)->text, "caf\xEF\xBF\xBD and on");
       }},
      {"cca_lone_surrogate.sse",
       true,
       {"start", "textDelta", "textDelta", "done"},
       StopReason::stop,
       [](const AssistantMessage& message) {
         EXPECT_EQ(textAt(message, 0)->text, "caf\xEF\xBF\xBD and on");
       }},
      // A failure while the reply streams ends the stream with its error, after what arrived.
      {"cca_bad_data.sse",
       true,
       {"start", "textDelta"},
       StopReason::stop,
       [](const AssistantMessage& message) { EXPECT_EQ(textAt(message, 0)->text, "Kept"); },
       "Google CCA SSE decode failed"},
  };
  // A row gets a server of its own, so a reply left over from one row cannot answer the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixture);
    serve({CannedReply{.body = readFixture(c.fixture)}});
    const auto collected = c.isCodeAssist ? runCca() : runGemini();
    EXPECT_EQ(collected.kinds(), c.kinds);
    // Fatal, because back() on an empty list is undefined.
    ASSERT_FALSE(collected.events.empty());
    const auto& final = collected.events.back().partial();
    if (c.streamError.empty()) {
      // The streamed text is evaluated only when the check fails, which is when there is an error
      // to dereference.
      EXPECT_FALSE(collected.error.has_value()) << collected.error->what();
      EXPECT_EQ(final.stopReason, c.reason);
    } else {
      ASSERT_TRUE(collected.error.has_value());
      EXPECT_THAT(collected.error->what(), ::testing::HasSubstr(c.streamError));
    }
    c.check(final);
    // The message id is settled by the first event and must not change while the reply grows, so
    // that events can be matched to one message.
    for (const auto& event : collected.events) {
      EXPECT_EQ(event.partial().messageId, final.messageId);
    }
  }
}

// The same reply is read once with Code Assist's wrapper around the chunks and once without it.
// Blocks 0 and 1 are compared whole, while block 2, the tool call, is left to the size and kind
// checks, since its id has a hex part of its own.
TEST_F(GeminiProviderTest, WrappedAndBareCodeAssistChunksGiveTheSameReply) {
  serve({CannedReply{.body = readFixture("cca_wrapped.sse")}});
  const auto wrapped = runCca();
  serve({CannedReply{.body = readFixture("cca_bare.sse")}});
  const auto bare = runCca();
  ASSERT_EQ(wrapped.kinds(), bare.kinds());
  const auto& left = wrapped.events.back().partial();
  const auto& right = bare.events.back().partial();
  EXPECT_EQ(left.usage, right.usage);
  ASSERT_EQ(left.content.size(), right.content.size());
  EXPECT_EQ(left.content[0], right.content[0]);
  EXPECT_EQ(left.content[1], right.content[1]);
}

// A call whose arguments nest 100,000 deep (200 KB) used to overflow the stack in their
// conversion; the chunk is refused before any tree is built from it.
TEST_F(GeminiProviderTest, ToolArgumentsNestedTooDeeplyEndTheStreamWithAnError) {
  const auto deep = std::string(100'000, '[') + std::string(100'000, ']');
  // The tail closes args, the call, its part, the parts, the content, the candidate, the list and
  // the root, so the JSON is well formed and its depth is the only ground for refusing it. The
  // blank line ends the SSE event.
  serve({CannedReply{.body = R"(data: {"candidates": [{"content": {"role": "model", "parts": )"
                             R"([{"functionCall": {"name": "read", "args": {"path": )" +
                             deep + "}}}]}}]}\n\n"}});
  const auto collected = runGemini();
  ASSERT_TRUE(collected.error.has_value());
  EXPECT_THAT(collected.error->what(),
              ::testing::HasSubstr("Gemini SSE decode failed: dataCorrupted: The given data nests "
                                   "deeper than 512 levels."));
}

// The one canned reply answers all three requests, so nothing in the data tells the replies apart.
// Its 3 calls read 3 times must give 9 ids; if the hex part depended on the content alone, the set
// would hold 3.
TEST_F(GeminiProviderTest, ToolCallIdsDifferBetweenReplies) {
  serve({CannedReply{.body = readFixture("parallel_calls.sse")}});
  std::set<std::string> ids;
  for (int reply = 0; reply < 3; ++reply) {
    const auto collected = runGemini();
    for (const auto& block : collected.events.back().partial().content) {
      if (const auto* call = block.getIf<AgentToolCallBlock>()) ids.insert(call->id);
    }
  }
  EXPECT_EQ(ids.size(), 9U);
}

TEST_F(GeminiProviderTest, ErrorStatusesEndTheStreamWithTheirError) {
  // The 4096 one-byte characters put the two-byte \xC3\xA9 at bytes 4097 and 4098, so a cut after
  // 4097 bytes keeps just its first half. The message is then shortened to 500 characters, and no
  // broken byte may show in it.
  const std::string longBody = std::string(4096, 'x') + "\xC3\xA9 and more";
  struct Case {
    std::string name;
    CannedReply reply;
    AgentError expected;
  };
  // The status alone does not decide the error: one 400 stays a server error with its body, the
  // other becomes a context overflow with two numbers found in its body. Both 429 rows send the
  // same body, which asks for 37 seconds, so the 3 can only come from the header.
  const Case cases[] = {
      {"JSON error body under an event-stream type",
       {400, readFixture("error_body.json")},
       AgentError::network(NetworkFailure::serverError(400, readFixture("error_body.json")))},
      {"429 with RetryInfo",
       {429, readFixture("rate_limited_body.json"), "application/json"},
       AgentError::rateLimited(37.0)},
      {"429 with Retry-After wins",
       {429, readFixture("rate_limited_body.json"), "application/json", {{"Retry-After", "3"}}},
       AgentError::rateLimited(3.0)},
      {"401", {401, "bad key"}, AgentError::auth(AuthFailure::rejected("bad key"))},
      {"token limit",
       {400, readFixture("token_limit_body.json"), "application/json"},
       AgentError::contextOverflow(1200000, 1048576)},
      // The cut at 4097 bytes splits a character: the whole ones before it survive.
      {"split character",
       {500, longBody},
       AgentError::network(NetworkFailure::serverError(500, std::string(500, 'x')))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    serve({c.reply});
    const auto collected = runGemini();
    // A refused request yields no "start" event, so a caller sees either the beginning of a reply
    // or an error status, not both.
    EXPECT_TRUE(collected.events.empty());
    ASSERT_TRUE(collected.error.has_value());
    EXPECT_EQ(*collected.error, c.expected) << collected.error->what();
  }
}

// A refusal reported inside the stream shows the vendor's message as one bounded line, as the
// same status before the reply does.
TEST_F(GeminiProviderTest, InStreamAuthFailuresShowABoundedMessage) {
  // In a raw string \n is a backslash and an n, which JSON decoding turns into a line break; a
  // real line break would not be valid inside a JSON string.
  const std::string message = R"(no\n)" + std::string(300, 'x');
  // The line break becomes a space, and the text is cut at 200 characters: 3 for "no " and 197 of
  // the 300 x, followed by an ellipsis.
  const std::string shown = "no " + std::string(197, 'x') + "\u2026";
  const struct {
    int code;
    // The code picks the kind of failure, 401 a rejected key and 402 a used-up quota, while the
    // message is shortened alike for both.
    AgentError expected;
  } cases[] = {
      {401, AgentError::auth(AuthFailure::rejected(shown))},
      {402, AgentError::auth(AuthFailure::quota(shown))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    serve({CannedReply{.body = R"(data: {"error": {"code": )" + std::to_string(c.code) +
                               R"(, "message": ")" + message + "\"}}\n\n"}});
    const auto collected = runGemini();
    ASSERT_TRUE(collected.error.has_value());
    EXPECT_EQ(*collected.error, c.expected) << collected.error->what();
  }
}

// Code Assist ends a failure with its typed error, as the Gemini API does: a rate limit's wait
// reaches the retry, a rejected token the sign-in.
TEST_F(GeminiProviderTest, CodeAssistEndsFailuresWithTheirError) {
  struct Case {
    std::string name;
    CannedReply reply;
    AgentError expected;
  };
  const Case cases[] = {
      {"401", {401, "token expired"}, AgentError::auth(AuthFailure::rejected("token expired"))},
      {"429 with RetryInfo",
       {429, readFixture("rate_limited_body.json"), "application/json"},
       AgentError::rateLimited(37.0)},
      {"429 with Retry-After",
       {429, "{}", "application/json", {{"Retry-After", "3"}}},
       AgentError::rateLimited(3.0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    serve({c.reply});
    const auto collected = runCca();
    EXPECT_TRUE(collected.events.empty());
    ASSERT_TRUE(collected.error.has_value());
    EXPECT_EQ(*collected.error, c.expected) << collected.error->what();
    // One request per failure: the provider hands the error on and does not try again by itself.
    EXPECT_EQ(server_->received().size(), 1U);
  }

  // A resolver that fails: nothing is sent.
  auto failing = std::make_shared<GoogleCcaProvider>(auth_, http_, [](AuthStorageProtocol&) {
    throw AgentError::auth(AuthFailure::missing());
    // Never reached, but it gives the lambda its return type. With the throw alone the type would
    // be deduced as void, which does not fit a resolver.
    return GoogleCodeAssistSession{};
  });
  const auto noLogin = run(*failing, testModel(server_->baseUrl(""), "google-cca"));
  EXPECT_TRUE(noLogin.events.empty());
  ASSERT_TRUE(noLogin.error.has_value());
  EXPECT_EQ(*noLogin.error, AgentError::auth(AuthFailure::missing()));
  // The server is still that of the last row, which had received one request, so an unchanged
  // count means the failed login sent nothing.
  EXPECT_EQ(server_->received().size(), 1U);
}

TEST_F(GeminiProviderTest, SendsTheRequestTheServicesExpect) {
  serve({CannedReply{.body = readFixture("text.sse")}});
  Model model = testModel(server_->baseUrl(), "google-generative-ai");
  // The vendor prefix is dropped and the rest escaped: the space becomes %20, the slashes %2F, the
  // question mark %3F and the hash %23. Unescaped, the id could climb to another path or start a
  // query of its own.
  model.id = "google/gemini x/../?#";
  // The first header tries to replace the provider's key and must lose. The second shares its
  // name, in another case, with one of the provider's headers and must win.
  model.headers =
      std::map<std::string, std::string>{{"X-Goog-Api-Key", "stolen"}, {"X-Extra", "model"}};
  // The provider is given the default address, yet the request arrives at the local server: the
  // model's base URL takes precedence.
  auto provider = std::make_shared<GeminiProvider>(
      auth_, http_, std::string(GeminiProvider::kDefaultBaseUrl), "google",
      std::map<std::string, std::string>{{"x-extra", "provider"}, {"x-other", "kept"}});
  ASSERT_FALSE(run(*provider, model).error.has_value());

  Model ccaModel = testModel(server_->baseUrl(""), "google-cca");
  ccaModel.headers = std::map<std::string, std::string>{{"authorization", "Bearer other"}};
  ASSERT_FALSE(run(*cca_, ccaModel).error.has_value());
  // Sent twice so that the prompt ids can be compared and the resolver's calls counted.
  ASSERT_FALSE(run(*cca_, ccaModel).error.has_value());

  const auto received = server_->received();
  ASSERT_EQ(received.size(), 3U);
  // The id stays one path segment, whatever it holds.
  EXPECT_EQ(received[0].target,
            "/v1beta/models/gemini%20x%2F..%2F%3F%23:streamGenerateContent?alt=sse");
  EXPECT_EQ(received[0].header("x-goog-api-key"), "g-key");
  // The count matters beside the value: a second header of the same name would leave the choice
  // between the keys to the service.
  EXPECT_EQ(received[0].headerCount("x-goog-api-key"), 1U);
  EXPECT_EQ(received[0].header("x-extra"), "model");
  EXPECT_EQ(received[0].header("x-other"), "kept");
  EXPECT_EQ(received[0].header("accept"), "text/event-stream");
  EXPECT_EQ(received[0].header("content-type"), "application/json");

  EXPECT_EQ(received[1].target, "/v1internal:streamGenerateContent?alt=sse");
  // The resolved token replaces the authorization header that the model brought along.
  EXPECT_EQ(received[1].header("authorization"), "Bearer cca-token");
  // The session is resolved again for each request, not kept from the first, so a token renewed in
  // between would be picked up.
  EXPECT_EQ(resolverCalls_, 2);
  const auto first = platform::parseJson(received[1].body);
  const auto second = platform::parseJson(received[2].body);
  EXPECT_EQ(first.at("project"), "proj-1");
  EXPECT_EQ(first.at("model"), "gemini-test");
  EXPECT_EQ(first.at("request").at("contents"),
            Json::parse(R"([{"role":"user","parts":[{"text":"hi"}]}])"));
  const auto promptId = first.at("user_prompt_id").get<std::string>();
  // The id has the length and alphabet of a hyphenated UUID, and two equal prompts must still get
  // different ones.
  EXPECT_THAT(promptId, ::testing::MatchesRegex("[0-9a-f-]{36}"));
  EXPECT_NE(promptId, second.at("user_prompt_id").get<std::string>());
}

TEST_F(GeminiProviderTest, RefusesWithoutAKeyOrOverPlainHttp) {
  serve({CannedReply{.body = readFixture("text.sse")}});
  // A key of nothing but whitespace counts as missing.
  auto noKey = std::make_shared<GeminiProvider>(
      std::make_shared<FakeAuthStorage>(std::map<std::string, std::string>{{"google", " \n"}}),
      http_);
  // A missing key is thrown out of run() itself, so there is no Collected to look at. The refused
  // addresses below come back in Collected::error instead.
  try {
    (void)run(*noKey, testModel(server_->baseUrl(), "google-generative-ai"));
    ADD_FAILURE() << "a blank key was accepted";
  } catch (const AgentError& error) {
    EXPECT_EQ(error, AgentError::auth(AuthFailure::missing()));
  }

  const auto remote = run(*gemini_, testModel("http://example.com/v1beta", "google-generative-ai"));
  ASSERT_TRUE(remote.error.has_value());
  EXPECT_EQ(remote.error->kind(), AgentError::Kind::providerInvalid);
  EXPECT_THAT(remote.error->what(), ::testing::HasSubstr("must use https"));

  const auto ccaRemote = run(*cca_, testModel("http://example.com", "google-cca"));
  EXPECT_TRUE(ccaRemote.events.empty());
  ASSERT_TRUE(ccaRemote.error.has_value());
  EXPECT_EQ(ccaRemote.error->kind(), AgentError::Kind::providerInvalid);
  EXPECT_THAT(ccaRemote.error->what(), ::testing::HasSubstr("must use https"));
  // Of the three runs only the one with the blank key is aimed at this server, so this shows that
  // it stopped before sending.
  EXPECT_TRUE(server_->received().empty());
}

TEST_F(GeminiProviderTest, CancelledBeforeSendingGivesOneAbortedEvent) {
  serve({CannedReply{.body = readFixture("text.sse")}});
  for (const bool isCodeAssist : {false, true}) {
    SCOPED_TRACE(isCodeAssist);
    StreamOptions options;
    options.signal = std::make_shared<platform::CancellationSignal>();
    options.signal->cancel();
    const auto collected =
        isCodeAssist
            ? run(*cca_, testModel(server_->baseUrl(""), "google-cca"), options)
            : run(*gemini_, testModel(server_->baseUrl(), "google-generative-ai"), options);
    EXPECT_FALSE(collected.error.has_value());
    // A cancelled request is no error: it gives a lone "done" event, without a "start" before it,
    // and the stop reason tells it apart from a finished reply.
    EXPECT_EQ(collected.kinds(), (std::vector<std::string>{"done"}));
    EXPECT_EQ(collected.events.back().partial().stopReason, StopReason::aborted);
  }
  EXPECT_TRUE(server_->received().empty());
}

}  // namespace
}  // namespace brivel::agent::gemini_test
