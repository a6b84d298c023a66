/*
 * Checks the conversion of the agent's own message list into the list sent to a model. User,
 * assistant and tool result messages pass through unchanged, and the other kinds become user
 * messages, some with a fixed wording around their content. Shell runs marked as excluded are
 * dropped, so the output can be shorter than the input. The wording is compared letter by letter,
 * since it is what the model reads.
 */
#include "agent/messages/harness_convert_to_llm.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brivel::agent {
namespace {

// Returns the text of a user message that holds exactly one text block. In other cases it returns
// a marker, so a wrong shape shows up as a readable mismatch and not as a null dereference.
std::string onlyText(const LLMMessage& message) {
  const auto* user = message.getIf<UserMessage>();
  if (user == nullptr || user->content.size() != 1) return "<not one block>";
  const auto* text = user->content[0].getIf<ContentBlock::Text>();
  return text == nullptr ? "<not text>" : text->text;
}

TEST(HarnessConvertToLlm, ProviderRolesPassUnchangedInOrder) {
  const auto user = UserMessage::fromText("hi");
  AssistantMessage assistant;
  assistant.content = {AssistantContentBlock::text("hello", std::nullopt)};
  ToolResultMessage result;
  result.toolCallId = "call-1";
  const auto converted = harnessConvertToLlm(
      {AgentMessage::user(user), AgentMessage::assistant(assistant),
       AgentMessage::toolResult(result)});
  ASSERT_EQ(converted.size(), 3U);
  // Message equality includes the identifier, so these checks also show that provider messages
  // keep theirs.
  EXPECT_EQ(converted[0], LLMMessage::user(user));
  EXPECT_EQ(converted[1], LLMMessage::assistant(assistant));
  EXPECT_EQ(converted[2], LLMMessage::toolResult(result));
  EXPECT_TRUE(harnessConvertToLlm({}).empty());
}

TEST(HarnessConvertToLlm, BashExecutionTexts) {
  // The arguments follow the order output, exit code, cancelled, truncated, path; the command is
  // "make" throughout.
  const auto bash = [](std::string output, std::optional<int64_t> exitCode, bool cancelled,
                       bool truncated, std::optional<std::string> path) {
    BashExecutionMessage message;
    message.command = "make";
    message.output = std::move(output);
    message.exitCode = exitCode;
    message.cancelled = cancelled;
    message.truncated = truncated;
    message.fullOutputPath = std::move(path);
    return message;
  };
  // An empty output becomes "(no output)", but " \n" counts as output and is fenced as it is. The
  // exit code is mentioned only when it is present and not 0, and a cancelled run says so instead:
  // 130 does not appear. The note on truncation needs both the flag and a path, as the last two
  // rows show by leaving out one each.
  const struct {
    BashExecutionMessage message;
    std::string text;
  } cases[] = {
      {bash("ok", 0, false, false, std::nullopt), "Ran `make`\n```\nok\n```"},
      {bash("", 2, false, false, std::nullopt),
       "Ran `make`\n(no output)\n\nCommand exited with code 2"},
      {bash(" \n", -1, false, false, std::nullopt),
       "Ran `make`\n```\n \n\n```\n\nCommand exited with code -1"},
      {bash("x", 130, true, false, std::nullopt), "Ran `make`\n```\nx\n```\n\n(command cancelled)"},
      {bash("x", 1, false, true, "/tmp/out.txt"),
       "Ran `make`\n```\nx\n```\n\nCommand exited with code 1\n\n[Output truncated. Full output: "
       "/tmp/out.txt]"},
      {bash("x", std::nullopt, false, true, std::nullopt), "Ran `make`\n```\nx\n```"},
      {bash("x", std::nullopt, false, false, "/tmp/out.txt"), "Ran `make`\n```\nx\n```"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(bashExecutionToText(c.message), c.text);
  }
}

TEST(HarnessConvertToLlm, HarnessKindsBecomeUserMessagesWithFreshIdentifiers) {
  BashExecutionMessage excluded;
  excluded.command = "ls";
  excluded.excludeFromContext = true;
  // Differs from the excluded run only in the flag and the timestamp, so the flag alone decides
  // that one is dropped.
  BashExecutionMessage included = excluded;
  included.excludeFromContext = false;
  included.timestamp = 7;
  // Both summaries are empty, which lays bare the line breaks of the templates: one between the
  // tags for a branch, two for a compaction.
  BranchSummaryMessage branch{"", "from", 11, "branch-id"};
  CompactionSummaryMessage compaction{"", 5, 12, "compaction-id"};
  CustomMessage custom;
  // A custom message that is not displayed still goes to the model, as the check on converted[3]
  // shows.
  custom.display = false;
  custom.content = {ContentBlock::text("custom")};
  ContextMessage context;
  context.content = {ContentBlock::image("image/png", "AAAA")};
  MailboxMessage mailbox{MailboxContent::Kind::job("j1"), {ContentBlock::image("image/png", "BB")}};

  const auto converted = harnessConvertToLlm(
      {AgentMessage::bashExecution(excluded), AgentMessage::bashExecution(included),
       AgentMessage::branchSummary(branch), AgentMessage::compactionSummary(compaction),
       AgentMessage::custom(custom), AgentMessage::context(context),
       AgentMessage::mailbox(mailbox)});
  // Seven messages go in and six come out. The excluded run was first, so each later message sits
  // one index lower than in the input.
  ASSERT_EQ(converted.size(), 6U);
  EXPECT_EQ(onlyText(converted[0]), "Ran `ls`\n(no output)");
  EXPECT_EQ(converted[0].timestamp(), 7);
  EXPECT_EQ(onlyText(converted[1]),
            "The following is a summary of a branch that this transcript came back "
            "from:\n\n<summary>\n</summary>");
  // The new user message does not take over the identifier of the record it was made from.
  EXPECT_NE(converted[1].getIf<UserMessage>()->messageId, "branch-id");
  EXPECT_EQ(onlyText(converted[2]),
            "The transcript history before this point was compacted into the following "
            "summary:\n\n<summary>\n\n</summary>");
  EXPECT_EQ(onlyText(converted[3]), "custom");
  EXPECT_EQ(converted[4].getIf<UserMessage>()->content, context.content);
  EXPECT_EQ(converted[5].getIf<UserMessage>()->content, mailbox.body);

  // Converting the same record again gives equal content under another identifier, so a converted
  // message can't be recognised later by its identifier.
  const auto again = harnessConvertToLlm({AgentMessage::branchSummary(branch)});
  EXPECT_EQ(again[0].getIf<UserMessage>()->content, converted[1].getIf<UserMessage>()->content);
  EXPECT_NE(again[0].getIf<UserMessage>()->messageId, converted[1].getIf<UserMessage>()->messageId);
}

}  // namespace
}  // namespace brivel::agent
