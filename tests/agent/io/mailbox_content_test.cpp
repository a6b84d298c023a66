/*
 * Checks how a mailbox delivery, made of a kind and a list of content items, is stored as JSON and
 * read back. Valid forms are compared with a fixture in both directions, and inline documents
 * cover ignored members and refusals. The kind is itself an object keyed by its case, where job
 * and trigger carry an id and external a name, so errors inside it have nested paths.
 */
#include "agent/io/mailbox_content.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/json_coding.hpp"

namespace brivel::agent {
namespace {

using platform::JsonDecodingError;
using Kind = MailboxContent::Kind;

Json readFixture(const std::string& name) {
  // The fixtures directory is a macro set by the build; wrapping it in std::string lets + join the
  // path.
  std::ifstream file(std::string(BRIVEL_FIXTURES_DIR) + "/agent/commands/" + name);
  std::stringstream text;
  text << file.rdbuf();
  return platform::parseJson(text.str());
}

MailboxContent read(const char* text) {
  return platform::decode<MailboxContent>(platform::parseJson(text));
}

TEST(MailboxContent, EveryKindWritesItsStoredForm) {
  const auto stored = readFixture("mailbox_content.json");
  const struct {
    const char* name;
    MailboxContent value;
  } cases[] = {
      {"jobWithText", {Kind::job("7"), {AgentContent::text("Task 7 finished.")}}},
      {"jobEmpty", {Kind::job("7"), {}}},
      {"trigger", {Kind::trigger("nightly"), {AgentContent::text("a"), AgentContent::text("b")}}},
      {"externalEmptyName", {Kind::external(""), {}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto& json = stored.at(c.name);
    // Compares parsed JSON and not dumped text, so the layout of the fixture file has no effect.
    EXPECT_EQ(platform::encode(c.value), json);
    EXPECT_EQ(platform::decode<MailboxContent>(json), c.value);
  }
}

TEST(MailboxContent, DropsMembersItDoesNotRead) {
  // Unknown members are placed at three depths, in the job, in the kind and in the delivery, and
  // none survives the rewrite below.
  const auto content = read(R"({"kind":{"job":{"id":"7","x":0},"note":1},"body":[],"extra":true})");
  EXPECT_EQ(content, (MailboxContent{Kind::job("7"), {}}));
  EXPECT_EQ(platform::dumpJson(platform::encode(content)),
            R"({"kind":{"job":{"id":"7"}},"body":[]})");
}

TEST(MailboxContent, RefusesMalformedDeliveries) {
  // Zero, two or misspelt case keys share one description, since only known names count towards
  // the expected one. An external kind with an "id" has a valid case but lacks its own member,
  // hence "kind.external.name".
  const struct {
    const char* json;
    JsonDecodingError::Kind kind;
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
      (void)read(c.json);
      // Runs only if read returned normally; the failure is recorded and the loop goes on to the
      // next row.
      ADD_FAILURE() << "decoded";
    } catch (const JsonDecodingError& error) {
      EXPECT_EQ(error.kind(), c.kind);
      EXPECT_EQ(error.codingPath(), c.path);
      // Without this guard a null pointer would be compared with the description as if it were
      // text.
      if (c.description != nullptr) {
        EXPECT_EQ(error.description(), c.description);
      }
    }
  }
}

TEST(MailboxContent, EqualityComparesCaseTextAndItemOrder) {
  // Same text under different kinds: the case has to decide.
  EXPECT_NE(Kind::job("7"), Kind::trigger("7"));
  EXPECT_NE(Kind::trigger("n"), Kind::external("n"));
  EXPECT_EQ(Kind::external("Zo\u00eb"), Kind::external("Zoe\u0308"));
  const auto a = AgentContent::text("a");
  const auto b = AgentContent::text("b");
  // The outer parentheses stop the preprocessor from splitting the macro argument at the commas
  // inside the braces. This equal pair also shows that the inequalities below stem from order and
  // count.
  EXPECT_EQ((MailboxContent{Kind::job("1"), {a, b}}), (MailboxContent{Kind::job("1"), {a, b}}));
  EXPECT_NE((MailboxContent{Kind::job("1"), {a, b}}), (MailboxContent{Kind::job("1"), {b, a}}));
  EXPECT_NE((MailboxContent{Kind::job("1"), {a}}), (MailboxContent{Kind::job("1"), {a, a}}));
}

}  // namespace
}  // namespace brivel::agent
