/*
 * Exercises AgentMessage, which holds one of nine record kinds, mainly through its JSON form. A
 * table of stored fixtures drives the round trip, the role texts and the provider form; inline
 * JSON covers role errors and the choice of record, and the last test builds messages in code. The
 * message identifier is not part of the JSON, so two reads of the same text give unequal messages.
 * A comparison across reads therefore has to copy the identifier over first.
 */
#include "agent/messages/agent_message.hpp"

#include <gtest/gtest.h>

#include <string>

#include "agent/messages/llm_message.hpp"
#include "agent/messages/message_json_support.hpp"
#include "platform/json_coding.hpp"

namespace brivel::agent {
namespace {

using Kind = platform::JsonDecodingError::Kind;

// Ties a stored example to the role it must decode to and to the exact text that role has in JSON.
struct StoredRole {
  const char* fixture;
  AgentMessageRole role;
  const char* text;
};

// Three tests loop over this table, so a role left out of it loses its round-trip, text and
// provider-form checks together. File names use underscores while the role texts are camel case,
// as in tool_result.json and "toolResult".
constexpr StoredRole kStoredRoles[] = {
    {"user.json", AgentMessageRole::user, "user"},
    {"assistant.json", AgentMessageRole::assistant, "assistant"},
    {"tool_result.json", AgentMessageRole::toolResult, "toolResult"},
    {"bash_execution.json", AgentMessageRole::bashExecution, "bashExecution"},
    {"custom.json", AgentMessageRole::custom, "custom"},
    {"context.json", AgentMessageRole::context, "context"},
    {"branch_summary.json", AgentMessageRole::branchSummary, "branchSummary"},
    {"compaction_summary.json", AgentMessageRole::compactionSummary, "compactionSummary"},
    {"mailbox.json", AgentMessageRole::mailbox, "mailbox"},
};

TEST(AgentMessage, EveryRoleRoundTripsAsTheRecordsOwnObject) {
  for (const auto& row : kStoredRoles) {
    SCOPED_TRACE(row.fixture);
    const auto stored = test::loadMessageFixture(row.fixture);
    const auto message = platform::decode<AgentMessage>(stored);
    EXPECT_EQ(message.role(), row.role);
    EXPECT_EQ(message.timestamp(), stored["timestamp"].get<int64_t>());
    EXPECT_EQ(message.messageId().size(), 36U);

    const auto written = platform::encode(message);
    EXPECT_EQ(written, stored);  // also checks the key order
    // nlohmann JSON treats an integer and a float of equal value as equal, so the comparison above
    // would also accept a timestamp written as a float.
    EXPECT_TRUE(written["timestamp"].is_number_integer());
    // Encoding the bare record must give the same JSON, which shows that the message adds no
    // wrapper and that the "role" key is already in the record's own form.
    const auto recordJson =
        std::visit([](const auto& record) { return platform::encode(record); }, message.storage());
    EXPECT_EQ(written, recordJson);

    const auto again = platform::decode<AgentMessage>(written);
    EXPECT_NE(again, message);  // a fresh identifier on every read
    // The copy can be changed, so the first identifier is written into whichever record it holds.
    // Equality after that shows that the identifier was the sole difference between the two reads.
    auto aligned = again;
    std::visit([&message](auto& record) { record.messageId = message.messageId(); },
               aligned.storage());
    EXPECT_EQ(aligned, message);
  }
}

TEST(AgentMessage, RolesAreTheirExactTexts) {
  for (const auto& row : kStoredRoles) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(toString(row.role), row.text);
    EXPECT_EQ(agentMessageRoleFromString(row.text), row.role);
    EXPECT_EQ(platform::encode(row.role), Json(row.text));
  }
  // Lookup is by exact text: neither a capital letter nor an underscore spelling finds a role, and
  // the result is then empty.
  EXPECT_FALSE(agentMessageRoleFromString("Assistant"));
  EXPECT_FALSE(agentMessageRoleFromString("tool_result"));
}

// Separates the ways "role" can be wrong: an unknown text, even an empty one, is corrupted data,
// while a missing key, a null and a number each have their own kind. The other keys are valid, so
// the error can only come from "role".
TEST(AgentMessage, BadRolesFail) {
  const struct {
    const char* json;
    Kind kind;
  } cases[] = {
      {R"({"role":"User","content":[],"timestamp":0})", Kind::dataCorrupted},
      {R"({"role":"tool_result","content":[],"timestamp":0})", Kind::dataCorrupted},
      {R"({"role":"system","content":[],"timestamp":0})", Kind::dataCorrupted},
      {R"({"role":"","content":[],"timestamp":0})", Kind::dataCorrupted},
      {R"({"content":[],"timestamp":0})", Kind::keyNotFound},
      {R"({"role":null,"content":[],"timestamp":0})", Kind::valueNotFound},
      {R"({"role":1,"content":[],"timestamp":0})", Kind::typeMismatch},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.json);
    test::expectDecodingError<AgentMessage>(platform::parseJson(row.json), row.kind, "role");
  }
  // A value that is no object fails before any key is looked up, so the path is empty.
  test::expectDecodingError<AgentMessage>(Json("user"), Kind::typeMismatch, "");
}

TEST(AgentMessage, TheRoleChoosesTheRecord) {
  // A tool result without "isError" is not an error.
  const auto result = platform::decode<AgentMessage>(platform::parseJson(
      R"({"role":"toolResult","toolCallId":"c","toolName":"t","content":[],"timestamp":1})"));
  // The assertion ends the test on a null pointer, which the next line would otherwise
  // dereference.
  ASSERT_NE(result.getIf<ToolResultMessage>(), nullptr);
  EXPECT_FALSE(result.getIf<ToolResultMessage>()->isError);

  // Complaining about "api" proves that the assistant reader ran: the user reader accepts a
  // message with just content and a timestamp, as the case below shows.
  test::expectDecodingError<AgentMessage>(
      platform::parseJson(R"({"role":"assistant","content":[],"provider":"p","model":"m",)"
                          R"("timestamp":1})"),
      Kind::keyNotFound, "api");

  // Keys of another kind are ignored, and not written back.
  const auto user = platform::decode<AgentMessage>(platform::parseJson(
      R"({"role":"user","content":[],"timestamp":2,"api":"a","provider":"p","model":"m",)"
      R"("stopReason":"stop"})"));
  EXPECT_EQ(user.role(), AgentMessageRole::user);
  EXPECT_EQ(platform::encode(user),
            platform::parseJson(R"({"role":"user","content":[],"timestamp":2})"));
}

TEST(AgentMessage, OnlyThreeKindsHaveAProviderForm) {
  for (const auto& row : kStoredRoles) {
    SCOPED_TRACE(row.text);
    const auto message = platform::decode<AgentMessage>(test::loadMessageFixture(row.fixture));
    const auto provider = message.asLLMMessage();
    const bool expected = row.role == AgentMessageRole::user ||
                          row.role == AgentMessageRole::assistant ||
                          row.role == AgentMessageRole::toolResult;
    // A wrong answer ends the whole test here. The six kinds that correctly have no provider form
    // skip the checks below, which read through the optional.
    ASSERT_EQ(provider.has_value(), expected);
    if (!provider) continue;
    EXPECT_EQ(provider->role(), row.role);
    EXPECT_EQ(provider->timestamp(), message.timestamp());
    EXPECT_EQ(provider->asAgentMessage(), message);  // the identifier is carried unchanged
  }
}

// Role, timestamp and identifier are read back from messages built in code, so identifiers are
// fixed here, unlike after decoding. The two records differ in type and values, so an accessor
// tied to one kind would show up.
TEST(AgentMessage, DerivedValuesComeFromTheRecord) {
  const auto user = UserMessage{{ContentBlock::text("hi")}, 11, "id-user"};
  const BranchSummaryMessage summary{"s", "entry-1", 22, "id-summary"};
  const auto first = AgentMessage::user(user);
  const auto second = AgentMessage::branchSummary(summary);
  EXPECT_EQ(first.role(), AgentMessageRole::user);
  EXPECT_EQ(first.timestamp(), 11);
  EXPECT_EQ(first.messageId(), "id-user");
  EXPECT_EQ(second.role(), AgentMessageRole::branchSummary);
  EXPECT_EQ(second.timestamp(), 22);
  EXPECT_EQ(second.messageId(), "id-summary");
  EXPECT_NE(first, second);
  // Same fields in records of different kinds are still different messages.
  EXPECT_NE(AgentMessage::user(UserMessage{{}, 1, "x"}),
            AgentMessage::context(ContextMessage{{}, 1, "x"}));
}

}  // namespace
}  // namespace brivel::agent
