/*
 * Checks how one SSE data string becomes a typed event. A helper reduces the decoded variant to a
 * number, so a table can pair each payload with the alternative it must give. Payloads that must
 * throw go through a separate loop that checks the error's kind and message, and the second test
 * looks inside a completed event at its counts and cost.
 */
#include "agent/provider/responses/raw_responses_sse.hpp"

#include <gtest/gtest.h>

#include <string>

#include "agent/errors/agent_error.hpp"

namespace brivel::agent {
namespace {

using Raw = RawResponsesSSE;

// Returns SIZE_MAX when the decoder yields no event and 9 when none of the alternatives 0 to 8
// matches. Exceptions from the decoder pass through to the caller.
std::size_t caseOf(const std::string& data) {
  const auto decoded = decodeRawResponsesSSE(data);
  if (!decoded) return SIZE_MAX;
  if (decoded->getIf<Raw::ResponseCreated>()) return 0;
  if (decoded->getIf<Raw::TextDelta>()) return 1;
  if (decoded->getIf<Raw::ReasoningDelta>()) return 2;
  if (decoded->getIf<Raw::FunctionCallItemAdded>()) return 3;
  if (decoded->getIf<Raw::FunctionCallArgsDelta>()) return 4;
  if (decoded->getIf<Raw::FunctionCallArgsDone>()) return 5;
  if (decoded->getIf<Raw::OutputItemDone>()) return 6;
  if (decoded->getIf<Raw::ResponseCompleted>()) return 7;
  if (decoded->getIf<Raw::Error>()) return 8;
  return 9;
}

// Strict where a field is required, lenient in envelopes: a malformed envelope is ignored.
TEST(RawResponsesSSE, DecodesByTypeAndRefusesMalformedData) {
  constexpr std::size_t kDone = SIZE_MAX;
  constexpr std::size_t kIgnored = 9;
  // An empty "response" object is enough for a created event, but an id of the wrong type turns
  // the event into an ignored one. The count 4294967296 is 2^32, one past the unsigned 32-bit
  // range, and must not wrap to 0.
  const struct {
    std::string data;
    std::size_t expected;
  } decoded[] = {
      {"[DONE]", kDone},
      {R"({"type":"response.output_text.delta","delta":""})", 1},
      {R"({"type":"response.reasoning_summary_text.delta","delta":"x"})", 2},
      {R"({"type":"response.reasoning_text.delta","delta":"x"})", 2},
      {R"({"type":"response.created"})", kIgnored},
      {R"({"type":"response.created","response":{}})", 0},
      {R"({"type":"response.created","response":{"id":7}})", kIgnored},
      {R"({"type":"response.output_item.added","item":{"type":"message","id":"m"}})", 3},
      {R"({"type":"response.output_item.done","item":{}})", 6},
      {R"({"type":"response.function_call_arguments.delta","delta":"{","item_id":null})", 4},
      {R"({"type":"response.completed","response":{"status":"completed"}})", 7},
      {R"({"type":"response.completed","response":{"usage":{"input_tokens":4294967296}}})",
       kIgnored},
      {R"({"type":"response.completed","response":{"usage":{"output_tokens_details":3}}})",
       kIgnored},
      {R"({"type":"error","error":{"message":"x"}})", 8},
      {R"({"type":"response.audio.delta","delta":5})", kIgnored},
  };
  for (const auto& c : decoded) {
    SCOPED_TRACE(c.data);
    EXPECT_EQ(caseOf(c.data), c.expected);
  }
  // Unlike the envelopes above, these must throw. A null item_id is accepted in the table, while
  // the number 5 is refused here.
  for (const auto* malformed :
       {"", "not json", "[1]", R"({"type":null})", R"({"type":3})", R"({"delta":"x"})",
        R"({"type":"response.output_text.delta"})",
        R"({"type":"response.output_text.delta","delta":null})",
        R"({"type":"response.function_call_arguments.delta","delta":"x","item_id":5})",
        R"({"type":"response.function_call_arguments.done","item_id":"i"})"}) {
    SCOPED_TRACE(malformed);
    try {
      (void)decodeRawResponsesSSE(malformed);
      // Records the failure without leaving the loop, so the remaining payloads still run.
      ADD_FAILURE() << "decoded";
    } catch (const AgentError& error) {
      EXPECT_EQ(error.kind(), AgentError::Kind::streamProtocol);
      EXPECT_NE(std::string(error.what()).find("Responses SSE decode failed: "), std::string::npos);
    }
  }
}

TEST(RawResponsesSSE, ReadsUsageCountsStrictly) {
  const auto completed = [](const std::string& usage) {
    return decodeRawResponsesSSE(R"({"type":"response.completed","response":{"usage":)" + usage +
                                 "}}");
  };
  // Covers the largest 32-bit count, a null that reads as 0, and a camelCase key that must not
  // override the snake_case one.
  const auto full =
      completed(R"({"input_tokens":4294967295,"output_tokens":null,"total_tokens":9,"cost":0.5,)"
                R"("input_tokens_details":{},"inputTokens":3})");
  const auto* event = full->getIf<Raw::ResponseCompleted>();
  // Must stop the test on null, because the lines below dereference the pointer.
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(event->usage->inputTokens, 4294967295U);
  EXPECT_EQ(event->usage->outputTokens, 0U);
  EXPECT_EQ(event->usage->totalTokens, 9U);
  EXPECT_EQ(event->cost, 0.5);
  // An empty details object gives a present value holding 0, whereas a missing key leaves the
  // optional empty.
  EXPECT_EQ(event->usage->inputTokensDetails, RawInputUsageDetails{0});
  EXPECT_FALSE(event->usage->outputTokensDetails);
  for (const auto* bad : {R"({"input_tokens":-1})", R"({"input_tokens":1.5})", R"({"cost":"0.1"})",
                          R"({"input_tokens":"3"})"}) {
    SCOPED_TRACE(bad);
    // One bad number makes the whole event ignored: it neither throws nor leaves a partly filled
    // usage.
    EXPECT_NE(completed(bad)->getIf<Raw::Ignored>(), nullptr);
  }
}

}  // namespace
}  // namespace brivel::agent
