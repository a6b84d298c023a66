/*
 * Fixes the stored JSON, equality and decoding errors of the payloads for starting, streaming,
 * completing and failing a compaction. Two small builders supply ranges and failures, and the
 * shared testing helpers do the reading, writing and comparing. Fixture documents cover the
 * written forms, while literal texts cover null handling and refusals. The tests keep no common
 * state, but changing a builder's fixed identifier affects both the fixture comparison and the
 * literal texts.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "agent/io/agent_failure.hpp"
#include "agent/io/events/compact_completed.hpp"
#include "agent/io/events/compact_delta.hpp"
#include "agent/io/events/compact_failed.hpp"
#include "agent/io/events/compact_reason.hpp"
#include "agent/io/events/compact_started.hpp"
#include "agent/io/events/event_payload_testing.hpp"
#include "agent/io/events/event_range.hpp"
#include "platform/json_coding.hpp"

namespace brivel::agent {
namespace {

using platform::JsonDecodingError;
using Kind = JsonDecodingError::Kind;
using testing::decodingErrorOf;
using testing::kKeyCountDescription;
using testing::readJson;
using testing::writeJson;

// Taking the strings by value lets them be moved into the identifiers. No ordering is applied, so
// range("b", "a") is a valid value distinct from range("a", "b").
EventRange range(std::string from, std::string to) {
  return {AgentEventID(std::move(from)), AgentEventID(std::move(to))};
}

// The identifier is fixed, so two results can differ only in range or error. It also appears in
// the expected texts of the null-range test, which have to change along with it.
CompactFailed failed(std::optional<EventRange> eventRange, AgentFailure error) {
  return {CompactID("compact:e7"), std::move(eventRange), std::move(error)};
}

TEST(CompactionPayloads, WriteTheirStoredForms) {
  // The fixture has a "written" section for the encoder's output and a "stored" section used for
  // reading. The failure with a range is checked against both, under the same member name.
  const auto fixture = testing::readEventFixture("compaction_payloads.json");
  const auto& written = fixture.at("written");
  const CompactID id("compact:e7");
  const LLMCallID llmCallId("compact:e7:llm");
  testing::expectWrittenForm(
      written, "compactStarted",
      CompactStarted{id, llmCallId, range("e1", "e6"), CompactReason::manual});
  // A range may start and end at the same event.
  testing::expectWrittenForm(
      written, "compactStartedAutomatic",
      CompactStarted{id, llmCallId, range("e1", "e1"), CompactReason::automatic});
  testing::expectWrittenForm(written, "compactDelta", CompactDelta{id, "## Goal"});
  testing::expectWrittenForm(
      written, "compactCompleted",
      CompactCompleted{id, llmCallId, range("e1", "e6"), "## Goal\nShip the parser."});
  // Empty strings are ordinary values: identifiers, range ends and summary are all still written
  // out.
  testing::expectWrittenForm(written, "compactCompletedEmpty",
                             CompactCompleted{CompactID(""), LLMCallID(""), range("", ""), ""});
  testing::expectWrittenForm(written, "compactFailed",
                             failed(std::nullopt, AgentFailure::cancelled()));
  const auto withRange = failed(range("e1", "e6"), AgentFailure::provider("overloaded", 529));
  testing::expectWrittenForm(written, "compactFailedWithRange", withRange);
  testing::expectReadsAs(fixture.at("stored"), "compactFailedWithRange", withRange);
}

TEST(CompactionPayloads, NullRangeReadsAsAbsentAndIsLeftOut) {
  // The second text adds a null range, an unknown member and a different member order. Both must
  // decode to the same value and be written as the same short text, with id first and no range
  // key.
  for (const char* json : {R"({"id":"compact:e7","error":{"cancelled":{}}})",
                           R"({"error":{"cancelled":{}},"range":null,"id":"compact:e7","x":1})"}) {
    SCOPED_TRACE(json);
    const auto read = readJson<CompactFailed>(json);
    EXPECT_EQ(read, failed(std::nullopt, AgentFailure::cancelled()));
    EXPECT_EQ(writeJson(read), R"({"id":"compact:e7","error":{"cancelled":{}}})");
  }
}

TEST(CompactionPayloads, EqualityComparesEveryField) {
  const auto cancelled = AgentFailure::cancelled();
  EXPECT_EQ(failed(std::nullopt, cancelled), failed(std::nullopt, cancelled));
  EXPECT_NE(failed(std::nullopt, cancelled), failed(range("a", "b"), cancelled));
  EXPECT_NE(failed(std::nullopt, cancelled),
            failed(std::nullopt, AgentFailure::internalError("x")));
  // Ends are compared by position, so swapping them gives a different range.
  EXPECT_NE(range("a", "b"), range("b", "a"));
  EXPECT_EQ(range("a", "a"), range("a", "a"));

  const CompactStarted started{CompactID("k"), LLMCallID("l"), range("a", "b"),
                               CompactReason::manual};
  // Copying and then changing a single field proves that the reason takes part in equality, since
  // everything else is identical.
  auto automatic = started;
  automatic.reason = CompactReason::automatic;
  EXPECT_NE(started, automatic);
  EXPECT_NE((CompactDelta{CompactID("k"), "a"}), (CompactDelta{CompactID("k"), "b"}));
  // The summaries spell the same accented letter as one code point and as e plus a combining
  // accent. They must count as equal even though their bytes differ.
  EXPECT_EQ((CompactCompleted{CompactID("k"), LLMCallID("l"), range("a", "b"), "\u00e9"}),
            (CompactCompleted{CompactID("k"), LLMCallID("l"), range("a", "b"), "e\u0301"}));
}

TEST(CompactionPayloads, ReasonTextsMatchExactly) {
  EXPECT_EQ(toString(CompactReason::automatic), "automatic");
  EXPECT_EQ(toString(CompactReason::manual), "manual");
  EXPECT_EQ(compactReasonFromString("manual"), CompactReason::manual);
  // Matching does not trim, fold case or accept a prefix, so " manual", "AUTOMATIC" and "auto" all
  // yield no value.
  for (const char* text : {"Manual", "AUTOMATIC", "", " manual", "auto"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(compactReasonFromString(text).has_value());
  }
  EXPECT_EQ(writeJson(CompactReason::automatic), R"("automatic")");
}

TEST(CompactionPayloads, RefuseMalformedDocuments) {
  // Each pointer names the decoding helper instantiated for one payload type. Since they fit the
  // same table field, a single array can hold refusals for all four types.
  const auto start = &decodingErrorOf<CompactStarted>;
  const auto delta = &decodingErrorOf<CompactDelta>;
  const auto done = &decodingErrorOf<CompactCompleted>;
  const auto failure = &decodingErrorOf<CompactFailed>;
  // For the reason, unknown or empty text is corrupted data, a number is a type mismatch and a
  // missing member is key not found. Faults inside a range extend the path, as in "range.to".
  // Although a failure may omit its range, an empty object does not count as omitted: it is read
  // as a range and fails on "range.from". The error value needs exactly one recognised key, so {}
  // and an object with both "cancelled" and "quota" give the same message.
  const testing::RefusedDocument documents[] = {
      {start, R"({"id":"k","llmCallId":"l","range":{"from":"a","to":"b"},"reason":"Manual"})",
       Kind::dataCorrupted, "reason"},
      {start, R"({"id":"k","llmCallId":"l","range":{"from":"a","to":"b"},"reason":""})",
       Kind::dataCorrupted, "reason"},
      {start, R"({"id":"k","llmCallId":"l","range":{"from":"a","to":"b"},"reason":1})",
       Kind::typeMismatch, "reason"},
      {start, R"({"id":"k","llmCallId":"l","range":{"from":"a","to":"b"}})", Kind::keyNotFound,
       "reason"},
      {start, R"({"id":"k","llmCallId":"l","range":{"from":"a"},"reason":"manual"})",
       Kind::keyNotFound, "range.to"},
      {start, R"({"id":"k","llmCallId":"l","range":"a..b","reason":"manual"})", Kind::typeMismatch,
       "range"},
      {start, R"({"id":"k","range":{"from":"a","to":"b"},"reason":"manual"})", Kind::keyNotFound,
       "llmCallId"},
      {delta, R"({"id":"k","delta":3})", Kind::typeMismatch, "delta"},
      {delta, R"({"delta":"x"})", Kind::keyNotFound, "id"},
      {done, R"({"id":"k","llmCallId":"l","range":{"from":"a","to":"b"},"summary":null})",
       Kind::valueNotFound, "summary"},
      {done, R"({"id":"k","llmCallId":"l","range":{"from":"a","to":1},"summary":"s"})",
       Kind::typeMismatch, "range.to"},
      {failure, R"({"id":"k","range":{},"error":{"cancelled":{}}})", Kind::keyNotFound,
       "range.from"},
      {failure, R"({"id":"k","range":"x","error":{"cancelled":{}}})", Kind::typeMismatch, "range"},
      {failure, R"({"id":"k"})", Kind::keyNotFound, "error"},
      {failure, R"({"id":"k","error":null})", Kind::valueNotFound, "error"},
      {failure, R"({"id":"k","error":{}})", Kind::typeMismatch, "error", kKeyCountDescription},
      {failure, R"({"id":"k","error":{"cancelled":{},"quota":{"message":"m"}}})",
       Kind::typeMismatch, "error", kKeyCountDescription},
      {failure, R"({"id":7,"error":{"cancelled":{}}})", Kind::typeMismatch, "id"},
  };
  testing::expectRefused(documents);
}

}  // namespace
}  // namespace brivel::agent
