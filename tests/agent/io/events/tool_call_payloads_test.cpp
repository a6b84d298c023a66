/*
 * Checks how the three stages of a tool call, its start, its argument fragments and its
 * completion, are written to and read from JSON. Small builders make the payloads with fixed turn
 * and LLM call ids, and the tests compare them with a shared fixture that has a "written" section
 * for encoding and a "stored" section for decoding. Inline documents cover optional names,
 * equality and the errors for malformed input.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "agent/io/events/event_payload_testing.hpp"
#include "agent/io/events/tool_call_completed.hpp"
#include "agent/io/events/tool_call_delta.hpp"
#include "agent/io/events/tool_call_started.hpp"
#include "agent/messages/json_value.hpp"
#include "platform/json_coding.hpp"

namespace brivel::agent {
namespace {

using platform::JsonDecodingError;
using Kind = JsonDecodingError::Kind;
using testing::decodingErrorOf;
using testing::readJson;
using testing::writeJson;

// The name stays optional here because a call may start without one; completedCall takes a plain
// string, as a completed call must have a name.
ToolCallStarted started(std::string callId, std::optional<std::string> name) {
  return {TurnID("T1"), ToolCallID(std::move(callId)), LLMCallID("m1"), std::move(name)};
}

ToolCallDelta delta(std::string fragment) {
  return {TurnID("T1"), ToolCallID("toolu_01"), LLMCallID("m1"), std::move(fragment)};
}

ToolCallCompleted completedCall(std::string callId, std::string name, JSONValue arguments) {
  return {TurnID("T1"), ToolCallID(std::move(callId)), LLMCallID("m1"), std::move(name),
          std::move(arguments)};
}

// Shared by the write, read and equality tests, so a change here must be matched in both sections
// of the fixture.
JSONValue readArguments() { return JSONValue::object({{"path", "README.md"}, {"limit", 20}}); }

TEST(ToolCallPayloads, WriteTheirStoredForms) {
  const auto fixture = testing::readEventFixture("tool_call_payloads.json");
  const auto& written = fixture.at("written");
  testing::expectWrittenForm(written, "toolCallStarted", started("toolu_01", "read"));
  // An absent name and an empty one are separate values with separate fixture entries, so neither
  // may be folded into the other.
  testing::expectWrittenForm(written, "toolCallStartedUnnamed", started("m1.tool.2", std::nullopt));
  testing::expectWrittenForm(written, "toolCallStartedEmptyName", started("toolu_01", ""));
  // The fragment breaks off inside a JSON string, which shows that a delta carries its text as it
  // is and does not need it to parse.
  testing::expectWrittenForm(written, "toolCallDelta", delta(R"({"path":"REA)"));
  testing::expectWrittenForm(written, "toolCallDeltaEmpty",
                             ToolCallDelta{TurnID(""), ToolCallID(""), LLMCallID(""), ""});
  testing::expectWrittenForm(written, "toolCallCompleted",
                             completedCall("toolu_01", "read", readArguments()));
  testing::expectWrittenForm(written, "toolCallCompletedNullArguments",
                             completedCall("toolu_02", "bash", JSONValue()));
  testing::expectWrittenForm(
      written, "toolCallCompletedListArguments",
      completedCall("toolu_03", "edit",
                    JSONValue::array({1, "a", JSONValue::object({{"b", false}})})));
}

TEST(ToolCallPayloads, ReadTheSortedKeysOfTheEventLog) {
  const auto fixture = testing::readEventFixture("tool_call_payloads.json");
  // The expected values equal those of the write test, so the stored and the written form of a
  // payload have to meet in one value.
  const auto& stored = fixture.at("stored");
  testing::expectReadsAs(stored, "toolCallStarted", started("toolu_01", "read"));
  testing::expectReadsAs(stored, "toolCallDelta", delta(R"({"path":"REA)"));
  testing::expectReadsAs(stored, "toolCallCompleted",
                         completedCall("toolu_01", "read", readArguments()));
}

TEST(ToolCallPayloads, NameIsOptionalOnlyWhenACallStarts) {
  const auto nullName =
      readJson<ToolCallStarted>(R"({"turnId":"T1","callId":"c","llmCallId":"m1","name":null})");
  EXPECT_EQ(nullName, started("c", std::nullopt));
  // A null name is not written back as null: the key disappears, so the output differs from the
  // input although the value is unchanged.
  EXPECT_EQ(writeJson(nullName), R"({"turnId":"T1","callId":"c","llmCallId":"m1"})");
  EXPECT_NE(started("c", std::nullopt), started("c", ""));

  const auto error = decodingErrorOf<ToolCallCompleted>(
      R"({"turnId":"T1","callId":"c","llmCallId":"m1","arguments":{}})");
  EXPECT_EQ(error.kind(), Kind::keyNotFound);
  EXPECT_EQ(error.codingPath(), "name");
}

TEST(ToolCallPayloads, ArgumentsCompareAsJsonValues) {
  // Adjacent raw literals join into one document. The number 20 must decode to the same kind of
  // number that readArguments holds, since the integer 1 and the double 1.0 are unequal below.
  const auto reordered = readJson<ToolCallCompleted>(
      R"({"turnId":"T1","callId":"toolu_01","llmCallId":"m1","name":"read","arguments":)"
      R"({"path":"README.md","limit":20},"extra":true})");
  EXPECT_EQ(reordered, completedCall("toolu_01", "read", readArguments()));
  EXPECT_NE(completedCall("c", "read", JSONValue()),
            completedCall("c", "read", JSONValue::object({})));
  EXPECT_NE(completedCall("c", "read", JSONValue(int64_t{1})), completedCall("c", "read", JSONValue(1.0)));
  EXPECT_NE(completedCall("c", "read", JSONValue()), completedCall("c", "bash", JSONValue()));
  EXPECT_NE(delta(""), delta(" "));
  // One code point against "e" plus a combining accent: the bytes differ, but canonically
  // equivalent text counts as equal.
  EXPECT_EQ(delta("\u00e9"), delta("e\u0301"));
}

TEST(ToolCallPayloads, RefuseMalformedDocuments) {
  // Pointers to the instantiated helpers let a single table cover three payload types, with each
  // row choosing the type that decodes it.
  const auto start = &decodingErrorOf<ToolCallStarted>;
  const auto fragment = &decodingErrorOf<ToolCallDelta>;
  const auto done = &decodingErrorOf<ToolCallCompleted>;
  // An empty path means the document itself. The last two rows also hold null arguments, yet the
  // errors point to "name" and "llmCallId", so null arguments are not what gets reported.
  const testing::RefusedDocument documents[] = {
      {start, R"("toolu_01")", Kind::typeMismatch, ""},
      {start, R"({"turnId":"T1","llmCallId":"m1"})", Kind::keyNotFound, "callId"},
      {start, R"({"turnId":"T1","callId":3,"llmCallId":"m1"})", Kind::typeMismatch, "callId"},
      {start, R"({"turnId":"T1","callId":"c","llmCallId":"m1","name":false})", Kind::typeMismatch,
       "name"},
      {fragment, R"({"turnId":"T1","callId":"c","llmCallId":"m1"})", Kind::keyNotFound,
       "argumentsDelta"},
      {fragment, R"({"turnId":"T1","callId":"c","llmCallId":"m1","argumentsDelta":null})",
       Kind::valueNotFound, "argumentsDelta"},
      {fragment, R"({"turnId":"T1","callId":"c","llmCallId":"m1","argumentsDelta":{"a":1}})",
       Kind::typeMismatch, "argumentsDelta"},
      {done, R"({"turnId":"T1","callId":"c","llmCallId":"m1","name":"read"})", Kind::keyNotFound,
       "arguments"},
      {done, R"({"turnId":"T1","callId":"c","llmCallId":"m1","name":null,"arguments":null})",
       Kind::valueNotFound, "name"},
      {done, R"({"turnId":"T1","callId":"c","name":"read","arguments":null})", Kind::keyNotFound,
       "llmCallId"},
  };
  testing::expectRefused(documents);
}

}  // namespace
}  // namespace brivel::agent
