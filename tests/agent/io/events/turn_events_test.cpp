/*
 * Tests the JSON form and the equality of the payloads that mark a turn's start, its prompt and
 * its end, together with the reason for ending. A reason is an object keyed by its case, and a
 * failed one nests an agent failure under "_0". Tables pair each input with the text expected
 * after decoding and encoding, so they show what is dropped on the way. Malformed documents are
 * checked through expectDecodingFailures by error kind and path.
 */
#include <string>

#include <gtest/gtest.h>

#include "agent/io/events/lifecycle_event_samples.hpp"
#include "agent/io/events/prompted.hpp"
#include "agent/io/events/turn_end_reason.hpp"
#include "agent/io/events/turn_ended.hpp"
#include "agent/io/events/turn_started.hpp"
#include "platform/json_coding.hpp"

namespace brivel::agent {
namespace {

using namespace event_samples;  // NOLINT(google-build-using-namespace)
using Kind = platform::JsonDecodingError::Kind;

TEST(TurnEndReason, ReadsEachCaseAndIgnoresWhatNoCaseReads) {
  // Members that no case reads are skipped wherever they stand: inside "completed", beside it, or
  // next to "_0" in "failed".
  const struct {
    const char* json;
    TurnEndReason expected;
    // Differs from json where something was dropped; {"completed":{"_0":1}} comes back as
    // {"completed":{}}.
    const char* written;
  } cases[] = {
      {R"({"completed":{}})", TurnEndReason::completed(), R"({"completed":{}})"},
      {R"({"completed":{"_0":1}})", TurnEndReason::completed(), R"({"completed":{}})"},
      {R"({"completed":{},"note":"x"})", TurnEndReason::completed(), R"({"completed":{}})"},
      {R"({"aborted":{}})", TurnEndReason::aborted(), R"({"aborted":{}})"},
      {R"({"interrupted":{}})", TurnEndReason::interrupted(), R"({"interrupted":{}})"},
      {R"({"failed":{"_0":{"provider":{"message":"LLM call failed"}},"x":1}})",
       TurnEndReason::failed(AgentFailure::provider("LLM call failed", std::nullopt)),
       R"({"failed":{"_0":{"provider":{"message":"LLM call failed"}}}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    const auto reason = decodeText<TurnEndReason>(c.json);
    EXPECT_EQ(reason, c.expected);
    EXPECT_EQ(platform::dumpJson(platform::encode(reason)), c.written);
  }
}

TEST(TurnEndReason, RefusesMalformedReasons) {
  // Key names are matched exactly, so "Completed" counts as no key and fails like "{}". An empty
  // path stands for the reason itself, and errors deeper down name the case first, as in
  // "failed._0".
  expectDecodingFailures<TurnEndReason>({
      {"{}", Kind::typeMismatch, "", kKeyCountText},
      {R"({"completed":{},"aborted":{}})", Kind::typeMismatch, "", kKeyCountText},
      {R"({"Completed":{}})", Kind::typeMismatch, "", kKeyCountText},
      {R"({"completed":true})", Kind::typeMismatch, "completed"},
      {R"({"completed":null})", Kind::valueNotFound, "completed"},
      {R"({"failed":{}})", Kind::keyNotFound, "failed._0"},
      {R"({"failed":{"_0":{}}})", Kind::typeMismatch, "failed._0", kKeyCountText},
      {R"("completed")", Kind::typeMismatch, ""},
  });
}

TEST(TurnEndReason, FailedReasonsCompareTheirFailures) {
  EXPECT_EQ(TurnEndReason::failed(AgentFailure::quota("q")),
            TurnEndReason::failed(AgentFailure::quota("q")));
  EXPECT_NE(TurnEndReason::failed(AgentFailure::quota("q")),
            TurnEndReason::failed(AgentFailure::quota("r")));
  // A turn that failed with a cancellation is not the same as an aborted one, even though both
  // describe a stopped turn.
  EXPECT_NE(TurnEndReason::failed(AgentFailure::cancelled()), TurnEndReason::aborted());
  EXPECT_NE(TurnEndReason::completed(), TurnEndReason::interrupted());
  // The turn ids match, so the difference has to come from the failure message nested two levels
  // below the event.
  const TurnEnded first{TurnID("T1"), TurnEndReason::failed(AgentFailure::internalError("a"))};
  const TurnEnded second{TurnID("T1"), TurnEndReason::failed(AgentFailure::internalError("b"))};
  EXPECT_NE(first, second);
}

TEST(TurnEvents, RoundTripThePartsExamples) {
  EXPECT_EQ(platform::dumpJson(platform::encode(TurnStarted{TurnID("T1")})), R"({"turnId":"T1"})");
  // Reading takes the keys in either order, here with "reason" first, while writing puts "turnId"
  // first.
  EXPECT_EQ(decodeText<TurnEnded>(R"({"reason":{"aborted":{}},"turnId":"T1"})"),
            (TurnEnded{TurnID("T1"), TurnEndReason::aborted()}));
  EXPECT_EQ(platform::dumpJson(platform::encode(TurnEnded{TurnID("T1"), TurnEndReason::aborted()})),
            R"({"turnId":"T1","reason":{"aborted":{}}})");
  EXPECT_EQ(decodeText<Prompted>(R"({"turnId":"T1","messageId":"m1","content":[]})"),
            (Prompted{TurnID("T1"), "m1", {}}));
}

TEST(Prompted, LeavesOutAnAbsentMessageId) {
  // A missing and a null messageId both vanish from the output, but an empty string is a real
  // value and is kept. The third row also arrives with content first and leaves in the fixed order
  // turnId, messageId, content.
  const struct {
    const char* json;
    const char* written;
  } cases[] = {
      {R"({"turnId":"T1","content":[]})", R"({"turnId":"T1","content":[]})"},
      {R"({"turnId":"T1","messageId":null,"content":[]})", R"({"turnId":"T1","content":[]})"},
      {R"({"content":[{"text":{"_0":"a"}}],"turnId":"T1","messageId":"","x":1})",
       R"({"turnId":"T1","messageId":"","content":[{"text":{"_0":"a"}}]})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(platform::dumpJson(reencode<Prompted>(c.json)), c.written);
  }
}

TEST(Prompted, ComparesMessageIdsAndContentInOrder) {
  const Prompted base{TurnID("T1"), std::nullopt,
                      {AgentContent::text("a"), AgentContent::text("b")}};
  // Each variant copies base and changes a single member, so an inequality with base can only come
  // from that member.
  auto emptyId = base;
  emptyId.messageId = "";
  EXPECT_NE(base, emptyId);
  auto reordered = base;
  reordered.content = {AgentContent::text("b"), AgentContent::text("a")};
  EXPECT_NE(base, reordered);
  auto composed = base;
  // The UTF-8 bytes of a precomposed letter, compared below with "e" and a combining accent. A hex
  // escape swallows every hex digit that follows it, so text added after one needs a separate
  // literal.
  composed.messageId = "caf\xC3\xA9";
  auto decomposed = base;
  decomposed.messageId = "cafe\xCC\x81";
  EXPECT_EQ(composed, decomposed);
}

TEST(TurnEvents, RefuseMissingOrMistypedMembers) {
  expectDecodingFailures<TurnStarted>({
      {"{}", Kind::keyNotFound, "turnId"},
      {R"({"turnId":null})", Kind::valueNotFound, "turnId"},
      {R"({"turnId":1})", Kind::typeMismatch, "turnId"},
      {R"(["T1"])", Kind::typeMismatch, ""},
  });
  expectDecodingFailures<TurnEnded>({
      {R"({"turnId":"T1"})", Kind::keyNotFound, "reason"},
      {R"({"turnId":"T1","reason":"completed"})", Kind::typeMismatch, "reason"},
  });
  // The path joins list index, case name and payload key, so an empty text item in first place is
  // reported at content[0].text._0.
  expectDecodingFailures<Prompted>({
      {R"({"turnId":"T1"})", Kind::keyNotFound, "content"},
      {R"({"turnId":"T1","content":{}})", Kind::typeMismatch, "content"},
      {R"({"turnId":"T1","messageId":5,"content":[]})", Kind::typeMismatch, "messageId"},
      {R"({"turnId":"T1","content":[{"text":{}}]})", Kind::keyNotFound, "content[0].text._0"},
  });
}

}  // namespace
}  // namespace brivel::agent
