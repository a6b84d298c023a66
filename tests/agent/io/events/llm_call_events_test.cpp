/*
 * Checks the JSON form of the events for the start, completion and failure of a model call, and of
 * the purpose they carry. Documents are mostly built by callJson around the encoded sample model,
 * so a case spells out just the members it varies. The tests cover which optional members are
 * written, how absent differs from empty, which error a malformed document gives, and that
 * non-finite numbers stop encoding.
 */
#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "agent/io/events/lifecycle_event_samples.hpp"
#include "agent/io/events/llm_call_completed.hpp"
#include "agent/io/events/llm_call_failed.hpp"
#include "agent/io/events/llm_call_started.hpp"
#include "agent/io/events/llm_run_purpose.hpp"
#include "platform/json_coding.hpp"

namespace brivel::agent {
namespace {

using namespace event_samples;  // NOLINT(google-build-using-namespace)
using Kind = platform::JsonDecodingError::Kind;

// Encoding the sample on each call keeps these documents in step with the model's stored form,
// with no second copy to maintain.
std::string modelJson() { return platform::dumpJson(platform::encode(sampleModel())); }

// A payload object whose members are written in the given order, with the sample model.
std::string callJson(const std::string& membersBeforeModel, const std::string& membersAfter = "") {
  // No commas are added here: non-empty `membersBeforeModel` must end with one and non-empty
  // `membersAfter` must start with one. For example `"id":"L1",` gives
  // `{"id":"L1","model":{...}}`.
  return "{" + membersBeforeModel + R"("model":)" + modelJson() + membersAfter + "}";
}

TEST(LLMRunPurpose, EveryPurposeIsItsExactText) {
  for (const auto purpose :
       {LLMRunPurpose::userTurn, LLMRunPurpose::compaction, LLMRunPurpose::titleGeneration}) {
    SCOPED_TRACE(std::string(toString(purpose)));
    EXPECT_EQ(llmRunPurposeFromString(toString(purpose)), purpose);
    const auto json = platform::encode(purpose);
    EXPECT_EQ(json, Json(std::string(toString(purpose))));
    EXPECT_EQ(platform::decode<LLMRunPurpose>(json), purpose);
  }
  // The loop would still pass if toString and the parser changed together, so one stored spelling
  // is pinned as a literal.
  EXPECT_EQ(toString(LLMRunPurpose::titleGeneration), "titleGeneration");
  // Matching is exact: other letter case, snake case and the empty string all give no purpose
  // rather than a default.
  for (const char* text : {"UserTurn", "userturn", "user_turn", ""}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(llmRunPurposeFromString(text), std::nullopt);
  }
}

TEST(LLMCallCompleted, WritesOnlyThePresentOptionals) {
  const LLMCallCompleted bare{LLMCallID("L1"), LLMRunPurpose::userTurn, sampleModel(),
                              std::nullopt, std::nullopt};
  const auto json = platform::encode(bare);
  // The three members are `id`, `purpose` and `model`; an absent optional written as null would
  // raise the count. ASSERT ends the test at this point because the next lines depend on those
  // members.
  ASSERT_EQ(json.size(), 3U);
  EXPECT_EQ(json.begin().key(), "id");
  EXPECT_EQ(json["purpose"], "userTurn");
  EXPECT_EQ(platform::decode<Model>(json["model"]), sampleModel());

  // The null response identifier reads as absent and `extra` is skipped, so encoding again gives
  // the same three members.
  const auto decoded = decodeText<LLMCallCompleted>(
      callJson(R"("id":"L1","purpose":"userTurn",)", R"(,"providerResponseId":null,"extra":1)"));
  EXPECT_EQ(decoded, bare);
  EXPECT_EQ(platform::encode(decoded), json);
}

TEST(LLMCallCompleted, AbsentUsageDiffersFromZeroUsage) {
  const LLMCallCompleted absent{LLMCallID("L1"), LLMRunPurpose::userTurn, sampleModel(),
                                std::nullopt, std::nullopt};
  auto zero = absent;
  // A default-constructed usage is present, so it must not equal std::nullopt. The empty response
  // identifier below follows the same rule: merging empty with absent would lose whether anything
  // was reported.
  zero.usage = Usage{};
  EXPECT_NE(absent, zero);
  auto otherHeader = absent;
  // The sample's value is "blue", so this shows that the comparison reaches into the model's
  // headers.
  otherHeader.model.headers = std::map<std::string, std::string>{{"X-Route", "green"}};
  EXPECT_NE(absent, otherHeader);
  auto emptyResponseId = absent;
  emptyResponseId.providerResponseId = "";
  EXPECT_NE(absent, emptyResponseId);
}

TEST(LLMCallFailed, ModelIsOptionalAndErrorRequired) {
  const LLMCallFailed expected{LLMCallID("T1.llm"), LLMRunPurpose::userTurn, std::nullopt,
                               AgentFailure::provider("LLM call failed", std::nullopt)};
  // A missing model and a null one both decode to std::nullopt, and both are written without the
  // key, so the second document comes out shorter than it went in.
  for (const char* json :
       {R"({"id":"T1.llm","purpose":"userTurn","error":{"provider":{"message":"LLM call failed"}}})",
        R"({"id":"T1.llm","purpose":"userTurn","model":null,"error":{"provider":{"message":"LLM call failed"}}})"}) {
    SCOPED_TRACE(json);
    const auto decoded = decodeText<LLMCallFailed>(json);
    EXPECT_EQ(decoded, expected);
    EXPECT_EQ(
        platform::dumpJson(platform::encode(decoded)),
        R"({"id":"T1.llm","purpose":"userTurn","error":{"provider":{"message":"LLM call failed"}}})");
  }
}

TEST(LLMCallEvents, PurposesNothingProducesStillRoundTrip) {
  for (const char* purpose : {"compaction", "titleGeneration"}) {
    SCOPED_TRACE(purpose);
    const auto json = callJson(std::string(R"("id":"L1","purpose":")") + purpose + R"(",)");
    // Both sides are compared as JSON values. The sample model has its optional members set, so
    // none of them can go missing unnoticed on the way.
    EXPECT_EQ(reencode<LLMCallStarted>(json), platform::parseJson(json));
  }
}

TEST(LLMCallEvents, RefuseMalformedPayloads) {
  // Erasing members from a valid encoding leaves a document with no other fault.
  // `costReportedByServer` is required, while `headers` and `promptCaching` may be absent.
  auto withoutCostReported = platform::encode(sampleModel());
  withoutCostReported.erase("costReportedByServer");
  auto withoutHeaders = platform::encode(sampleModel());
  withoutHeaders.erase("headers");
  withoutHeaders.erase("promptCaching");
  // A model without its optional members still reads.
  EXPECT_NO_THROW((void)decodeText<LLMCallStarted>(
      R"({"id":"L1","purpose":"userTurn","model":)" + platform::dumpJson(withoutHeaders) + "}"));

  // An unknown purpose of the right JSON type is dataCorrupted and its text appears in the
  // description, whereas a number is a typeMismatch. Faults inside the model carry the outer
  // member in their path, as in `model.costReportedByServer`.
  expectDecodingFailures<LLMCallStarted>({
      {callJson(R"("purpose":"userTurn",)"), Kind::keyNotFound, "id"},
      {callJson(R"("id":null,"purpose":"userTurn",)"), Kind::valueNotFound, "id"},
      {callJson(R"("id":"L1",)"), Kind::keyNotFound, "purpose"},
      {callJson(R"("id":"L1","purpose":"UserTurn",)"), Kind::dataCorrupted, "purpose",
       "Cannot initialize LLMRunPurpose from invalid String value UserTurn"},
      {callJson(R"("id":"L1","purpose":1,)"), Kind::typeMismatch, "purpose"},
      {R"({"id":"L1","purpose":"userTurn"})", Kind::keyNotFound, "model"},
      {R"({"id":"L1","purpose":"userTurn","model":)" + platform::dumpJson(withoutCostReported) +
           "}",
       Kind::keyNotFound, "model.costReportedByServer"},
  });
  expectDecodingFailures<LLMCallFailed>({
      {R"({"id":"L1","purpose":"userTurn"})", Kind::keyNotFound, "error"},
  });
  // Token counts must be whole numbers, so 1.5 is refused at `usage.input`, although costs may be
  // fractions. The other usage members are filled in so that the error can come from `input`
  // alone.
  expectDecodingFailures<LLMCallCompleted>({
      {callJson(R"("id":"L1","purpose":"userTurn",)",
                R"(,"usage":{"input":1.5,"output":0,"cacheRead":0,"cacheWrite":0,"totalTokens":0,"cost":{"input":0,"output":0,"cacheRead":0,"cacheWrite":0,"total":0}})"),
       Kind::typeMismatch, "usage.input"},
      {callJson(R"("id":"L1","purpose":"userTurn",)", R"(,"providerResponseId":7)"),
       Kind::typeMismatch, "providerResponseId"},
  });
}

TEST(LLMCallEvents, NonFiniteAmountsCannotBeWritten) {
  auto model = sampleModel();
  // JSON has no notation for NaN or infinity, so encoding has to throw instead of writing a
  // document that could not be read back. One bad amount sits in the model's cost and the other in
  // the usage's cost, which covers both places.
  model.cost.input = std::numeric_limits<double>::quiet_NaN();
  EXPECT_THROW((void)platform::encode(LLMCallStarted{LLMCallID("L1"), LLMRunPurpose::userTurn,
                                                     model}),
               platform::JsonEncodingError);
  auto usage = sampleUsage();
  usage.cost.total = std::numeric_limits<double>::infinity();
  EXPECT_THROW((void)platform::encode(LLMCallCompleted{LLMCallID("L1"), LLMRunPurpose::userTurn,
                                                       sampleModel(), std::nullopt, usage}),
               platform::JsonEncodingError);
}

}  // namespace
}  // namespace brivel::agent
