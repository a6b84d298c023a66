/*
 * Checks how JSON becomes session values: a row from a session list and the reply to creating a
 * session. Each input text is first parsed and then decoded, so the tests can tell apart a value
 * that was read, an optional key left at its initial value, and a JsonDecodingError carrying a
 * kind and a coding path. Apart from the first test's full row, the inputs hold little more than
 * what the checked rule needs.
 */
#include "app_runtime/sessions/session_info.hpp"

#include <gtest/gtest.h>

#include "app_runtime/sessions/create_session_result.hpp"
#include "platform/json_coding.hpp"

namespace brivel::runtime {
namespace {

using platform::JsonDecodingError;

SessionInfo readInfo(std::string_view text) {
  return platform::decode<SessionInfo>(platform::parseJson(text));
}

// The row also carries an "extra" key that no field takes, so this shows that unknown keys don't
// make the reading fail. Every value differs from the initial one, so a key that was skipped would
// show up here.
TEST(SessionInfo, ReadsEveryKeyOfTheRow) {
  const auto info = readInfo(
      R"({"sessionId":"s-1","cwd":"/w","running":true,"title":"T","summary":"S",)"
      R"("tags":["a","b"],"pinned":true,"starred":true,"archived":true,"deleted":true,)"
      R"("agentName":"ag","model":"m","route":"r","reasoning":"high","sandboxMode":"sandbox",)"
      R"("messageCount":7,"hasAttachments":true,"createdAt":-1500,"updatedAt":1,"extra":0})");
  EXPECT_EQ(info.id(), "s-1");
  EXPECT_EQ(info.cwd, "/w");
  EXPECT_TRUE(info.running);
  EXPECT_EQ(info.title, "T");
  EXPECT_EQ(info.summary, "S");
  EXPECT_EQ(info.tags, (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(info.pinned && info.starred && info.archived && info.deleted);
  EXPECT_EQ(info.agentName, "ag");
  EXPECT_EQ(info.model, "m");
  EXPECT_EQ(info.route, "r");
  EXPECT_EQ(info.reasoning, agent::ReasoningLevel::high);
  EXPECT_EQ(info.sandboxMode, SandboxMode::sandbox);
  EXPECT_EQ(info.messageCount, 7);
  EXPECT_TRUE(info.hasAttachments);
  EXPECT_EQ(info.createdAt, -1500);  // 1969-12-31T23:59:58.5Z
  EXPECT_EQ(info.updatedAt, 1);
}

// An absent key and an explicit null must give the same result. Only sessionId and cwd are present
// with values, as these two are required.
TEST(SessionInfo, MissingAndNullOptionalKeysKeepTheInitialValues) {
  for (const auto* text :
       {R"({"sessionId":"s","cwd":"/w"})",
        R"({"sessionId":"s","cwd":"/w","running":null,"tags":null,"messageCount":null,)"
        R"("title":null,"reasoning":null,"sandboxMode":null,"createdAt":null,"pinned":null})"}) {
    SCOPED_TRACE(text);
    const auto info = readInfo(text);
    EXPECT_FALSE(info.running);
    // For an optional field this tests presence and not content: a title read as an empty string
    // would count as set and fail here.
    EXPECT_FALSE(info.title || info.summary || info.agentName || info.model || info.route);
    EXPECT_FALSE(info.reasoning || info.sandboxMode || info.createdAt || info.updatedAt);
    EXPECT_TRUE(info.tags.empty());
    EXPECT_FALSE(info.pinned || info.starred || info.archived || info.deleted);
    EXPECT_FALSE(info.messageCount);
    EXPECT_FALSE(info.hasAttachments);
  }
}

TEST(SessionInfo, AValueThatDoesNotFitFailsTheWholeReading) {
  using Kind = JsonDecodingError::Kind;
  // The kinds divide like this: a required key that is absent is keyNotFound, a required key that
  // is null is valueNotFound, another JSON type is typeMismatch, and the right type with an
  // unusable value is dataCorrupted. So "extreme" is a string but no known level, and 1e300 is a
  // number but too large for a timestamp. Array positions in the path count from zero, so the 1 in
  // ["a",1] is reported at tags[1].
  const struct {
    const char* text;
    Kind kind;
    const char* path;
  } cases[] = {
      {R"({"cwd":"/w"})", Kind::keyNotFound, "sessionId"},
      {R"({"sessionId":"s"})", Kind::keyNotFound, "cwd"},
      {R"({"sessionId":null,"cwd":"/w"})", Kind::valueNotFound, "sessionId"},
      {R"({"sessionId":"s","cwd":"/w","running":"true"})", Kind::typeMismatch, "running"},
      {R"({"sessionId":"s","cwd":"/w","tags":["a",1]})", Kind::typeMismatch, "tags[1]"},
      {R"({"sessionId":"s","cwd":"/w","reasoning":"extreme"})", Kind::dataCorrupted, "reasoning"},
      {R"({"sessionId":"s","cwd":"/w","sandboxMode":"none"})", Kind::dataCorrupted, "sandboxMode"},
      {R"({"sessionId":"s","cwd":"/w","createdAt":1e300})", Kind::dataCorrupted, "createdAt"},
      // The first failing key in the order of the fields is the one reported.
      {R"({"sessionId":"s","cwd":"/w","updatedAt":"x","running":1})", Kind::typeMismatch,
       "running"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      (void)readInfo(c.text);
      // Reached only when nothing was thrown; without it, an input wrongly accepted would pass
      // unnoticed.
      ADD_FAILURE() << "read";
    } catch (const JsonDecodingError& error) {
      EXPECT_EQ(error.kind(), c.kind);
      EXPECT_EQ(error.codingPath(), c.path);
    }
  }
}

TEST(CreateSessionResult, ReadsTheSessionIdAndIgnoresTheRest) {
  const auto result = platform::decode<CreateSessionResult>(
      platform::parseJson(R"({"sessionId":"new-1","other":true})"));
  EXPECT_EQ(result.sessionId, "new-1");
  using Kind = JsonDecodingError::Kind;
  // The same split of kinds as for a row: absent, null, and a number where a string belongs.
  const struct {
    const char* text;
    Kind kind;
  } cases[] = {{"{}", Kind::keyNotFound},
               {R"({"sessionId":null})", Kind::valueNotFound},
               {R"({"sessionId":3})", Kind::typeMismatch}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      (void)platform::decode<CreateSessionResult>(platform::parseJson(c.text));
      ADD_FAILURE() << "read";
    } catch (const JsonDecodingError& error) {
      EXPECT_EQ(error.kind(), c.kind);
    }
  }
}

}  // namespace
}  // namespace brivel::runtime
