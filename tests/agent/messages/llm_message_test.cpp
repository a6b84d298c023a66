/*
 * Checks that LLMMessage reads and writes the same JSON object as AgentMessage, but only for the
 * user, assistant and tool result kinds. Reading settles the role first and then hands over to
 * that kind's record reader, so a role problem is reported at `role` and a later one at the member
 * concerned. Identifiers are not stored, so two reads of one object give unequal messages.
 */
#include "agent/messages/llm_message.hpp"

#include <gtest/gtest.h>

#include <string>

#include "agent/messages/agent_message.hpp"
#include "agent/messages/message_json_support.hpp"
#include "platform/json_coding.hpp"

namespace brivel::agent {
namespace {

using Kind = platform::JsonDecodingError::Kind;

TEST(LLMMessage, ProviderKindsRoundTripAsTheEnvelopesObject) {
  for (const auto* fixture : {"user.json", "assistant.json", "tool_result.json"}) {
    SCOPED_TRACE(fixture);
    const auto stored = test::loadMessageFixture(fixture);
    const auto message = platform::decode<LLMMessage>(stored);
    EXPECT_EQ(toString(message.role()), stored["role"].get<std::string>());
    EXPECT_EQ(message.timestamp(), stored["timestamp"].get<int64_t>());
    const auto written = platform::encode(message);
    EXPECT_EQ(written, stored);
    // Both types must write the same object, so JSON written by one can be read as the other, as
    // the next lines do.
    EXPECT_EQ(written, platform::encode(message.asAgentMessage()));

    const auto envelope = platform::decode<AgentMessage>(written);
    EXPECT_EQ(envelope.role(), message.role());
    auto back = platform::decode<LLMMessage>(written);
    EXPECT_NE(back, message);  // fresh identifier
    // Converting to the envelope and back keeps the identifier, unlike a trip through JSON, so the
    // result is equal.
    EXPECT_EQ(back.asAgentMessage().asLLMMessage(), back);
  }
}

TEST(LLMMessage, HarnessKindsAreNotProviderMessages) {
  for (const auto* fixture : {"context.json", "custom.json", "bash_execution.json",
                              "branch_summary.json", "compaction_summary.json", "mailbox.json"}) {
    SCOPED_TRACE(fixture);
    const auto stored = test::loadMessageFixture(fixture);
    // Shows that the fixture is a valid AgentMessage, so the failure below is due to the role and
    // not to a broken file.
    EXPECT_NO_THROW((void)platform::decode<AgentMessage>(stored));
    const auto error = test::decodingError<LLMMessage>(stored);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), Kind::dataCorrupted);
    EXPECT_EQ(error->codingPath(), "role");
    EXPECT_EQ(error->description(),
              "Role " + stored["role"].get<std::string>() + " is not a valid LLMMessage role");
  }
}

TEST(LLMMessage, UnknownOrMissingRolesFailLikeTheRoleReader) {
  // Unknown text is corrupt data, and matching is case-sensitive, so `User` fails like `system`. A
  // missing key, a null and a boolean each have their own error kind.
  const struct {
    const char* json;
    Kind kind;
  } cases[] = {
      {R"({"role":"system","content":[],"timestamp":0})", Kind::dataCorrupted},
      {R"({"role":"User","content":[],"timestamp":0})", Kind::dataCorrupted},
      {R"({"content":[],"timestamp":0})", Kind::keyNotFound},
      {R"({"role":null,"content":[],"timestamp":0})", Kind::valueNotFound},
      {R"({"role":true,"content":[],"timestamp":0})", Kind::typeMismatch},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.json);
    const auto error = test::decodingError<LLMMessage>(platform::parseJson(row.json));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), row.kind);
    EXPECT_EQ(error->codingPath(), "role");
    // That wording belongs to roles that exist but are not provider kinds. Both failures can be
    // dataCorrupted at `role`, so the description is what tells them apart.
    EXPECT_EQ(error->description().find("is not a valid LLMMessage role"), std::string::npos);
  }
  // The record reader decides what else a tool result needs.
  test::expectDecodingError<LLMMessage>(
      platform::parseJson(R"({"role":"toolResult","toolName":"t","content":[],"timestamp":0})"),
      Kind::keyNotFound, "toolCallId");
}

TEST(LLMMessage, EqualityNeedsTheSameKindAndRecord) {
  const UserMessage user{{}, 1, "same"};
  EXPECT_EQ(LLMMessage::user(user), LLMMessage::user(user));
  auto other = user;
  other.messageId = "other";
  EXPECT_NE(LLMMessage::user(user), LLMMessage::user(other));
  const ToolResultMessage result{"c", "t", {}, std::nullopt, false, 1, "same"};
  // Both records carry timestamp 1 and identifier "same"; sharing these is not enough when the
  // kinds differ.
  EXPECT_NE(LLMMessage::user(user), LLMMessage::toolResult(result));
  EXPECT_EQ(LLMMessage::toolResult(result).role(), AgentMessageRole::toolResult);
}

}  // namespace
}  // namespace brivel::agent
