/*
 * Fixes the stored form of MailboxContent: a `kind` object whose single recognised key names the
 * case, and a `body` list of content items. Values are checked against a fixture in both
 * directions, then malformed input is checked for error kind, path and, where given, wording.
 * Reading ignores members it does not know but is strict about the ones it needs. Equality covers
 * the case, its text and the body in order.
 */
#include "agent/messages/mailbox_content.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/json_coding.hpp"
#include "support/fixtures_directory.hpp"

namespace brivel::agent {
namespace {

using platform::JsonDecodingError;
using MailboxKind = MailboxContent::Kind;

Json readMailboxFixture(const std::string& name) {
  std::ifstream file(fixturesDirectory() + "/agent/commands/" + name);
  std::stringstream text;
  text << file.rdbuf();
  return platform::parseJson(text.str());
}

MailboxContent readMailbox(const char* text) {
  return platform::decode<MailboxContent>(platform::parseJson(text));
}

TEST(MailboxContent, EveryKindWritesItsStoredForm) {
  const auto stored = readMailboxFixture("mailbox_content.json");
  const struct {
    const char* name;
    MailboxContent value;
  } cases[] = {
      {"jobWithText", {MailboxKind::job("7"), {AgentContent::text("Task 7 finished.")}}},
      {"jobEmpty", {MailboxKind::job("7"), {}}},
      {"trigger",
       {MailboxKind::trigger("nightly"), {AgentContent::text("a"), AgentContent::text("b")}}},
      {"externalEmptyName", {MailboxKind::external(""), {}}},
  };
  // Writing and reading are each held against the fixture, so matching mistakes in the two cannot
  // cancel out. An empty body and an empty external name are valid and must survive.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto& json = stored.at(c.name);
    EXPECT_EQ(platform::encode(c.value), json);
    EXPECT_EQ(platform::decode<MailboxContent>(json), c.value);
  }
}

TEST(MailboxContent, DropsMembersItDoesNotRead) {
  // Unknown members sit at three depths: `x` in the payload, `note` beside the case key and
  // `extra` at the top. `note` does not count as a second key, so the kind still reads as a job.
  const auto content = readMailbox(R"({"kind":{"job":{"id":"7","x":0},"note":1},"body":[],"extra":true})");
  EXPECT_EQ(content, (MailboxContent{MailboxKind::job("7"), {}}));
  // Comparing the dumped text also fixes the member order, `kind` before `body`.
  EXPECT_EQ(platform::dumpJson(platform::encode(content)),
            R"({"kind":{"job":{"id":"7"}},"body":[]})");
}

TEST(MailboxContent, RefusesMalformedDeliveries) {
  // The one-key rule counts recognised keys only. `job` with `trigger` makes two; `{}` and `Job`
  // make none, since key matching is case-sensitive. All three fail at `kind`, whereas a problem
  // inside a payload is reported further down, such as `kind.job.id`.
  const struct {
    const char* json;
    JsonDecodingError::Kind kind;
    // An empty path stands for the outermost value, as in the `[]` row. List positions and payload
    // slots add their own parts, as in `body[0].text._0`.
    const char* path;
    const char* description;  // null when the reader's own wording applies
  } cases[] = {
      {R"({"kind":{"job":{"id":"7"},"trigger":{"id":"7"}},"body":[]})",
       JsonDecodingError::Kind::typeMismatch, "kind",
       "Invalid number of keys found, expected one."},
      {R"({"kind":{},"body":[]})", JsonDecodingError::Kind::typeMismatch, "kind",
       "Invalid number of keys found, expected one."},
      {R"({"kind":{"Job":{"id":"7"}},"body":[]})", JsonDecodingError::Kind::typeMismatch, "kind",
       "Invalid number of keys found, expected one."},
      {R"({"kind":{"external":{"id":"7"}},"body":[]})", JsonDecodingError::Kind::keyNotFound,
       "kind.external.name", nullptr},
      {R"({"kind":{"job":null},"body":[]})", JsonDecodingError::Kind::valueNotFound, "kind.job",
       nullptr},
      {R"({"kind":{"job":{"id":7}},"body":[]})", JsonDecodingError::Kind::typeMismatch,
       "kind.job.id", nullptr},
      {R"({"kind":{"trigger":{"id":null}},"body":[]})", JsonDecodingError::Kind::valueNotFound,
       "kind.trigger.id", nullptr},
      {R"({"kind":{"job":{"id":"7"}}})", JsonDecodingError::Kind::keyNotFound, "body", nullptr},
      {R"({"kind":{"job":{"id":"7"}},"body":null})", JsonDecodingError::Kind::valueNotFound, "body",
       nullptr},
      {R"({"kind":{"job":{"id":"7"}},"body":[{"text":{}}]})", JsonDecodingError::Kind::keyNotFound,
       "body[0].text._0", nullptr},
      {R"({"body":[]})", JsonDecodingError::Kind::keyNotFound, "kind", nullptr},
      {R"([])", JsonDecodingError::Kind::typeMismatch, "", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    try {
      (void)readMailbox(c.json);
      // This records a failure without throwing, so the remaining rows still run.
      ADD_FAILURE() << "decoded";
    } catch (const JsonDecodingError& error) {
      EXPECT_EQ(error.kind(), c.kind);
      EXPECT_EQ(error.codingPath(), c.path);
      // The null check must come first, because comparing text with a null character pointer is
      // undefined.
      if (c.description != nullptr) {
        EXPECT_EQ(error.description(), c.description);
      }
    }
  }
}

TEST(MailboxContent, EqualityComparesCaseTextAndItemOrder) {
  EXPECT_NE(MailboxKind::job("7"), MailboxKind::trigger("7"));
  EXPECT_NE(MailboxKind::trigger("n"), MailboxKind::external("n"));
  // Names compare by canonical equivalence: one code point for the last letter equals `e` followed
  // by U+0308, although the bytes differ.
  EXPECT_EQ(MailboxKind::external("Zo\u00eb"), MailboxKind::external("Zoe\u0308"));
  const auto a = AgentContent::text("a");
  const auto b = AgentContent::text("b");
  EXPECT_EQ((MailboxContent{MailboxKind::job("1"), {a, b}}),
            (MailboxContent{MailboxKind::job("1"), {a, b}}));
  EXPECT_NE((MailboxContent{MailboxKind::job("1"), {a, b}}), (MailboxContent{MailboxKind::job("1"), {b, a}}));
  // Repeated items count, so the body is compared as a list and not as a set.
  EXPECT_NE((MailboxContent{MailboxKind::job("1"), {a}}), (MailboxContent{MailboxKind::job("1"), {a, a}}));
}

}  // namespace
}  // namespace brivel::agent
