/*
 * Pins the JSON envelope, durability and equality of AgentEvent across its cases. A table built by
 * eventRows supplies one sample per case; the tests compare it with a line-per-event fixture,
 * check its durability flags and compare its events pairwise. Further tests feed literal JSON to
 * the decoder to fix what it ignores and what it rejects. Adding or reordering a case means
 * changing the enum, the table and the fixture together, because they are matched by position, and
 * a durable case must also join the list of expected names.
 */
#include "agent/io/events/agent_event.hpp"

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "agent/io/events/lifecycle_event_samples.hpp"
#include "platform/json_coding.hpp"

namespace brivel::agent {
namespace {

using namespace event_samples;  // NOLINT(google-build-using-namespace)
using EventCase = AgentEvent::Case;
using Kind = platform::JsonDecodingError::Kind;

// Expected facts about one case, written by hand so that they are independent of the code under
// test. The jsonKey does triple duty: it is compared with toString, labels the failure trace and
// supplies the names for the durability set.
struct EventRow {
  EventCase eventCase;
  const char* jsonKey;
  bool isDurable;
  AgentEvent event;
};

// The compaction rows for started, completed and failed all use this range, so their fixture lines
// must carry the same two identifiers.
EventRange sampleRange() { return {AgentEventID("s1"), AgentEventID("s4")}; }

// One row per case in declaration order, matching agent_events.jsonl line by line.
std::vector<EventRow> eventRows() {
  // These identifiers are repeated across rows and must match the fixture text exactly. Block
  // identifiers are built from the call identifier plus a suffix, with reasoning as ".block.0" and
  // text as ".block.1", so changing kLlmCallId changes every row that refers to the call or its
  // blocks.
  const TurnID turn(kTurnId);
  const LLMCallID call(kLlmCallId);
  const ContentBlockID textBlock(std::string(kLlmCallId) + ".block.1");
  const ContentBlockID reasoningBlock(std::string(kLlmCallId) + ".block.0");
  const ToolCallID toolCall("call_1");
  const CompactID compact("compact:s5");
  const LLMCallID compactCall("compact:s5:llm");
  // Several payloads carry edge values on purpose-sensitive fields: toolsChanged repeats "bash",
  // sessionFailed has an empty first string, and the second diagnostic has no path. Tidying them
  // up would both break the match with the fixture and lose that coverage.
  return {
      {EventCase::turnStarted, "turnStarted", false, AgentEvent::turnStarted({turn})},
      {EventCase::turnEnded, "turnEnded", true,
       AgentEvent::turnEnded(
           {turn, TurnEndReason::failed(AgentFailure::provider("LLM call failed", {}))})},
      {EventCase::turnSettled, "turnSettled", false, AgentEvent::turnSettled()},
      {EventCase::branchChanged, "branchChanged", false,
       AgentEvent::branchChanged({AgentEventID("0b7e6c1a-2f3d-4c5b-9a8e-7d6c5b4a3f21"),
                                  AgentEventID("9d8c7b6a-5f4e-4d3c-8b2a-1f0e9d8c7b6a"),
                                  BranchChangeReason::retry})},
      {EventCase::prompted, "prompted", true,
       AgentEvent::prompted({turn, "5e2d1c0b-4a3f-4e2d-9c1b-0a9f8e7d6c5b",
                             {AgentContent::text("Summarise README.md")}})},
      {EventCase::mailbox, "mailbox", true,
       AgentEvent::mailbox({MailboxContent::Kind::job("job-7"),
                            {AgentContent::text("Background build finished")}})},
      {EventCase::llmCallStarted, "llmCallStarted", false,
       AgentEvent::llmCallStarted({call, LLMRunPurpose::userTurn, sampleModel()})},
      {EventCase::llmCallCompleted, "llmCallCompleted", true,
       AgentEvent::llmCallCompleted(
           {call, LLMRunPurpose::userTurn, sampleModel(), "resp_0123", sampleUsage()})},
      {EventCase::llmCallFailed, "llmCallFailed", true,
       AgentEvent::llmCallFailed({LLMCallID(std::string(kTurnId) + ".llm"),
                                  LLMRunPurpose::userTurn, sampleModel(),
                                  AgentFailure::network(NetworkFailure::timeout())})},
      {EventCase::contentDelta, "contentDelta", false,
       AgentEvent::contentDelta({turn, textBlock, call, ContentDeltaValue::text("The README ")})},
      {EventCase::contentCompleted, "contentCompleted", true,
       AgentEvent::contentCompleted(
           {turn, textBlock, call, AgentContent::text("The README explains the build.")})},
      {EventCase::reasoningDelta, "reasoningDelta", false,
       AgentEvent::reasoningDelta({turn, reasoningBlock, call, "Read the file"})},
      {EventCase::reasoningCompleted, "reasoningCompleted", true,
       AgentEvent::reasoningCompleted(
           {turn, reasoningBlock, call, "Read the file first.", "sig-1", false})},
      {EventCase::toolCallStarted, "toolCallStarted", false,
       AgentEvent::toolCallStarted({turn, toolCall, call, "read"})},
      {EventCase::toolCallDelta, "toolCallDelta", false,
       AgentEvent::toolCallDelta({turn, toolCall, call, "{\"path\":"})},
      {EventCase::toolCallCompleted, "toolCallCompleted", true,
       AgentEvent::toolCallCompleted(
           {turn, toolCall, call, "read", JSONValue::object({{"path", "README.md"}})})},
      {EventCase::toolCallExecutionUpdated, "toolCallExecutionUpdated", false,
       AgentEvent::toolCallExecutionUpdated({toolCall, ToolCallUpdate::progress(1, 3)})},
      {EventCase::toolCallExecutionCompleted, "toolCallExecutionCompleted", true,
       AgentEvent::toolCallExecutionCompleted(
           {toolCall, ToolCallResult::success({AgentContent::text("# Brivel")})})},
      {EventCase::compactStarted, "compactStarted", false,
       AgentEvent::compactStarted({compact, compactCall, sampleRange(), CompactReason::manual})},
      {EventCase::compactDelta, "compactDelta", false,
       AgentEvent::compactDelta({compact, "The user asked"})},
      {EventCase::compactCompleted, "compactCompleted", true,
       AgentEvent::compactCompleted(
           {compact, compactCall, sampleRange(), "The user asked for a README summary."})},
      {EventCase::compactFailed, "compactFailed", true,
       AgentEvent::compactFailed({compact, sampleRange(), AgentFailure::cancelled()})},
      {EventCase::modelChanged, "modelChanged", true,
       AgentEvent::modelChanged({otherModel(), sampleModel()})},
      {EventCase::reasoningChanged, "reasoningChanged", true,
       AgentEvent::reasoningChanged({ReasoningLevel::high})},
      {EventCase::toolsChanged, "toolsChanged", true,
       AgentEvent::toolsChanged({{"bash", "read", "bash"}})},
      {EventCase::resourceDiagnosticsUpdated, "resourceDiagnosticsUpdated", false,
       AgentEvent::resourceDiagnosticsUpdated(
           {{{ResourceDiagnosticSeverity::warning, "skills",
              "/home/ada/.brivel/skills/lint/SKILL.md", "description is missing"},
             {ResourceDiagnosticSeverity::error, "context", std::nullopt,
              "AGENTS.md is not valid UTF-8"}}})},
      {EventCase::commandFailed, "commandFailed", true,
       AgentEvent::commandFailed(
           {AgentCommand::retry(RetryTarget::event(AgentEventID("E1"))),
            CommandDelivery::interrupt,
            AgentFailure::invalidCommand("retry target is not supported yet: event(E1)")})},
      {EventCase::sessionFailed, "sessionFailed", true,
       AgentEvent::sessionFailed({"", AgentFailure::cancelled()})},
  };
}

// Walks the table and the fixture in step, checking the case number, the name, the decoded value
// and the encoded document for each position.
TEST(AgentEvent, EveryCaseMatchesItsStoredLine) {
  const auto lines = readJsonLines("agent/events/lifecycle/agent_events.jsonl");
  const auto rows = eventRows();
  // These two checks must be fatal. The loop indexes lines with positions taken from rows, so a
  // shorter fixture would be read out of bounds. The comparison with kCaseCount also makes a newly
  // added case fail here until it gets a row.
  ASSERT_EQ(rows.size(), AgentEvent::kCaseCount);
  ASSERT_EQ(lines.size(), rows.size());
  for (std::size_t index = 0; index < rows.size(); ++index) {
    const auto& row = rows[index];
    SCOPED_TRACE(row.jsonKey);
    // The enum value has to equal the row position, for example turnStarted is 0 and turnEnded is
    // 1. A swap of two rows, or of two enumerators, is caught here even if the fixture was swapped
    // as well.
    EXPECT_EQ(static_cast<std::size_t>(row.eventCase), index);
    EXPECT_EQ(toString(row.eventCase), row.jsonKey);
    EXPECT_EQ(row.event.which(), row.eventCase);

    // Reading is checked against the hand-built event before the decoded value is reused below for
    // the trip through text.
    const auto decoded = platform::decode<AgentEvent>(lines[index]);
    EXPECT_EQ(decoded, row.event);
    // Compared as ordered documents, so member names, nesting and member order all count.
    EXPECT_EQ(platform::encode(row.event), lines[index]);
    // Encoding is followed by dumping to text and parsing again, which covers string escaping as
    // well. The contentless path through a Json object alone would not exercise that; the
    // toolCallDelta row, for one, contains a quotation mark that must be escaped.
    EXPECT_EQ(platform::decode<AgentEvent>(platform::parseJson(platform::dumpJson(
                  platform::encode(decoded)))),
              row.event);
  }
}

TEST(AgentEvent, DurabilityFollowsTheCaseTable) {
  // Durability is checked in three ways: on the event, through the static overload that takes a
  // case, and against a separate list of names. The list guards the table itself, because a flag
  // flipped in both the table and the implementation would satisfy the first two checks. Of the 28
  // rows, 16 must end up in the set.
  std::set<std::string> durable;
  for (const auto& row : eventRows()) {
    SCOPED_TRACE(row.jsonKey);
    EXPECT_EQ(row.event.isDurable(), row.isDurable);
    EXPECT_EQ(AgentEvent::isDurable(row.eventCase), row.isDurable);
    if (row.isDurable) durable.insert(row.jsonKey);
  }
  const std::set<std::string> expected = {
      "turnEnded",         "prompted",          "mailbox",
      "llmCallCompleted",  "llmCallFailed",     "contentCompleted",
      "reasoningCompleted", "toolCallCompleted", "toolCallExecutionCompleted",
      "compactCompleted",  "compactFailed",     "modelChanged",
      "reasoningChanged",  "toolsChanged",      "commandFailed",
      "sessionFailed"};
  EXPECT_EQ(durable, expected);
}

TEST(AgentEvent, DurabilityIgnoresThePayload) {
  // Live-only cases stay live-only however much their payload says, and the reverse.
  EXPECT_FALSE(AgentEvent::branchChanged({std::nullopt, std::nullopt, BranchChangeReason::compact})
                   .isDurable());
  EXPECT_FALSE(AgentEvent::resourceDiagnosticsUpdated({}).isDurable());
  EXPECT_TRUE(AgentEvent::toolsChanged({}).isDurable());
  EXPECT_TRUE(AgentEvent::turnEnded({TurnID("unknown"), TurnEndReason::completed()}).isDurable());
}

TEST(AgentEvent, StoredWithSortedKeysTheEnvelopeIsUnchanged) {
  // The plain nlohmann::json type keeps object members sorted by key, so parsing into it simulates
  // the sorted form. Here "reason" comes out ahead of "turnId", and decoding must not depend on
  // which member comes first.
  const auto event = AgentEvent::turnEnded({TurnID("T1"), TurnEndReason::completed()});
  // The event log writes every object with sorted keys; only the payload's own members move.
  const nlohmann::json sorted = nlohmann::json::parse(platform::dumpJson(platform::encode(event)));
  EXPECT_EQ(sorted.dump(), R"({"turnEnded":{"_0":{"reason":{"completed":{}},"turnId":"T1"}}})");
  EXPECT_EQ(decodeText<AgentEvent>(sorted.dump()), event);
  // A case without a payload still writes an object as its body, empty and with no "_0" member.
  EXPECT_EQ(platform::dumpJson(platform::encode(AgentEvent::turnSettled())),
            R"({"turnSettled":{}})");
}

TEST(AgentEvent, IgnoresMembersThatNameNoCase) {
  // Extra members are tolerated at each level: beside the case key, beside "_0" and inside the
  // payload. For turnSettled even "_0" is an extra, since that case reads no payload.
  // "TurnStarted" differs in capitalisation, so it is not counted as a second case.
  const struct {
    const char* json;
    AgentEvent expected;
  } cases[] = {
      {R"({"turnSettled":{}})", AgentEvent::turnSettled()},
      {R"({"turnSettled":{"_0":1}})", AgentEvent::turnSettled()},
      {R"({"turnSettled":{"note":"x"},"TurnStarted":1,"id":"e1"})", AgentEvent::turnSettled()},
      {R"({"turnStarted":{"_0":{"turnId":"T"},"_1":2},"extra":{}})",
       AgentEvent::turnStarted({TurnID("T")})},
      {R"({"reasoningChanged":{"_0":{"level":"max","note":1}}})",
       AgentEvent::reasoningChanged({ReasoningLevel::max})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(decodeText<AgentEvent>(c.json), c.expected);
  }
}

TEST(AgentEvent, RefusesMalformedEnvelopes) {
  // Each row gives the text, the error kind, the coding path and sometimes the message. Keys are
  // counted before any payload is reported on, so two valid cases fail at the root with an empty
  // path. With one case found, the path leads through "_0" to the offending member. In the row
  // with "turnSettled " the trailing space makes that key unknown; the failure comes from
  // turnSettled and sessionFailed both being present. The last row shows the same counting rule
  // applied to a nested value, with the path ending at delivery.
  expectDecodingFailures<AgentEvent>({
      {"{}", Kind::typeMismatch, "", kKeyCountText},
      {R"({"TurnStarted":{"_0":{"turnId":"T"}}})", Kind::typeMismatch, "", kKeyCountText},
      {R"({"turnStart":{"_0":{"turnId":"T"}}})", Kind::typeMismatch, "", kKeyCountText},
      {R"({"turnStarted":{"_0":{"turnId":"T"}},"turnEnded":{"_0":{"turnId":"T","reason":{"completed":{}}}}})",
       Kind::typeMismatch, "", kKeyCountText},
      {R"({"turnSettled":{},"turnSettled ":{},"sessionFailed":{}})", Kind::typeMismatch, "",
       kKeyCountText},
      {R"([{"turnSettled":{}}])", Kind::typeMismatch, ""},
      {R"("turnSettled")", Kind::typeMismatch, ""},
      {R"({"turnStarted":{}})", Kind::keyNotFound, "turnStarted._0"},
      {R"({"turnStarted":null})", Kind::valueNotFound, "turnStarted"},
      {R"({"turnSettled":null})", Kind::valueNotFound, "turnSettled"},
      {R"({"turnStarted":[]})", Kind::typeMismatch, "turnStarted"},
      {R"({"turnStarted":{"_0":null}})", Kind::valueNotFound, "turnStarted._0"},
      {R"({"turnStarted":{"_0":{"turnId":7}}})", Kind::typeMismatch, "turnStarted._0.turnId"},
      {R"({"turnEnded":{"_0":{"turnId":"T"}}})", Kind::keyNotFound, "turnEnded._0.reason"},
      {R"({"llmCallCompleted":{"_0":{"id":"L","purpose":"UserTurn","model":{}}}})",
       Kind::dataCorrupted, "llmCallCompleted._0.purpose"},
      {R"({"toolCallExecutionUpdated":{"_0":{"callId":"c","update":{"progress":{"completed":1.5}}}}})",
       Kind::typeMismatch, "toolCallExecutionUpdated._0.update.progress.completed"},
      {R"({"commandFailed":{"_0":{"command":{"abort":{}},"delivery":{"interrupt":{},"passive":{}},"failure":{"cancelled":{}}}}})",
       Kind::typeMismatch, "commandFailed._0.delivery", kKeyCountText},
  });
}

// The value decides, not the spelling: 2.0 reads as the integer 2, while the malformed-envelope
// table above expects 1.5 in the same field to be a type mismatch.
TEST(AgentEvent, WholeNumbersWrittenWithAFractionStillRead) {
  const auto event = decodeText<AgentEvent>(
      R"({"toolCallExecutionUpdated":{"_0":{"callId":"c","update":{"progress":{"completed":2.0,"total":4}}}}})");
  EXPECT_EQ(event, AgentEvent::toolCallExecutionUpdated(
                       {ToolCallID("c"), ToolCallUpdate::progress(2, 4)}));
}

TEST(AgentEvent, EqualityNeedsTheSameCaseAndEqualPayloads) {
  const auto rows = eventRows();
  for (const auto& left : rows) {
    for (const auto& right : rows) {
      // Every event is compared with every other and with itself, in both orders. Since each case
      // has one row, equality must hold exactly on the diagonal; the 28 rows give 784 comparisons,
      // 28 of them equal.
      EXPECT_EQ(left.event == right.event, left.eventCase == right.eventCase)
          << left.jsonKey << " vs " << right.jsonKey;
    }
  }
  // A default-constructed event is turnSettled, a case that needs no payload.
  EXPECT_EQ(AgentEvent::turnSettled(), AgentEvent());
  // Same identifiers under two cases are still two different events.
  EXPECT_NE(AgentEvent::turnStarted({TurnID("T")}),
            AgentEvent::turnEnded({TurnID("T"), TurnEndReason::completed()}));
  // Tool lists compare by position, so the same names in another order make a different event.
  EXPECT_NE(AgentEvent::toolsChanged({{"read", "bash"}}),
            AgentEvent::toolsChanged({{"bash", "read"}}));
  // The first field is the same, so the difference has to come from the nested failure.
  EXPECT_NE(AgentEvent::sessionFailed({"open", AgentFailure::cancelled()}),
            AgentEvent::sessionFailed({"open", AgentFailure::internalError("x")}));
}

}  // namespace
}  // namespace brivel::agent
