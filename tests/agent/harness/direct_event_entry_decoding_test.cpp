/*
 * Holds two readers of stored event log lines against each other: the direct one, and the one that
 * decodes a whole JSON document and then the records in it. `outcomeOf` turns a decoded line or a
 * decoding error into plain data, and `differenceOn` compares the two outcomes, giving nothing
 * when they agree and a description when they don't. The lines come from a fixture file, from a
 * table of awkward cases and from one-byte changes to short lines. For the last two no expected
 * result is written down; the full reader's answer is the reference, errors included.
 */
#include "agent/harness/direct_event_entry_decoding.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/harness/agent_event_segment_line.hpp"
#include "agent/harness/event_log_test_support.hpp"
#include "agent/session/agent_history_coding.hpp"
#include "platform/json_coding.hpp"
#include "support/sampled_table.hpp"

namespace brivel::agent {
namespace {

using platform::JsonDecodingError;

// What reading one stored line comes to: the line, or the error with everything it tells.
struct Outcome {
  // Whether this is set tells success from failure, and `differenceOn` looks at that before
  // anything else.
  std::optional<AgentEventSegmentLine> line;
  // The decoded line encoded again, which can show differences that comparing the decoded values
  // misses.
  std::string storedAgain;
  // The three error members are filled together from one caught exception and stay empty when
  // nothing was thrown.
  std::optional<JsonDecodingError::Kind> errorKind;
  std::string errorPath;
  std::string errorText;
};

template <class Decode>
Outcome outcomeOf(const Decode& decode) {
  // Only `JsonDecodingError` becomes part of the outcome. An exception of another type passes
  // through and fails the test, so a reader can't replace a decoding error with, say,
  // `std::out_of_range` and still count as agreeing.
  Outcome outcome;
  try {
    outcome.line = decode();
    outcome.storedAgain = encodeEventSegmentLine(*outcome.line);
  } catch (const JsonDecodingError& error) {
    outcome.errorKind = error.kind();
    outcome.errorPath = error.codingPath();
    outcome.errorText = error.what();
  }
  return outcome;
}

// The reader every line went through before the direct one: a whole document, then the records.
Outcome fullOutcome(std::string_view line) {
  // Both steps run inside the callable, so an error in the JSON text and an error in the records
  // are caught and recorded the same way.
  return outcomeOf([&] {
    return platform::decode<AgentEventSegmentLine>(history_coding::decodeDocument(line));
  });
}

// What tells the two readers apart on `line`: nothing when both give the same line, stored
// again to the same bytes, or the same error.
std::optional<std::string> differenceOn(std::string_view line) {
  // Goes through the general entry point, which accepts a line of any kind, so footers and broken
  // text can be compared as well as entries.
  const auto direct = outcomeOf([&] { return decodeEventSegmentLine(line); });
  const auto full = fullOutcome(line);
  // Settles the case where just one reader succeeded. After this either both lines or neither are
  // present, which is what makes dereferencing `direct.line` below valid when only `full.line` has
  // been tested.
  if (direct.line.has_value() != full.line.has_value()) {
    return direct.line ? "only the direct reader reads it; the full one fails: " + full.errorText
                       : "only the full reader reads it; the direct one fails: " + direct.errorText;
  }
  if (full.line) {
    // Equal values are not enough. The doubles 0.0 and -0.0 compare equal, for example, yet may be
    // written as different text, so the bytes stored again must match too.
    if (*direct.line == *full.line && direct.storedAgain == full.storedAgain) return std::nullopt;
    return "the lines differ: " + direct.storedAgain + " against " + full.storedAgain;
  }
  // Kind, path and message must all match, so callers see the same error whichever reader met the
  // bad line. Rewording a message in one reader alone therefore fails these tests.
  if (direct.errorKind == full.errorKind && direct.errorPath == full.errorPath &&
      direct.errorText == full.errorText) {
    return std::nullopt;
  }
  return "the errors differ: " + direct.errorPath + ": " + direct.errorText + " against " +
         full.errorPath + ": " + full.errorText;
}

std::vector<std::string> fixtureEvents() {
  const auto bytes =
      history_testing::readBytes(std::filesystem::path(fixturesDirectory()) / "agent" / "events" /
                                 "lifecycle" / "agent_events.jsonl");
  std::vector<std::string> events;
  std::size_t start = 0;
  // A piece counts only once its newline is found, and empty pieces are skipped. "a\n\nb\n" gives
  // "a" and "b", while in "a\nb" the "b" has no newline after it and is not returned.
  for (auto end = bytes.find('\n'); end != std::string::npos; end = bytes.find('\n', start)) {
    if (end > start) events.push_back(bytes.substr(start, end - start));
    start = end + 1;
  }
  return events;
}

// An entry line as the log writes it, around the event's own JSON.
std::string entryLine(std::string_view event, bool hasParent = true) {
  // The event is pasted in unchanged, neither parsed nor escaped, so a malformed event makes a
  // malformed line. It comes first and "type" comes last, so a reader going from left to right
  // meets the event before it can know that the line is an entry.
  std::string line = R"({"event":)" + std::string(event) + R"(,"id":"a1b2c3d4-e5f6-4a7b")";
  if (hasParent) line += R"(,"parentId":"6f1d2c3b-4a59")";
  line += R"(,"segmentId":"0b8e2f71","sessionId":"9a7b6c5d","timestamp":"2025-01-31T12:00:05Z")";
  return line + R"(,"type":"entry"})";
}

std::string contentEvent(std::string_view text) {
  return R"({"contentCompleted":{"_0":{"blockId":"b1","content":{"text":{"_0":")" +
         std::string(text) + R"("}},"llmCallId":"c1","turnId":"t1"}}})";
}

// No quotes are added around the arguments, so the caller passes a complete JSON value: an object,
// `null`, a quoted string, or deliberately broken text.
std::string argumentsEvent(std::string_view arguments) {
  return R"({"toolCallCompleted":{"_0":{"arguments":)" + std::string(arguments) +
         R"(,"callId":"call_1","llmCallId":"c1","name":"read","turnId":"t1"}}})";
}

// A model call's completion whose model members are `modelMembers` and usage is `usage`.
std::string modelCallEvent(std::string_view modelMembers, std::string_view usage) {
  // `modelMembers` follows a comma and precedes a closing brace, so it must hold at least one
  // member with no comma at either end. `usage` is a whole value, which is why a row can pass
  // "null" for it.
  return R"({"llmCallCompleted":{"_0":{"id":"c1","model":{"api":"anthropic-messages",)"
         R"("baseUrl":"https://api.anthropic.com","costReportedByServer":false,"id":"m",)"
         R"("input":["text"],"name":"M","provider":"anthropic","reasoning":true,)" +
         std::string(modelMembers) + R"(},"purpose":"userTurn","usage":)" + std::string(usage) +
         "}}}";
}

// The numbers fit together with `kLimits`: 1200 times 3 and 340 times 15, each divided by a
// million, give 0.0036 and 0.0051, which add up to 0.0087, and 1200 plus 340 is 1540. Most of
// these fractions have no exact binary form, so a reader that rounds differently would show.
constexpr std::string_view kUsage =
    R"({"cacheRead":0,"cacheWrite":0,"cost":{"cacheRead":0,"cacheWrite":0,"input":0.0036,)"
    R"("output":0.0051,"total":0.0087},"input":1200,"output":340,"totalTokens":1540})";
// Bare members without braces, ready to be spliced into `modelCallEvent`. Rows that need more,
// such as headers, append them after a comma.
constexpr std::string_view kLimits =
    R"("contextWindow":200000,"cost":{"cacheRead":0.3,"cacheWrite":3.75,"input":3,"output":15},)"
    R"("maxTokens":64000)";

TEST(DirectEventEntryDecoding, EveryEventCaseReadsAsTheFullReaderReadsIt) {
  const auto events = fixtureEvents();
  // Ties the fixture to the event type: adding a case to `AgentEvent` without adding a line to the
  // fixture stops the test here, before a shorter list could pass unnoticed.
  ASSERT_EQ(events.size(), AgentEvent::kCaseCount);
  for (const auto& event : events) {
    // "parentId" is optional, so each event is read with it and without it.
    for (const bool hasParent : {true, false}) {
      const auto line = entryLine(event, hasParent);
      SCOPED_TRACE(line);
      // The direct reader takes every well-formed entry line itself, whatever its event.
      const auto direct = decodeEventEntryDirectly(line);
      // `differenceOn` calls only the general entry point, so it could not show that the direct
      // reader had declined a line. This check does, and it has to stop the pass because the next
      // line dereferences the result.
      ASSERT_TRUE(direct.has_value());
      // The entry is wrapped so that both sides have the type of a segment line.
      EXPECT_EQ(AgentEventSegmentLine{*direct}, decodeEventSegmentLine(line));
      EXPECT_EQ(differenceOn(line), std::nullopt);
      // A stored line may arrive with its newline, and whitespace after the object must change
      // nothing for either reader.
      EXPECT_EQ(differenceOn(line + "\n"), std::nullopt);
    }
  }
}

TEST(DirectEventEntryDecoding, AwkwardLinesGiveTheSameEntryOrTheSameError) {
  // The number rows sit at the edges of the types. 18446744073709551615 is the largest unsigned
  // 64-bit value and the next row goes one above it; 9007199254740993 is 2^53 + 1, which a double
  // can't hold; 1e400 is too large for a double and 1e-400 too small. Nesting counts from the
  // outside: arguments start inside four objects, so 511 arrays reach a depth of 515 and 300
  // arrays a depth of 304. The "lunch" row may search a second call's result because both calls
  // build the same string.
  const std::string lines[] = {
      // Escapes, surrogates and UTF-8 in a text the direct reader reads.
      entryLine(contentEvent(R"(quote \" backslash \\ solidus \/ \b\f\n\r\t end)")),
      entryLine(contentEvent(R"(\u00e9\u20AC\u0000\u001f \ud83d\ude00 \uD83D\uDE00)")),
      entryLine(contentEvent("caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80")),
      entryLine(contentEvent(R"(lone high \ud83d)")),
      entryLine(contentEvent(R"(lone high then text \ud83dx)")),
      entryLine(contentEvent(R"(high then no low \ud83d\u0041)")),
      entryLine(contentEvent(R"(lone low \ude00)")),
      entryLine(contentEvent(R"(short \u12)")),
      entryLine(contentEvent(R"(not hex \u12g4)")),
      entryLine(contentEvent(R"(unknown escape \x)")),
      entryLine(contentEvent("raw tab \t inside")),
      entryLine(contentEvent("overlong \xC0\xAF")),
      entryLine(contentEvent("encoded surrogate \xED\xA0\x80")),
      entryLine(contentEvent("beyond U+10FFFF \xF4\x90\x80\x80")),
      entryLine(contentEvent("truncated \xE2\x82")),
      entryLine(contentEvent("stray continuation \x80")),
      // Member names: escaped, unknown, repeated, or out of the writer's order.
      R"({"event":{"turnSettled":{}},"\u0069d":"e1","sessionId":"s","timestamp":"2025-01-31T12:00:05Z","type":"entry"})",
      R"({"event":{"turnSettled":{}},"id":"e1","sessionId":"s","timestamp":"2025-01-31T12:00:05Z","type":"entry","extra":[1,{"a":null}]})",
      R"({"event":{"turnSettled":{}},"id":"e1","id":"e2","sessionId":"s","timestamp":"2025-01-31T12:00:05Z","type":"entry"})",
      R"({"type":"entry","timestamp":"2025-01-31T12:00:05Z","sessionId":"s","id":"e1","event":{"turnSettled":{}}})",
      R"({"event":{"turnEnded":{"_0":{"reason":{"completed":{}},"turnId":"t","turnId":"u"}}},"id":"e1","sessionId":"s","timestamp":"2025-01-31T12:00:05Z","type":"entry"})",
      R"({"event":{"turnEnded":{"_0":{"reason":{"completed":{},"note":1},"turnId":"t"}}},"id":"e1","sessionId":"s","timestamp":"2025-01-31T12:00:05Z","type":"entry"})",
      R"({"event":{"turnEnded":{"_0":{"reason":{"completed":{"x":1}},"turnId":"t"}},"other":2},"id":"e1","sessionId":"s","timestamp":"2025-01-31T12:00:05Z","type":"entry"})",
      R"({"event":{"turnEnded":{"_0":{"reason":{"completed":{},"aborted":{}},"turnId":"t"}}},"id":"e1","sessionId":"s","timestamp":"2025-01-31T12:00:05Z","type":"entry"})",
      R"({"event":{"turnEnded":{"_1":{}}},"id":"e1","sessionId":"s","timestamp":"2025-01-31T12:00:05Z","type":"entry"})",
      R"({"event":{"turnEnded":{"_0":{"reason":{"completed":{}},"turnId":"t"}},"prompted":{"_0":{}}},"id":"e1","sessionId":"s","timestamp":"2025-01-31T12:00:05Z","type":"entry"})",
      // Nulls and values of the wrong type.
      R"({"event":{"turnSettled":{}},"id":"e1","parentId":null,"segmentId":null,"sessionId":"s","timestamp":"2025-01-31T12:00:05Z","type":"entry"})",
      R"({"event":{"turnSettled":{}},"id":null,"sessionId":"s","timestamp":"2025-01-31T12:00:05Z","type":"entry"})",
      R"({"event":null,"id":"e1","sessionId":"s","timestamp":"2025-01-31T12:00:05Z","type":"entry"})",
      R"({"event":{"turnSettled":{}},"id":7,"sessionId":"s","timestamp":"2025-01-31T12:00:05Z","type":"entry"})",
      R"({"event":{"reasoningCompleted":{"_0":{"blockId":"b","content":"c","llmCallId":"l","redacted":"no","turnId":"t"}}},"id":"e1","sessionId":"s","timestamp":"2025-01-31T12:00:05Z","type":"entry"})",
      R"({"event":{"reasoningCompleted":{"_0":{"blockId":"b","content":"c","llmCallId":"l","redacted":true,"signature":null,"turnId":"t"}}},"id":"e1","sessionId":"s","timestamp":"2025-01-31T12:00:05Z","type":"entry"})",
      R"({"event":{"reasoningCompleted":{"_0":{"blockId":"b","content":"c","llmCallId":"l","redacted":truex,"turnId":"t"}}},"id":"e1","sessionId":"s","timestamp":"2025-01-31T12:00:05Z","type":"entry"})",
      R"({"event":{"contentCompleted":{"_0":{"blockId":"b","content":null,"llmCallId":"l","turnId":"t"}}},"id":"e1","sessionId":"s","timestamp":"2025-01-31T12:00:05Z","type":"entry"})",
      R"({"event":{"contentCompleted":{"_0":{"blockId":"b","llmCallId":"l","turnId":"t"}}},"id":"e1","sessionId":"s","timestamp":"2025-01-31T12:00:05Z","type":"entry"})",
      R"({"event":{"prompted":{"_0":{"content":[],"turnId":"t"}}},"id":"e1","sessionId":"s","timestamp":"2025-01-31T12:00:05Z","type":"entry"})",
      R"({"event":{"prompted":{"_0":{"content":[{"text":{"_0":"a"}},],"turnId":"t"}}},"id":"e1","sessionId":"s","timestamp":"2025-01-31T12:00:05Z","type":"entry"})",
      R"({"event":{"prompted":{"_0":{"content":[{"image":{"_0":{"mimeType":"image/png","source":{"url":{"_0":"https://x/y.png"}}}}}],"turnId":"t"}}},"id":"e1","sessionId":"s","timestamp":"2025-01-31T12:00:05Z","type":"entry"})",
      R"({"event":{"toolCallExecutionCompleted":{"_0":{"callId":"c","result":{"failure":{"_0":{"cancelled":{}}}}}}},"id":"e1","sessionId":"s","timestamp":"2025-01-31T12:00:05Z","type":"entry"})",
      R"({"event":{"toolCallExecutionCompleted":{"_0":{"callId":"c","result":{"success":{"content":[]},"failure":{"_0":{"cancelled":{}}}}}}},"id":"e1","sessionId":"s","timestamp":"2025-01-31T12:00:05Z","type":"entry"})",
      // Tool arguments: any JSON, numbers and nesting included.
      entryLine(argumentsEvent(R"({"n":[1,-0,1.5e3,-9223372036854775808,18446744073709551615]})")),
      entryLine(argumentsEvent(R"({"big":18446744073709551616,"tiny":1e-400})")),
      entryLine(argumentsEvent(R"({"huge":1e400})")),
      entryLine(argumentsEvent(R"({"lead":01})")),
      entryLine(argumentsEvent(R"({"a":1,"a":2})")),
      entryLine(argumentsEvent(R"("just text \u00e9")")),
      entryLine(argumentsEvent("null")),
      entryLine(argumentsEvent(R"({"open":[1,2})")),
      entryLine(argumentsEvent(R"({"s":"}]"})")),
      entryLine(argumentsEvent(std::string(300, '[') + std::string(300, ']'))),
      entryLine(argumentsEvent(std::string(511, '[') + std::string(511, ']'))),
      // Numbers of a model and its usage.
      entryLine(modelCallEvent(kLimits, kUsage)),
      entryLine(modelCallEvent(kLimits, "null")),
      entryLine(modelCallEvent(
          std::string(kLimits) + R"(,"headers":{"X-A":"1","X-B":"2"},"promptCaching":"auto")",
          kUsage)),
      entryLine(
          modelCallEvent(std::string(kLimits) + R"(,"headers":{"X-A":"1","X-A":"2"})", kUsage)),
      entryLine(modelCallEvent(std::string(kLimits) + R"(,"headers":{"X-A":"1"})", kUsage)),
      entryLine(modelCallEvent(std::string(kLimits) + R"(,"headers":{"X-A":1})", kUsage)),
      entryLine(modelCallEvent(
          R"("contextWindow":2e5,"cost":{"cacheRead":0,"cacheWrite":0,"input":0,"output":0},"maxTokens":64000.0)",
          kUsage)),
      entryLine(modelCallEvent(
          R"("contextWindow":200000.5,"cost":{"cacheRead":0,"cacheWrite":0,"input":0,"output":0},"maxTokens":1)",
          kUsage)),
      entryLine(modelCallEvent(
          R"("contextWindow":-9223372036854775808,"cost":{"cacheRead":0,"cacheWrite":0,"input":0,"output":0},"maxTokens":9223372036854775807)",
          kUsage)),
      entryLine(modelCallEvent(
          R"("contextWindow":9223372036854775808,"cost":{"cacheRead":0,"cacheWrite":0,"input":0,"output":0},"maxTokens":1)",
          kUsage)),
      entryLine(modelCallEvent(
          R"("contextWindow":-0,"cost":{"cacheRead":-0.0,"cacheWrite":1E2,"input":0.1e-2,"output":123456789012345678901234567890},"maxTokens":0)",
          kUsage)),
      entryLine(modelCallEvent(
          R"("contextWindow":1,"cost":{"cacheRead":5e-324,"cacheWrite":2.2250738585072014e-308,"input":1.7976931348623157e308,"output":9007199254740993},"maxTokens":1)",
          kUsage)),
      entryLine(modelCallEvent(
          R"("contextWindow":1,"cost":{"cacheRead":1e400,"cacheWrite":0,"input":0,"output":0},"maxTokens":1)",
          kUsage)),
      entryLine(modelCallEvent(
          R"("contextWindow":1,"cost":{"cacheRead":"1","cacheWrite":0,"input":0,"output":0},"maxTokens":1)",
          kUsage)),
      entryLine(modelCallEvent(
          R"("contextWindow":1,"cost":{"cacheRead":.5,"cacheWrite":0,"input":0,"output":0},"maxTokens":1)",
          kUsage)),
      entryLine(modelCallEvent(
          R"("contextWindow":1,"cost":{"cacheRead":1.,"cacheWrite":0,"input":0,"output":0},"maxTokens":1)",
          kUsage)),
      entryLine(modelCallEvent(
          R"("contextWindow":1,"cost":{"cacheRead":+1,"cacheWrite":0,"input":0,"output":0},"maxTokens":1)",
          kUsage)),
      entryLine(modelCallEvent(
          R"("contextWindow":01,"cost":{"cacheRead":0,"cacheWrite":0,"input":0,"output":0},"maxTokens":1)",
          kUsage)),
      entryLine(modelCallEvent(
          R"("contextWindow":1,"cost":{"cacheRead":1e,"cacheWrite":0,"input":0,"output":0},"maxTokens":1)",
          kUsage)),
      entryLine(modelCallEvent(
          kLimits,
          R"({"cacheRead":0,"cacheWrite":0,"cost":{"cacheRead":0,"cacheWrite":0,"input":0,"output":0,"total":0},"input":-5,"output":3.0,"totalTokens":1})")),
      entryLine(R"({"llmCallCompleted":{"_0":{"id":"c1","model":{},"purpose":"userTurn"}}})"),
      entryLine(std::string(modelCallEvent(kLimits, kUsage))
                    .replace(modelCallEvent(kLimits, kUsage).find("userTurn"), 8, "lunch")),
      // Other events, through their own text only.
      entryLine(R"({"reasoningChanged":{"_0":{"level":"high"}}})"),
      entryLine(R"({"reasoningChanged":{"_0":{"level":"extreme"}}})"),
      entryLine(R"({"toolsChanged":{"_0":{"activeToolNames":["bash",1]}}})"),
      entryLine(R"({"noSuchCase":{"_0":{}}})"),
      R"({"event":{"turnSettled":{}},"id":"e1","sessionId":"s","timestamp":"yesterday","type":"entry"})",
      R"({"event":{"turnSettled":{}},"id":"e1","sessionId":"s","timestamp":"2025-01-31T12:00:05.250Z","type":"entry"})",
      // The line as a whole: other kinds, spacing, and what surrounds the object.
      R"({"entryCount":0,"id":"g","timestamp":"2025-01-31T12:00:05Z","type":"footer"})",
      R"({"event":{"turnSettled":{}},"id":"e1","sessionId":"s","timestamp":"2025-01-31T12:00:05Z","type":"Entry"})",
      R"({"event":{"turnSettled":{}},"id":"e1","sessionId":"s","timestamp":"2025-01-31T12:00:05Z"})",
      " \t{ \"event\" : { \"turnSettled\" : { } } , \"id\" : \"e1\" , \"sessionId\" : \"s\" , "
      "\"timestamp\" : \"2025-01-31T12:00:05Z\" , \"type\" : \"entry\" } \r",
      "\xEF\xBB\xBF" + entryLine(contentEvent("after a byte order mark")),
      entryLine(contentEvent("trailing")) + " x",
      entryLine(contentEvent("two documents")) + "{}",
      R"({"event":{"turnSettled":{}},"id":"e1","sessionId":"s","timestamp":"2025-01-31T12:00:05Z","type":"entry",})",
      R"({"event":{"turnSettled":{}},"id":"e1","sessionId":"s","timestamp":"2025-01-31T12:00:05Z","type":"entry")",
      R"({"event":{"turnSettled":{}},"id":"e1","sessionId":"s","timestamp":"2025-01-31T12:00:05Z","type":"entry"}})",
      "{}",
      "[]",
      "",
      "   ",
      "\"entry\"",
      std::string(600, '['),
  };
  for (const auto& line : lines) {
    SCOPED_TRACE(line);
    // An expectation rather than an assertion, so one run reports each row on which the readers
    // disagree, with the line itself from the trace.
    EXPECT_EQ(differenceOn(line), std::nullopt);
  }
}

// An entry line with the shortest values, so that changing each of its bytes stays cheap.
std::string shortEntryLine(std::string_view event) {
  // Short, but still with "parentId" and "segmentId", so the optional members are damaged too.
  // Length matters because each byte tried costs nine variants, and both readers decode every
  // variant.
  return R"({"event":)" + std::string(event) +
         R"(,"id":"e","parentId":"p","segmentId":"g","sessionId":"s","timestamp":"2025-01-31T12:00:05Z","type":"entry"})";
}

// Every one-byte change to lines of each form the direct reader reads itself: dropping the
// byte, or putting another in its place or before it. Whatever the change makes of the line,
// both readers must agree on it.
TEST(DirectEventEntryDecoding, DamagedLinesGiveTheSameEntryOrTheSameError) {
  // Damage doesn't always break a line. Without its minus sign the context window -2 becomes a
  // valid 2, while dropping the 6 of "maxTokens" leaves no value at all. The readers must then
  // agree on the changed value in the first case and on the error in the second, so the lines
  // carry signs, fractions, exponents, literals, escapes and nested arrays to be hit.
  const std::string lines[] = {
      shortEntryLine(contentEvent(R"(a\"\u00e9\ud83d\ude00)")),
      shortEntryLine(R"({"turnEnded":{"_0":{"reason":{"aborted":{}},"turnId":"t"}}})"),
      shortEntryLine(
          R"({"reasoningCompleted":{"_0":{"blockId":"b","content":"c","llmCallId":"l","redacted":false,"signature":"s","turnId":"t"}}})"),
      shortEntryLine(
          R"({"prompted":{"_0":{"content":[{"text":{"_0":"a"}},{"text":{"_0":"b"}}],"messageId":"m","turnId":"t"}}})"),
      shortEntryLine(
          R"({"toolCallExecutionCompleted":{"_0":{"callId":"c","result":{"success":{"content":[{"text":{"_0":"ok"}}]}}}}})"),
      shortEntryLine(argumentsEvent(R"({"p":[1,true,null,"x"]})")),
      shortEntryLine(
          R"({"llmCallCompleted":{"_0":{"id":"c","model":{"api":"a","baseUrl":"u","contextWindow":-2,"cost":{"cacheRead":0.3,"cacheWrite":1e2,"input":3,"output":15},"costReportedByServer":false,"headers":{"h":"v"},"id":"m","input":["text"],"maxTokens":6,"name":"M","provider":"p","reasoning":true},"purpose":"userTurn","usage":{"cacheRead":0,"cacheWrite":0,"cost":{"cacheRead":0,"cacheWrite":0,"input":1.5E-3,"output":0,"total":0},"input":12,"output":3,"totalTokens":15}}}})"),
  };
  // Each of these bytes disturbs the grammar in its own way: a quote opens or ends a string, a
  // backslash starts an escape, a brace closes an object early and a comma splits a value. The
  // zero can make a leading zero, turning 12 into 02, and 0x80 is a UTF-8 continuation byte with
  // nothing before it to continue.
  const char replacements[] = {'"', '\\', '}', ',', '0', '\x80'};
  // Put in front of a byte that stays, these give stray or doubled separators and strings that end
  // too soon, which replacing a byte can't always produce.
  const char insertions[] = {'"', ','};
  for (const auto& line : lines) {
    // Every position in an optimised build; a sanitized one runs a third of them, the line's
    // first and last byte among them.
    const auto sample =
        test_support::sampledPositions(line.size(), line.size() / 3, test_support::seedOf(line));
    for (std::size_t position = 0; position < line.size(); ++position) {
      // `binary_search` needs the sampled positions in ascending order; an unsorted sample would
      // make this skip positions that were chosen.
      if (!std::binary_search(sample.begin(), sample.end(), position)) continue;
      // Every variant starts from a new copy of the line, so changes never pile up. One removal,
      // six replacements and two insertions make nine variants for a position.
      std::vector<std::string> damaged{std::string(line).erase(position, 1)};
      for (const char replacement : replacements) {
        // One byte goes out and one comes in, so the length stays the same. Where the replacement
        // equals the byte already there, the variant is the undamaged line, on which the readers
        // must agree anyway.
        damaged.push_back(std::string(line).replace(position, 1, 1, replacement));
      }
      for (const char insertion : insertions) {
        // The new byte goes before the position, so nothing is ever added after the closing brace.
        // Text following the object is covered by the table of awkward lines instead.
        damaged.push_back(std::string(line).insert(position, 1, insertion));
      }
      for (const auto& variant : damaged) {
        const auto difference = differenceOn(variant);
        // Stops at the first disagreement, unlike the table test, since the same cause could
        // otherwise be reported for a great many variants. The variant is printed because no trace
        // names it.
        ASSERT_EQ(difference, std::nullopt) << variant;
      }
    }
  }
}

}  // namespace
}  // namespace brivel::agent
