/*
 * Checks the JSON form of four streamed payloads: content deltas, completed content, reasoning
 * deltas and completed reasoning. Written text is compared with fixture documents, while reading
 * is tried on stored documents, on ones with unknown or null members, and on a table of malformed
 * ones that must each give a particular error. Two builders fix the turn and call identifiers so
 * that a test spells out just the fields it cares about. The helpers in event_payload_testing.hpp
 * do the encoding, parsing and comparing; the tests share no mutable state, so they can run in any
 * order.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "agent/io/events/content_completed.hpp"
#include "agent/io/events/content_delta.hpp"
#include "agent/io/events/content_delta_value.hpp"
#include "agent/io/events/event_payload_testing.hpp"
#include "agent/io/events/reasoning_completed.hpp"
#include "agent/io/events/reasoning_delta.hpp"
#include "platform/json_coding.hpp"

namespace brivel::agent {
namespace {

using platform::JsonDecodingError;
using Kind = JsonDecodingError::Kind;
using testing::decodingErrorOf;
using testing::kKeyCountDescription;
using testing::readJson;
using testing::writeJson;

ContentDelta contentDelta(std::string text) {
  return {TurnID("T1"), ContentBlockID("m1.block.0"), LLMCallID("m1"),
          ContentDeltaValue::text(std::move(text))};
}

// `signature` is optional so that a caller can tell no signature (std::nullopt) from one that is
// present but empty; the tests rely on the two staying distinct. Designated initialisers have to
// follow the order in which the members are declared.
ReasoningCompleted reasoningCompleted(std::string blockId, std::string content,
                                      std::optional<std::string> signature, bool redacted) {
  return {.turnId = TurnID("T1"),
          .blockId = ContentBlockID(std::move(blockId)),
          .llmCallId = LLMCallID("m1"),
          .content = std::move(content),
          .signature = std::move(signature),
          .redacted = redacted};
}

TEST(ContentPayloads, WriteTheirStoredForms) {
  const auto fixture = testing::readEventFixture("content_payloads.json");
  // `written` refers into `fixture`, so the document must stay alive as a named local; calling
  // at() on the temporary result would leave the reference dangling.
  const auto& written = fixture.at("written");
  // The check compares dumped text, so the order in which an encoder emits its members is tested
  // too: reordering them fails here although the JSON object would mean the same.
  testing::expectWrittenForm(written, "contentDelta", contentDelta("H"));
  testing::expectWrittenForm(
      written, "contentCompleted",
      ContentCompleted{TurnID("T1"), ContentBlockID("m1.block.0"), LLMCallID("m1"),
                       AgentContent::text("Hello, world.")});
  testing::expectWrittenForm(
      written, "reasoningDelta",
      ReasoningDelta{TurnID("T1"), ContentBlockID("m1.block.1"), LLMCallID("m1"), "H"});
  testing::expectWrittenForm(
      written, "reasoningCompleted",
      reasoningCompleted("m1.block.1", "The user greets me.", "EqQBCkYIAxgCIkB", false));
  testing::expectWrittenForm(written, "reasoningCompletedUnsigned",
                             reasoningCompleted("m1.block.2", "", std::nullopt, true));
  // An empty signature must survive the round trip. An encoder that tested for emptiness instead
  // of presence would drop it, and the value read back would no longer be equal.
  testing::expectWrittenForm(written, "reasoningCompletedEmptySignature",
                             reasoningCompleted("m1.block.3", "x", "", false));
  // Empty strings are valid identifiers and valid text; neither direction may take them for
  // missing members.
  testing::expectWrittenForm(
      written, "emptyIdentifiers",
      ContentDelta{TurnID(""), ContentBlockID(""), LLMCallID(""), ContentDeltaValue::text("")});
}

// Only reading is checked, because these documents do not have the writers' member order: sorted,
// `blockId` comes before `turnId`, whereas the writer puts `turnId` first.
TEST(ContentPayloads, ReadTheSortedKeysOfTheEventLog) {
  const auto fixture = testing::readEventFixture("content_payloads.json");
  const auto& stored = fixture.at("stored");
  testing::expectReadsAs(stored, "contentDelta", contentDelta("H"));
  testing::expectReadsAs(stored, "contentCompleted",
                         ContentCompleted{TurnID("T1"), ContentBlockID("m1.block.0"),
                                          LLMCallID("m1"), AgentContent::text("Hello, world.")});
  testing::expectReadsAs(
      stored, "reasoningDelta",
      ReasoningDelta{TurnID("T1"), ContentBlockID("m1.block.1"), LLMCallID("m1"), "H"});
  testing::expectReadsAs(
      stored, "reasoningCompleted",
      reasoningCompleted("m1.block.1", "The user greets me.", "EqQBCkYIAxgCIkB", false));
}

TEST(ContentPayloads, IgnoreUnknownMembersAndDropThemOnRewrite) {
  // Unknown members sit at three depths: `zz` at the top, `note` beside the case key and `_1`
  // beside `_0`. `note` must not count as a case key, or `delta` would seem to hold two and be
  // refused.
  const auto delta =
      readJson<ContentDelta>(R"({"zz":[1],"turnId":"T1","blockId":"m1.block.0","llmCallId":"m1",)"
                             R"("delta":{"note":null,"text":{"_0":"H","_1":"ignored"}}})");
  EXPECT_EQ(delta, contentDelta("H"));
  EXPECT_EQ(
      writeJson(delta),
      R"({"turnId":"T1","blockId":"m1.block.0","llmCallId":"m1","delta":{"text":{"_0":"H"}}})");
}

TEST(ContentPayloads, NullSignatureReadsAsAbsent) {
  const auto read = readJson<ReasoningCompleted>(
      R"({"turnId":"T1","blockId":"m1.block.2","llmCallId":"m1","content":"","signature":null,)"
      R"("redacted":true})");
  EXPECT_EQ(read, reasoningCompleted("m1.block.2", "", std::nullopt, true));
  // The key is left out rather than written as null, so a null and a missing signature become the
  // same document after one rewrite. Null is accepted here because the member is optional; a null
  // `turnId` is refused with valueNotFound.
  EXPECT_EQ(
      writeJson(read),
      R"({"turnId":"T1","blockId":"m1.block.2","llmCallId":"m1","content":"","redacted":true})");
}

TEST(ContentPayloads, EqualityComparesEveryField) {
  // Each inequality against `base` changes a single field, so a field dropped from the comparison
  // shows up as one failing line.
  const auto base = reasoningCompleted("b", "text", std::nullopt, false);
  EXPECT_EQ(base, reasoningCompleted("b", "text", std::nullopt, false));
  EXPECT_NE(base, reasoningCompleted("b", "text", std::nullopt, true));
  EXPECT_NE(base, reasoningCompleted("c", "text", std::nullopt, false));
  EXPECT_NE(base, reasoningCompleted("b", "text", "", false));  // empty signature is present
  EXPECT_NE(base, reasoningCompleted("b", "text2", std::nullopt, false));

  EXPECT_NE(contentDelta("a"), contentDelta("b"));
  auto otherBlock = contentDelta("a");
  otherBlock.blockId = ContentBlockID("m1.block.1");
  EXPECT_NE(contentDelta("a"), otherBlock);
  // Texts and identifiers compare as Unicode text: composed and decomposed spellings agree.
  EXPECT_EQ(contentDelta("caf\u00e9"), contentDelta("cafe\u0301"));
  // Block identifier, content and signature are all spelled differently on the two sides, so
  // comparing any one of them byte by byte fails the check. In UTF-8 the composed letter is C3 A9
  // and the decomposed one 65 CC 81.
  EXPECT_EQ(reasoningCompleted("b\u00e9", "\u00e9", "\u00e9", false),
            reasoningCompleted("be\u0301", "e\u0301", "e\u0301", false));
}

TEST(ContentPayloads, RefuseMalformedDocuments) {
  // Each specialisation of decodingErrorOf has the same function pointer type whatever payload it
  // decodes, which lets one table mix all four.
  const auto delta = &decodingErrorOf<ContentDelta>;
  const auto completed = &decodingErrorOf<ContentCompleted>;
  // This payload's `delta` is a bare string, so the `{"text":{"_0":"a"}}` object that ContentDelta
  // requires is a typeMismatch here.
  const auto reasoningDelta = &decodingErrorOf<ReasoningDelta>;
  const auto reasoning = &decodingErrorOf<ReasoningCompleted>;
  // A missing member gives keyNotFound, a null one valueNotFound and a wrong type typeMismatch.
  // The path names the innermost member at fault: `"text":"a"` fails at `delta.text`, but
  // `"text":{}` at `delta.text._0`. An empty path is the document root. `Text` gives the same
  // error as `{}` because case keys are case-sensitive, so no known key is found.
  const testing::RefusedDocument documents[] = {
      {delta, "[]", Kind::typeMismatch, ""},
      {delta, R"({"blockId":"b","llmCallId":"l","delta":{"text":{"_0":"a"}}})", Kind::keyNotFound,
       "turnId"},
      {delta, R"({"turnId":null,"blockId":"b","llmCallId":"l","delta":{"text":{"_0":"a"}}})",
       Kind::valueNotFound, "turnId"},
      {delta, R"({"turnId":"t","blockId":7,"llmCallId":"l","delta":{"text":{"_0":"a"}}})",
       Kind::typeMismatch, "blockId"},
      {delta, R"({"turnId":"t","blockId":"b","llmCallId":"l"})", Kind::keyNotFound, "delta"},
      {delta, R"({"turnId":"t","blockId":"b","llmCallId":"l","delta":{}})", Kind::typeMismatch,
       "delta", kKeyCountDescription},
      {delta, R"({"turnId":"t","blockId":"b","llmCallId":"l","delta":{"Text":{"_0":"a"}}})",
       Kind::typeMismatch, "delta", kKeyCountDescription},
      {delta, R"({"turnId":"t","blockId":"b","llmCallId":"l","delta":"a"})", Kind::typeMismatch,
       "delta"},
      {delta, R"({"turnId":"t","blockId":"b","llmCallId":"l","delta":{"text":"a"}})",
       Kind::typeMismatch, "delta.text"},
      {delta, R"({"turnId":"t","blockId":"b","llmCallId":"l","delta":{"text":{}}})",
       Kind::keyNotFound, "delta.text._0"},
      {delta, R"({"turnId":"t","blockId":"b","llmCallId":"l","delta":{"text":{"_0":1}}})",
       Kind::typeMismatch, "delta.text._0"},
      {completed, R"({"turnId":"t","blockId":"b","llmCallId":"l","content":{}})",
       Kind::typeMismatch, "content", kKeyCountDescription},
      {completed,
       R"({"turnId":"t","blockId":"b","llmCallId":"l","content":{"text":{"_0":"a"},)"
       R"("video":{"_0":{"source":{"url":{"_0":"u"}},"mediaType":"video/mp4"}}}})",
       Kind::typeMismatch, "content", kKeyCountDescription},
      {completed, R"({"turnId":"t","blockId":"b","llmCallId":"l","content":"a"})",
       Kind::typeMismatch, "content"},
      {reasoningDelta,
       R"({"turnId":"t","blockId":"b","llmCallId":"l","delta":{"text":{"_0":"a"}}})",
       Kind::typeMismatch, "delta"},
      {reasoningDelta, R"({"turnId":"t","blockId":"b","llmCallId":"l","delta":null})",
       Kind::valueNotFound, "delta"},
      {reasoning, R"({"turnId":"t","blockId":"b","llmCallId":"l","content":"c"})",
       Kind::keyNotFound, "redacted"},
      {reasoning, R"({"turnId":"t","blockId":"b","llmCallId":"l","content":"c","redacted":0})",
       Kind::typeMismatch, "redacted"},
      {reasoning,
       R"({"turnId":"t","blockId":"b","llmCallId":"l","content":"c","redacted":"false"})",
       Kind::typeMismatch, "redacted"},
      {reasoning,
       R"({"turnId":"t","blockId":"b","llmCallId":"l","content":"c","signature":1,"redacted":false})",
       Kind::typeMismatch, "signature"},
      {reasoning, R"({"turnId":"t","blockId":"b","llmCallId":"l","redacted":false})",
       Kind::keyNotFound, "content"},
  };
  // The array converts to a span that takes its length from the type, so a new row needs no count.
  // A failing row does not stop the ones after it.
  testing::expectRefused(documents);
}

}  // namespace
}  // namespace brivel::agent
