/*
 * Covers two event payloads, the branch change with its reason and the resource diagnostics list,
 * at the level below the event envelope. Accepted JSON is decoded, compared with a hand-built
 * value and written again, which shows where the output differs from the input. Malformed JSON
 * goes through a shared helper with the expected error kind and path. Each test builds its own
 * values and relies on no other.
 */
#include <string>

#include <gtest/gtest.h>

#include "agent/io/events/branch_change_reason.hpp"
#include "agent/io/events/branch_changed.hpp"
#include "agent/io/events/lifecycle_event_samples.hpp"
#include "agent/io/events/resource_diagnostics_updated.hpp"
#include "platform/json_coding.hpp"

namespace brivel::agent {
namespace {

using namespace event_samples;  // NOLINT(google-build-using-namespace)
using Kind = platform::JsonDecodingError::Kind;

TEST(BranchChangeReason, EveryReasonIsItsExactText) {
  // The one text per reason is checked through three routes (toString, parsing from a string and
  // JSON encoding), so they cannot drift apart.
  const struct {
    BranchChangeReason reason;
    const char* text;
  } cases[] = {{BranchChangeReason::retry, "retry"},
               {BranchChangeReason::navigate, "navigate"},
               {BranchChangeReason::compact, "compact"},
               {BranchChangeReason::takeOver, "takeOver"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(toString(c.reason), c.text);
    EXPECT_EQ(branchChangeReasonFromString(c.text), c.reason);
    EXPECT_EQ(platform::encode(c.reason), Json(c.text));
  }
  // Near misses must give no value: changed capitals, a longer related word and the empty string.
  // Note that "takeover" fails because the stored text has a capital O.
  for (const char* text : {"Navigate", "RETRY", "compaction", "takeover", ""}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(branchChangeReasonFromString(text), std::nullopt);
  }
}

TEST(BranchChanged, LeavesOutAbsentPositions) {
  // The written text is listed separately because it need not equal the input. Null positions and
  // unknown members disappear, and members come out as from, to, reason whatever order they were
  // read in. The third row starts with reason first and a null "to", and is written as
  // {"from":"e1","reason":"retry"}.
  const struct {
    const char* json;
    BranchChanged expected;
    const char* written;
  } cases[] = {
      {R"({"reason":"compact"})", {std::nullopt, std::nullopt, BranchChangeReason::compact},
       R"({"reason":"compact"})"},
      {R"({"from":null,"to":"e2","reason":"navigate","note":1})",
       {std::nullopt, AgentEventID("e2"), BranchChangeReason::navigate},
       R"({"to":"e2","reason":"navigate"})"},
      {R"({"reason":"retry","to":null,"from":"e1"})",
       {AgentEventID("e1"), std::nullopt, BranchChangeReason::retry},
       R"({"from":"e1","reason":"retry"})"},
      {R"({"from":"e1","to":"e1","reason":"retry"})",
       {AgentEventID("e1"), AgentEventID("e1"), BranchChangeReason::retry},
       R"({"from":"e1","to":"e1","reason":"retry"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    const auto decoded = decodeText<BranchChanged>(c.json);
    EXPECT_EQ(decoded, c.expected);
    EXPECT_EQ(platform::dumpJson(platform::encode(decoded)), c.written);
  }
  // An absent position is not a wildcard: it differs from a present one even when the other fields
  // agree.
  EXPECT_NE((BranchChanged{std::nullopt, AgentEventID("e2"), BranchChangeReason::retry}),
            (BranchChanged{AgentEventID("e1"), AgentEventID("e2"), BranchChangeReason::retry}));
  EXPECT_NE((BranchChanged{std::nullopt, std::nullopt, BranchChangeReason::retry}),
            (BranchChanged{std::nullopt, std::nullopt, BranchChangeReason::navigate}));
}

TEST(BranchChanged, RefusesMalformedPayloads) {
  // A reason of the wrong JSON type is a type mismatch, while a string that names no reason counts
  // as corrupted data and its message quotes the text. Identifiers are stored as bare strings, so
  // wrapping one in an object with "rawValue" is refused.
  expectDecodingFailures<BranchChanged>({
      {R"({"from":"e1"})", Kind::keyNotFound, "reason"},
      {R"({"reason":null})", Kind::valueNotFound, "reason"},
      {R"({"reason":3})", Kind::typeMismatch, "reason"},
      {R"({"reason":"Navigate"})", Kind::dataCorrupted, "reason",
       "Cannot initialize BranchChangeReason from invalid String value Navigate"},
      {R"({"reason":"retry","from":1})", Kind::typeMismatch, "from"},
      {R"({"reason":"retry","to":{"rawValue":"e1"}})", Kind::typeMismatch, "to"},
  });
}

TEST(ResourceDiagnosticsUpdated, WritesTheWholeListInOrder) {
  // An empty list is written out as [] and not omitted, which matters because a missing
  // "diagnostics" key is refused on reading.
  EXPECT_EQ(platform::dumpJson(platform::encode(ResourceDiagnosticsUpdated{})),
            R"({"diagnostics":[]})");
  EXPECT_EQ(decodeText<ResourceDiagnosticsUpdated>(R"({"diagnostics":[],"x":1})"),
            ResourceDiagnosticsUpdated{});

  const ResourceDiagnostic first{ResourceDiagnosticSeverity::warning, "skills", "/a", "one"};
  // Having no path here, next to a first entry that has one, shows that the "path" member is left
  // out entirely and not written as null.
  const ResourceDiagnostic second{ResourceDiagnosticSeverity::error, "promptTemplates",
                                  std::nullopt, "two"};
  const ResourceDiagnosticsUpdated payload{{first, second}};
  const auto text = platform::dumpJson(platform::encode(payload));
  EXPECT_EQ(text,
            R"({"diagnostics":[{"severity":"warning","source":"skills","path":"/a","message":"one"},)"
            R"({"severity":"error","source":"promptTemplates","message":"two"}]})");
  EXPECT_EQ(decodeText<ResourceDiagnosticsUpdated>(text), payload);
  // The same two entries in reverse order make a different payload.
  EXPECT_NE(payload, (ResourceDiagnosticsUpdated{{second, first}}));
}

TEST(ResourceDiagnosticsUpdated, OneBadDiagnosticFailsTheList) {
  // There is no partial result: in the last row the first entry is valid, yet "warn" in the second
  // fails the whole decode, and the path names index 1.
  expectDecodingFailures<ResourceDiagnosticsUpdated>({
      {"{}", Kind::keyNotFound, "diagnostics"},
      {R"({"diagnostics":null})", Kind::valueNotFound, "diagnostics"},
      {R"({"diagnostics":{}})", Kind::typeMismatch, "diagnostics"},
      {R"({"diagnostics":[{"severity":"warning","source":"s","message":"m"},{"severity":"warn","source":"s","message":"m"}]})",
       Kind::dataCorrupted, "diagnostics[1].severity"},
  });
}

}  // namespace
}  // namespace brivel::agent
