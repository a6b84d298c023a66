/*
 * Checks how Anthropic stream events are read and written, with one general reader as the
 * reference and two quicker ones measured against it. The general reader reports bad input by
 * throwing, while the direct and compact readers return an empty result for whatever they do not
 * take. Most tests run a table of wire texts through a loop: the text goes to the readers, and
 * their events are compared with a written-out event or with each other. The remaining tests cover
 * the JSON written for the records, the merging of usage counts and the mapping of stop reasons.
 */
#include "agent/provider/anthropic/anthropic_stream_event.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "agent/provider/anthropic/anthropic_compact_delta_reader.hpp"
#include "agent/provider/anthropic/anthropic_direct_event_reader.hpp"
#include "agent/provider/anthropic/anthropic_stop_reason.hpp"
#include "platform/json_coding.hpp"

namespace brivel::agent {
namespace {

using Event = AnthropicStreamEvent;
using Start = AnthropicStreamContentBlockStart;
using Delta = AnthropicStreamDelta;

// Turns the general reader's decoding error into an empty result, so that a refusal can be
// compared with the empty result of the quicker readers. Only JsonDecodingError is caught: an
// exception of another type leaves this function and fails the running test, so a reader that
// starts throwing something else does not pass as a plain refusal.
std::optional<Event> tryDecode(const std::string& data) {
  try {
    return decodeAnthropicStreamEvent(data);
  } catch (const platform::JsonDecodingError&) {
    return std::nullopt;
  }
}

// Holds both readers to the same written-out event, including how strict they are. Members that
// the tag does not use are ignored even with a wrong type, as with the string index on a ping.
// Tags are case-sensitive, so "Ping" becomes Unknown, as do new block and delta types. An absent
// signature reads as an empty string, and a tool_use without input gives a default JSONValue,
// which is distinct from the empty object that {} gives.
TEST(AnthropicStreamEvent, ReadsEachEventShape) {
  const struct {
    // Also serves as the trace label, so a failure shows the exact wire text.
    std::string data;
    Event expected;
  } cases[] = {
      {R"({"type":"ping","index":"ignored"})", Event(Event::Ping{})},
      {R"({"type":"message_stop","usage":{"input_tokens":-1}})", Event(Event::MessageStop{})},
      {R"({"type":"Ping"})", Event(Event::Unknown{})},
      {R"({"type":"content_block_stop","index":0})", Event(Event::ContentBlockStop{0})},
      {R"({"type":"content_block_stop","index":4294967295})",
       Event(Event::ContentBlockStop{4294967295U})},
      {R"({"type":"content_block_start","index":1,"content_block":{"type":"text"}})",
       Event(Event::ContentBlockStart{1, Start{Start::Text{""}}})},
      {R"({"type":"content_block_start","index":0,"content_block":{"type":"tool_use","id":"t","name":"n","input":{}}})",
       Event(Event::ContentBlockStart{
           0, Start{Start::ToolUse{"t", "n", JSONValue(JSONValue::Object{})}}})},
      {R"({"type":"content_block_start","index":0,"content_block":{"type":"tool_use","id":"t","name":"n"}})",
       Event(Event::ContentBlockStart{0, Start{Start::ToolUse{"t", "n", JSONValue()}}})},
      {R"({"type":"content_block_start","index":2,"content_block":{"type":"thinking","thinking":""}})",
       Event(Event::ContentBlockStart{2, Start{Start::Thinking{"", ""}}})},
      {R"({"type":"content_block_start","index":2,"content_block":{"type":"redacted_thinking","data":"d"}})",
       Event(Event::ContentBlockStart{2, Start{Start::RedactedThinking{"d"}}})},
      {R"({"type":"content_block_start","index":2,"content_block":{"type":"image"}})",
       Event(Event::ContentBlockStart{2, Start{Start::Unknown{}}})},
      {R"({"type":"content_block_delta","index":0,"delta":{"type":"signature_delta"}})",
       Event(Event::ContentBlockDelta{0, Delta{Delta::Signature{""}}})},
      {R"({"type":"content_block_delta","index":0,"delta":{"type":"citations_delta","x":1}})",
       Event(Event::ContentBlockDelta{0, Delta{Delta::Unknown{}}})},
      {R"({"type":"message_delta","delta":{}})",
       Event(Event::MessageDelta{AnthropicStreamMessageDelta{}, std::nullopt})},
      {R"({"type":"message_delta","delta":{"stop_reason":"END_TURN"},"usage":{"output_tokens":5}})",
       Event(Event::MessageDelta{
           AnthropicStreamMessageDelta{AnthropicStopReason::other, std::nullopt},
           AnthropicUsage{std::nullopt, 5U, std::nullopt, std::nullopt}})},
      {R"({"type":"message_start","message":{"id":"m","model":"x","usage":{}}})",
       Event(Event::MessageStart{AnthropicStreamMessageStart{"m", "x", AnthropicUsage{}}})},
      {R"({"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}})",
       Event(Event::Error{AnthropicStreamError{"overloaded_error", "Overloaded"}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data);
    const auto event = tryDecode(c.data);
    // Needed before the dereference below. A failed ASSERT leaves the whole test function, so the
    // rows after a refused one are not run.
    ASSERT_TRUE(event.has_value());
    EXPECT_EQ(*event, c.expected);
    // An empty optional is unequal to every event, so this line also fails when the direct reader
    // declines the text. A row that only the general reader can take therefore does not belong in
    // this table.
    EXPECT_EQ(readAnthropicStreamEventDirectly(c.data), c.expected);
  }
}

// Both readers must refuse each text, whether it is broken JSON or valid JSON with a missing or
// mistyped member. The index limits show the range: 4294967295 is accepted in the table of event
// shapes, while 4294967296, one past the largest 32-bit unsigned value, is refused here along with
// -1, 1.5 and "1". A thinking_delta carrying "text" fails because its own "thinking" member is
// absent.
TEST(AnthropicStreamEvent, RefusesWhatAKnownTagNeedsButLacks) {
  // Only texts that the general reader refuses belong here. Valid input that merely goes past the
  // direct reader has its place in the agreement table further down, marked false.
  const std::string cases[] = {
      R"({"index":0})",
      R"({"type":1})",
      R"([1])",
      R"({)",
      R"({"type":"content_block_stop"})",
      R"({"type":"content_block_stop","index":4294967296})",
      R"({"type":"content_block_stop","index":-1})",
      R"({"type":"content_block_stop","index":1.5})",
      R"({"type":"content_block_stop","index":"1"})",
      R"({"type":"content_block_start","content_block":{"type":"thinking"}})",
      R"({"type":"content_block_start","index":0,"content_block":{"type":"tool_use","id":"t"}})",
      R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta"}})",
      R"({"type":"content_block_delta","index":0,"delta":{"type":"thinking_delta","text":"x"}})",
      R"({"type":"message_delta"})",
      R"({"type":"message_delta","delta":{"stop_reason":3}})",
      R"({"type":"message_start","message":{"id":"m"}})",
      R"({"type":"message_start","message":{"id":"m","model":"x","usage":{"input_tokens":1.5}}})",
      R"({"type":"error"})",
      R"({"type":"error","error":{"type":"x"}})",
      R"({"type":"error","error":null})",
      R"({"type":"message_start","message":{"id":"m","model":null}})",
      R"({"type":"message_start","message":["m"]})",
      R"({"type":"content_block_start","index":0,"content_block":{"type":"text","text":1}})",
      R"({"type":"message_delta","delta":{"stop_sequence":false}})",
      R"({"type":"message_delta","delta":{},"usage":{"output_tokens":"5"}})",
      // Malformed anywhere, in members no reader needs too.
      "",
      R"({"type":"ping",})",
      R"({"type":"ping"} x)",
      R"({"type":"ping"}{})",
      R"({"type":"ping","x":[1,]})",
      R"({"type":"ping","x":[1})",
      R"({"type":"ping","x":01})",
      R"({"type":"ping","x":-})",
      R"({"type":"ping","x":1.})",
      R"({"type":"ping","x":nul})",
      R"({"type":"ping","x":True})",
      R"({"type":"ping","x":1e400})",
      R"({"type":"ping","x":"\x"})",
      "{\"type\":\"ping\",\"x\":\"a\tb\"}",
      "{\"type\":\"ping\",\"x\":\"\xff\"}",
      "{\"type\":\"message_stop\",\"usage\":{\"x\":\"\xC0\xAF\"}}",
      R"({"type":"ping","x":{"a":1,}})",
      R"({"type":"ping","x":{"a"}})",
      R"({"type":"ping" "x":1})",
  };
  for (const auto& data : cases) {
    SCOPED_TRACE(data);
    EXPECT_FALSE(tryDecode(data).has_value());
    // An empty result from the direct reader can also mean that valid input is left to the general
    // reader, so this check alone would not prove the text invalid. It proves that the direct
    // reader does not hand out an event for input that the general reader rejects.
    EXPECT_FALSE(readAnthropicStreamEventDirectly(data).has_value());
  }
  // Half of a surrogate pair is not JSON either, but the service does send one now and then:
  // it reads as U+FFFD, by the general reader.
  EXPECT_TRUE(tryDecode(R"({"type":"ping","x":"\ud800"})").has_value());
}

// The reader without a document takes the events a reply is made of, in the service's member
// order and in others, and gives the general reader's event; what it leaves to that reader is
// still read there.
TEST(AnthropicStreamEvent, DirectReaderAgreesWithTheGeneralReader) {
  // Every text here must be readable by the general reader, since the loop asserts it. Rows that
  // neither reader takes belong in the refusal table.
  const struct {
    std::string data;
    // Says whether the direct reader must produce the event itself. With false it must return an
    // empty result, even though the text is valid: a repeated "type" key, an index written as 1.0
    // and a tool input of {"a":1} are examples.
    bool isDirect;
  } cases[] = {
      {R"({"type":"message_start","message":{"id":"msg_01","type":"message","role":"assistant","model":"claude-x","content":[],"stop_reason":null,"stop_sequence":null,"usage":{"input_tokens":25,"cache_creation_input_tokens":0,"cache_read_input_tokens":3,"output_tokens":1,"service_tier":"standard","server_tool_use":{"web_search_requests":0}}}})",
       true},
      {R"({"message":{"content":[],"id":"msg_bench","model":"claude-bench","role":"assistant","type":"message","usage":{"input_tokens":100,"output_tokens":1}},"type":"message_start"})",
       true},
      {R"({"type":"message_start","message":{"id":"m\u00e9\n","model":"caf\u00e9 \"x\"","usage":{"input_tokens":null}}})",
       true},
      {R"({"type":"content_block_start","index":0,"content_block":{"type":"text","text":""}})",
       true},
      {R"({"content_block":{"text":"","type":"text"},"index":0,"type":"content_block_start"})",
       true},
      {R"({"type":"content_block_start","index":1,"content_block":{"type":"tool_use","id":"toolu_01","name":"bash","input":{}}})",
       true},
      {R"({"type":"content_block_start","index":1,"content_block":{"type":"tool_use","id":"toolu_01","name":"bash","input":null}})",
       true},
      {R"({"type":"content_block_start","index":0,"content_block":{"type":"thinking","thinking":"","signature":"s"}})",
       true},
      {R"({"type":"content_block_start","index":0,"content_block":{"type":"redacted_thinking","data":"opaque"}})",
       true},
      {R"({"type":"content_block_start","index":0,"content_block":{"type":"server_tool_use","id":"s","name":"web_search","input":{"query":"x"}}})",
       true},
      {R"( { "type" : "content_block_stop" , "index" : 1 } )", true},
      {R"({"type":"message_delta","delta":{"stop_reason":"tool_use","stop_sequence":null},"usage":{"output_tokens":20}})",
       true},
      {R"({"delta":{"stop_reason":"stop_sequence","stop_sequence":"\n\nHuman:"},"type":"message_delta","usage":{"output_tokens":20}})",
       true},
      {R"({"type":"message_delta","delta":{"stop_reason":"pause_turn"},"usage":null})", true},
      {R"({"type":"message_stop"})", true},
      {R"({"type":"ping"})", true},
      {R"({"type":"error","error":{"type":"overloaded_error","message":"Overloaded","details":null}})",
       true},
      {R"({"delta":{"text":"Hi \"there\"\n\u00e9","type":"text_delta"},"index":0,"type":"content_block_delta"})",
       true},
      {R"({"delta":{"partial_json":"{\"command\": \"ec","type":"input_json_delta"},"index":1,"type":"content_block_delta"})",
       true},
      {R"({"index":2,"delta":{"thinking":"hm","type":"thinking_delta"},"type":"content_block_delta"})",
       true},
      {R"({"type":"content_block_delta","index":0,"delta":{"type":"citations_delta","citation":{"cited_text":"x","start":[0,-1.5e3,true,false,null]}}})",
       true},
      {R"({"type":"some_future_event","payload":{"a":[{"b":{}}],"c":""}})", true},
      // Tags are read where they lie unless written with escapes, which must still decode.
      {R"({"type":"content_block_\u0064elta","index":0,"delta":{"type":"text_\u0064elta","text":"x"}})",
       true},
      {R"({"type":"content_block_start","index":0,"content_block":{"type":"tool\u005fuse","id":"t","name":"n"}})",
       true},
      {R"({"type":"message\"stop"})", true},
      // Left to the general reader, which reads them.
      {R"({"type":"content_block_start","index":1,"content_block":{"type":"tool_use","id":"t","name":"n","input":{"a":1}}})",
       false},
      {R"({"type":"content_block_start","index":1,"content_block":{"type":"tool_use","id":"t","name":"n","input":{ }}})",
       false},
      {R"({"typ\u0065":"ping"})", false},
      {R"({"type":"ping","type":"message_stop"})", false},
      {R"({"type":"content_block_stop","index":1.0})", false},
      {R"({"type":"content_block_stop","index":1e0})", false},
      {R"({"type":"ping","x":18446744073709551615})", false},
      {"{\"type\":\"ping\",\"\xC3\xA9\":1}", false},
      {R"({"type":"ping","x":[[[[[[[[[[[[[[[[[[[[1]]]]]]]]]]]]]]]]]]]]})", false},
      {"\xEF\xBB\xBF{\"type\":\"ping\"}", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data);
    const auto direct = readAnthropicStreamEventDirectly(c.data);
    // Pins down the division of work in both directions. Without it, a direct reader that declined
    // everything would pass, because the comparison below runs only when it returns an event.
    EXPECT_EQ(direct.has_value(), c.isDirect);
    const auto general = tryDecode(c.data);
    // For rows marked false this is the only check on the general reader: the text must be
    // readable, but which event it yields is not compared with anything.
    ASSERT_TRUE(general.has_value());
    if (direct) {
      EXPECT_EQ(*direct, *general);
    }
  }
}

// The shortcut for text, JSON and thinking fragments must read exactly what the general reader
// reads, and step aside for everything else.
TEST(AnthropicStreamEvent, CompactDeltaReaderAgreesWithTheGeneralReader) {
  // The accepted layout is exact, down to spacing and member order. One space after the first
  // colon, a space before the end, or an additional member in the delta is enough for the reader
  // to step aside, although the JSON stays valid. The index follows the same limit as elsewhere:
  // 4294967295 is taken and 4294967296 is not.
  const struct {
    std::string data;
    // False covers both valid texts in another layout and malformed ones, so the loop does not ask
    // the general reader about those rows.
    bool isCompact;
  } cases[] = {
      {R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"Hi"}})",
       true},
      {R"({"type":"content_block_delta","index":12,"delta":{"type":"text_delta","text":""}})",
       true},
      {R"({"type":"content_block_delta","index":1,"delta":{"type":"input_json_delta","partial_json":"{\"a\": [1, \"\\\\\"]"}})",
       true},
      {R"({"type":"content_block_delta","index":0,"delta":{"type":"thinking_delta","thinking":"x\ty\nz\/\b\f\r"}})",
       true},
      {R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"\u00e9\u4e2d\ud83d\ude00 é"}})",
       true},
      {R"({"type":"content_block_delta","index":4294967295,"delta":{"type":"text_delta","text":"a"}})",
       true},
      // Fragments longer than a machine word, with the character that ends a plain run at
      // different places within and across words.
      {R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"The quick brown fox jumps over"}})",
       true},
      {R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"quoted \"words\" and a back\\slash"}})",
       true},
      {"{\"type\":\"content_block_delta\",\"index\":0,\"delta\":{\"type\":\"text_delta\",\"text\":"
       "\"na\xC3\xAFve r\xC3\xA9sum\xC3\xA9 \xE4\xB8\xAD\xF0\x9F\x98\x80 and \x7F DEL\"}}",
       true},
      // Everything below goes the general way (and may fail there).
      {R"({"type":"content_block_delta","index":4294967296,"delta":{"type":"text_delta","text":"a"}})",
       false},
      {R"({"type":"content_block_delta","index":01,"delta":{"type":"text_delta","text":"a"}})",
       false},
      {R"({"type":"content_block_delta","index":1.0,"delta":{"type":"text_delta","text":"a"}})",
       false},
      {R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"\ud83d"}})",
       false},
      {R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"\ude00"}})",
       false},
      {R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"\x"}})",
       false},
      {"{\"type\":\"content_block_delta\",\"index\":0,\"delta\":{\"type\":\"text_delta\",\"text\":"
       "\"a\tb\"}}",
       false},
      {R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"a"}} )",
       false},
      {"{\"type\":\"content_block_delta\",\"index\":0,\"delta\":{\"type\":\"text_delta\",\"text\":"
       "\"eleven char\x01s\"}}",
       false},
      {R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"a long fragment that never ends}})",
       false},
      {R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"a","x":1}})",
       false},
      {R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"a"}})"
       "}",
       false},
      {R"({"type": "content_block_delta","index":0,"delta":{"type":"text_delta","text":"a"}})",
       false},
      {R"({"type":"content_block_delta","index":0,"delta":{"type":"signature_delta","signature":"s"}})",
       false},
      {R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"unterminated})",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data);
    const auto compact = readCompactAnthropicDelta(c.data);
    EXPECT_EQ(compact.has_value(), c.isCompact);
    if (compact) {
      // The left side is a plain event and the right side an optional, so the check also fails if
      // the general reader refuses a text that the shortcut accepted. That is why no separate
      // assertion on the general reader is needed here.
      EXPECT_EQ(AnthropicStreamEvent(*compact), tryDecode(c.data));
    }
  }
}

// Absent values are not written the same way for all records: a usage record writes 0 for a count
// it does not have, while the other records leave an absent member out. The comparison is on the
// text, so member order counts too.
TEST(AnthropicStreamEvent, WritesRecordsWithTheirWireKeys) {
  EXPECT_EQ(
      platform::dumpJson(platform::encode(AnthropicUsage{})),
      R"({"input_tokens":0,"output_tokens":0,"cache_creation_input_tokens":0,"cache_read_input_tokens":0})");
  EXPECT_EQ(platform::dumpJson(platform::encode(AnthropicStreamMessageDelta{})), "{}");
  // The stop reason is written from its enum value, so an unrecognised one comes out as "other",
  // whereas the stop sequence keeps its own text.
  EXPECT_EQ(platform::dumpJson(
                platform::encode(AnthropicStreamMessageDelta{AnthropicStopReason::other, "END"})),
            R"({"stop_reason":"other","stop_sequence":"END"})");
  EXPECT_EQ(platform::dumpJson(platform::encode(AnthropicStreamError{"overloaded_error", "x"})),
            R"({"type":"overloaded_error","message":"x"})");
  // An absent usage is dropped as a whole, unlike the absent counts inside a usage record, which
  // are written as zeros.
  EXPECT_EQ(
      platform::dumpJson(platform::encode(AnthropicStreamMessageStart{"m", "x", std::nullopt})),
      R"({"id":"m","model":"x"})");
}

// A count present in the later report replaces the earlier one and is not added to it: 1 followed
// by 25 gives 25, not 26. Counts the later report lacks keep their earlier values, here 100, 10
// and 40.
TEST(AnthropicUsage, LaterReportsOverrideOnlyTheCountsTheyCarry) {
  const AnthropicUsage start{100U, 1U, 10U, 40U};
  const AnthropicUsage delta{std::nullopt, 25U, std::nullopt, std::nullopt};
  EXPECT_EQ(start.mergedWith(delta), (AnthropicUsage{100U, 25U, 10U, 40U}));
  // Neither report carries an input count, and the accessor then gives 0.
  EXPECT_EQ(AnthropicUsage{}.mergedWith(delta).input(), 0U);
}

// A missing reason counts as a normal stop, but a reason with unfamiliar spelling counts as an
// error: "end_turn" gives stop and "End_Turn" gives error.
TEST(AnthropicStopReason, MapsToTheEngineStopReason) {
  const struct {
    // Empty stands for a message that carries no stop reason, which differs from one whose reason
    // is not recognised.
    std::optional<std::string> wire;
    StopReason expected;
  } cases[] = {
      {std::nullopt, StopReason::stop},    {"end_turn", StopReason::stop},
      {"stop_sequence", StopReason::stop}, {"max_tokens", StopReason::length},
      {"tool_use", StopReason::toolUse},   {"refusal", StopReason::error},
      {"End_Turn", StopReason::error},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.wire.value_or("<none>"));
    std::optional<AnthropicStopReason> reason;
    // Converted only when there is wire text, so that the mapping receives an empty optional for
    // the first row.
    if (c.wire) reason = anthropicStopReasonFromString(*c.wire);
    EXPECT_EQ(mapAnthropicStopReason(reason), c.expected);
  }
  // Reading and writing back does not restore an unrecognised reason: "pause_turn" returns as
  // "other". The recognised "refusal" survives the round trip, although it maps to the engine's
  // error as well.
  EXPECT_EQ(platform::dumpJson(platform::encode(anthropicStopReasonFromString("pause_turn"))),
            "\"other\"");
  EXPECT_EQ(platform::dumpJson(platform::encode(anthropicStopReasonFromString("refusal"))),
            "\"refusal\"");
}

}  // namespace
}  // namespace brivel::agent
