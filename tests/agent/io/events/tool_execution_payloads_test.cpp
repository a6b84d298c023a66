/*
 * Covers the payloads sent while a tool call runs and when it finishes, each pairing a call id
 * with an update or a result. Updates and results are written as an object whose one known key
 * names the case and holds its payload. Fixture comparisons fix the stored forms, and inline
 * tables then show which departures are tolerated on reading and which are refused, with the exact
 * path of the error. Equality and the accessors of a result are tested on values built in code.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "agent/io/agent_failure.hpp"
#include "agent/io/events/event_payload_testing.hpp"
#include "agent/io/events/tool_call_execution_completed.hpp"
#include "agent/io/events/tool_call_execution_updated.hpp"
#include "agent/io/events/tool_call_result.hpp"
#include "agent/io/events/tool_call_update.hpp"
#include "agent/messages/agent_content.hpp"
#include "platform/json_coding.hpp"

namespace brivel::agent {
namespace {

using platform::JsonDecodingError;
using Kind = JsonDecodingError::Kind;
using testing::decodingErrorOf;
using testing::kKeyCountDescription;
using testing::readJson;
using testing::writeJson;

// The call id is fixed, so tests that use this differ only in the update; a comparison of ids has
// to build the payload by hand.
ToolCallExecutionUpdated updated(ToolCallUpdate update) {
  return {ToolCallID("toolu_01"), std::move(update)};
}

ToolCallExecutionCompleted completedExecution(ToolCallResult result) {
  return {ToolCallID("toolu_01"), std::move(result)};
}

TEST(ToolExecutionPayloads, WriteTheirStoredForms) {
  const auto fixture = testing::readEventFixture("tool_execution_payloads.json");
  const auto& written = fixture.at("written");
  testing::expectWrittenForm(written, "textDelta", updated(ToolCallUpdate::textDelta("total 8\n")));
  testing::expectWrittenForm(written, "status",
                             updated(ToolCallUpdate::status("Reading src/main.cpp")));
  testing::expectWrittenForm(written, "progress", updated(ToolCallUpdate::progress(3, 10)));
  // Leaving out the total is a state of its own, distinct from a total of zero, and has its own
  // fixture entry.
  testing::expectWrittenForm(written, "progressWithoutTotal", updated(ToolCallUpdate::progress(0)));
  testing::expectWrittenForm(
      written, "success",
      completedExecution(ToolCallResult::success({AgentContent::text("done")})));
  // A success with no content is still a success and must not be written like a failure or an
  // absent result.
  testing::expectWrittenForm(written, "successWithoutContent",
                             completedExecution(ToolCallResult::success({})));
  testing::expectWrittenForm(written, "failure",
                             completedExecution(ToolCallResult::failure(
                                 AgentFailure::tool("bash", "Command exited with code 1"))));

  const auto& stored = fixture.at("stored");
  // Both stored entries are read into the same values that were written above, which ties the two
  // fixture sections together.
  testing::expectReadsAs(stored, "progress", updated(ToolCallUpdate::progress(3, 10)));
  testing::expectReadsAs(stored, "failure",
                         completedExecution(ToolCallResult::failure(
                             AgentFailure::tool("bash", "Command exited with code 1"))));
}

TEST(ToolExecutionPayloads, UpdatesReadLeniently) {
  // Tolerated input includes a null total, unknown members beside or inside the case, keys in
  // another order, and whole numbers written with a fraction part such as 2.0.
  const struct {
    const char* json;
    ToolCallUpdate expected;
    // Expected text after encoding again. It keeps known keys alone, in a fixed order and with
    // plain integers, so {"total":5.0,"completed":2.0} turns into {"completed":2,"total":5}.
    const char* rewritten;
  } cases[] = {
      {R"({"progress":{"completed":0,"total":null}})", ToolCallUpdate::progress(0),
       R"({"progress":{"completed":0}})"},
      {R"({"progress":{"total":5.0,"completed":2.0}})", ToolCallUpdate::progress(2, 5),
       R"({"progress":{"completed":2,"total":5}})"},
      // Counts are stored as given, even when they cannot describe real progress.
      {R"({"progress":{"completed":-3,"total":1}})", ToolCallUpdate::progress(-3, 1),
       R"({"progress":{"completed":-3,"total":1}})"},
      {R"({"textDelta":{"_0":"a"},"extra":1})", ToolCallUpdate::textDelta("a"),
       R"({"textDelta":{"_0":"a"}})"},
      {R"({"status":{"_0":"","note":"x"}})", ToolCallUpdate::status(""), R"({"status":{"_0":""}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    const auto update = readJson<ToolCallUpdate>(c.json);
    EXPECT_EQ(update, c.expected);
    // Comparing the text as well as the value catches differences that equality cannot see, such
    // as a key order or a null that should have been left out.
    EXPECT_EQ(writeJson(update), c.rewritten);
  }
  // An empty list is accepted, but the content key itself is required: {"success":{}} is refused
  // in the table further down.
  EXPECT_EQ(readJson<ToolCallResult>(R"({"success":{"content":[]}})"), ToolCallResult::success({}));
}

TEST(ToolExecutionPayloads, EqualityIsByCaseAndPayload) {
  // The payload text is the same in both, so the case alone has to make them unequal.
  EXPECT_NE(ToolCallUpdate::textDelta("a"), ToolCallUpdate::status("a"));
  EXPECT_NE(ToolCallUpdate::progress(0), ToolCallUpdate::progress(0, 0));
  EXPECT_NE(ToolCallUpdate::progress(1, 2), ToolCallUpdate::progress(1, 3));
  EXPECT_EQ(ToolCallUpdate::progress(1, 2), ToolCallUpdate::progress(1, 2));
  EXPECT_EQ(ToolCallUpdate::status("\u00e9"), ToolCallUpdate::status("e\u0301"));

  const auto a = AgentContent::text("a");
  // Content compares as a list: a repeated item matters here, and the order of items in the next
  // check.
  EXPECT_NE(ToolCallResult::success({a}), ToolCallResult::success({a, a}));
  EXPECT_NE(ToolCallResult::success({a, AgentContent::text("b")}),
            ToolCallResult::success({AgentContent::text("b"), a}));
  EXPECT_NE(ToolCallResult::success({}), ToolCallResult::failure(AgentFailure::cancelled()));
  EXPECT_NE(ToolCallResult::failure(AgentFailure::tool("bash", "m")),
            ToolCallResult::failure(AgentFailure::tool("read", "m")));
  // Equal updates under different call ids, toolu_01 from the helper and toolu_02 here, must still
  // give unequal payloads.
  EXPECT_NE(updated(ToolCallUpdate::progress(1)),
            (ToolCallExecutionUpdated{ToolCallID("toolu_02"), ToolCallUpdate::progress(1)}));
}

TEST(ToolExecutionPayloads, FailureOutcomeRoundTripsWithItsCase) {
  const auto failed = completedExecution(
      ToolCallResult::failure(AgentFailure::provider("overloaded", std::int64_t{529})));
  const auto read = readJson<ToolCallExecutionCompleted>(writeJson(failed));
  EXPECT_EQ(read, failed);
  // ASSERT is needed because the next line dereferences the pointer. The accessors return null for
  // the case a result does not hold, as contentIf does for this failure.
  ASSERT_NE(read.result.failureIf(), nullptr);
  EXPECT_EQ(read.result.failureIf()->kind(), AgentFailure::Kind::provider);
  EXPECT_EQ(read.result.contentIf(), nullptr);
}

// Counts must be whole numbers that fit a signed 64-bit integer. 1.5 and the string "1" give
// typeMismatch, while 9223372036854775808, one above the largest such integer, gives
// dataCorrupted.
TEST(ToolExecutionPayloads, RefuseMalformedDocuments) {
  // Choosing the decoder by function pointer lets updates and results share one table; both
  // instantiations must keep the same signature.
  const auto update = &decodingErrorOf<ToolCallExecutionUpdated>;
  const auto outcome = &decodingErrorOf<ToolCallExecutionCompleted>;
  // The key count takes in known case names only. No key, two known keys and the misspelt
  // "TextDelta" therefore end in the same description, whereas an unknown key beside a known one
  // is ignored, as the lenient table shows. Rows without a fifth entry state no wording. Paths run
  // through the case name to the payload member, for example "update.status._0", and list items
  // add their index, as in "result.success.content[0]".
  const testing::RefusedDocument documents[] = {
      {update, R"({"update":{"status":{"_0":"x"}}})", Kind::keyNotFound, "callId"},
      {update, R"({"callId":"c"})", Kind::keyNotFound, "update"},
      {update, R"({"callId":"c","update":null})", Kind::valueNotFound, "update"},
      {update, R"({"callId":"c","update":[]})", Kind::typeMismatch, "update"},
      {update, R"({"callId":"c","update":{}})", Kind::typeMismatch, "update", kKeyCountDescription},
      {update, R"({"callId":"c","update":{"textDelta":{"_0":"a"},"status":{"_0":"b"}}})",
       Kind::typeMismatch, "update", kKeyCountDescription},
      {update, R"({"callId":"c","update":{"TextDelta":{"_0":"a"}}})", Kind::typeMismatch, "update",
       kKeyCountDescription},
      {update, R"({"callId":"c","update":{"status":"running"}})", Kind::typeMismatch,
       "update.status"},
      {update, R"({"callId":"c","update":{"status":null}})", Kind::valueNotFound, "update.status"},
      {update, R"({"callId":"c","update":{"status":{}}})", Kind::keyNotFound, "update.status._0"},
      {update, R"({"callId":"c","update":{"textDelta":{"_0":3}}})", Kind::typeMismatch,
       "update.textDelta._0"},
      {update, R"({"callId":"c","update":{"progress":{"total":5}}})", Kind::keyNotFound,
       "update.progress.completed"},
      {update, R"({"callId":"c","update":{"progress":{"completed":1.5}}})", Kind::typeMismatch,
       "update.progress.completed"},
      {update, R"({"callId":"c","update":{"progress":{"completed":1,"total":2.5}}})",
       Kind::typeMismatch, "update.progress.total"},
      {update, R"({"callId":"c","update":{"progress":{"completed":9223372036854775808}}})",
       Kind::dataCorrupted, "update.progress.completed"},
      {update, R"({"callId":"c","update":{"progress":{"completed":"1"}}})", Kind::typeMismatch,
       "update.progress.completed"},
      {outcome, R"({"callId":"c"})", Kind::keyNotFound, "result"},
      {outcome, R"({"callId":"c","result":{}})", Kind::typeMismatch, "result",
       kKeyCountDescription},
      {outcome,
       R"({"callId":"c","result":{"success":{"content":[]},"failure":{"_0":{"cancelled":{}}}}})",
       Kind::typeMismatch, "result", kKeyCountDescription},
      {outcome, R"({"callId":"c","result":{"success":{}}})", Kind::keyNotFound,
       "result.success.content"},
      {outcome, R"({"callId":"c","result":{"success":{"content":{}}}})", Kind::typeMismatch,
       "result.success.content"},
      {outcome, R"({"callId":"c","result":{"success":{"content":[{"bogus":{}}]}}})",
       Kind::typeMismatch, "result.success.content[0]", kKeyCountDescription},
      {outcome, R"({"callId":"c","result":{"failure":{}}})", Kind::keyNotFound,
       "result.failure._0"},
      {outcome, R"({"callId":"c","result":{"failure":{"_0":{}}}})", Kind::typeMismatch,
       "result.failure._0", kKeyCountDescription},
  };
  testing::expectRefused(documents);
}

}  // namespace
}  // namespace brivel::agent
