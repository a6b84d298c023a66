#include "agent/loop/mutable_context.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "agent/loop/agent_loop_test_support.hpp"
#include "agent/messages/bash_execution_message.hpp"

namespace brivel::agent {
namespace {

using testing::assistantReply;
using testing::userText;

AgentMessage contextReply(const std::string& text) {
  return AgentMessage::assistant(assistantReply({AssistantContentBlock::text(text, std::nullopt)}));
}

std::string textOf(const LLMMessage& message) {
  if (const auto* user = message.getIf<UserMessage>()) return testing::firstText(user->content);
  const auto& content = message.getIf<AssistantMessage>()->content;
  return content.at(0).getIf<AssistantContentBlock::Text>()->text;
}

std::vector<std::string> textsOf(const std::vector<LLMMessage>& messages) {
  std::vector<std::string> texts;
  for (const auto& message : messages) texts.push_back(textOf(message));
  return texts;
}

// The conversion a request step makes: each message converted once, and again only after it
// was replaced; the records of earlier requests are shared, not copied.
TEST(MutableContext, ConvertsEachMessageOnceUntilItIsReplaced) {
  BashExecutionMessage leftOut;
  leftOut.command = "ls";
  leftOut.excludeFromContext = true;
  MutableContext ctx(AgentContext{
      "", {userText("a"), AgentMessage::bashExecution(leftOut), contextReply("b")}, {}});
  std::vector<std::string> converted;
  const auto convert = [&converted](const AgentMessage& message) -> std::optional<LLMMessage> {
    converted.push_back(message.getIf<BashExecutionMessage>() ? "bash" : "");
    return message.asLLMMessage();
  };

  const auto first = ctx.requestWithConverted(convert).messages;
  EXPECT_EQ(textsOf(first), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(converted.size(), 3u);

  ctx.append(userText("c"));
  const auto second = ctx.requestWithConverted(convert).messages;
  EXPECT_EQ(textsOf(second), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(converted.size(), 4u);
  EXPECT_EQ(&second[0].storage(), &first[0].storage());
  EXPECT_EQ(&second[1].storage(), &first[1].storage());

  // A snapshot held elsewhere makes the change copy the list; the conversions still follow it.
  const auto snapshot = ctx.snapshot();
  ctx.append(contextReply("partial"));
  (void)ctx.requestWithConverted(convert).messages;
  ctx.replaceLast(contextReply("final"));
  const auto third = ctx.requestWithConverted(convert).messages;
  EXPECT_EQ(textsOf(third), (std::vector<std::string>{"a", "b", "c", "final"}));
  EXPECT_EQ(converted.size(), 6u);
  EXPECT_EQ(snapshot->messages.size(), 4u);

  // Replacing a message not yet converted converts only the replacement.
  ctx.append(userText("d"));
  ctx.replaceLast(userText("e"));
  EXPECT_EQ(textsOf(ctx.requestWithConverted(convert).messages),
            (std::vector<std::string>{"a", "b", "c", "final", "e"}));
  EXPECT_EQ(converted.size(), 7u);
}

// The request's list is kept from one request to the next: a list given for one request (a
// transform's) is replaced by the conversions again, and replacing a message that converted to
// nothing takes no other message's conversion with it.
TEST(MutableContext, KeptRequestListFollowsTheWorkingList) {
  BashExecutionMessage leftOut;
  leftOut.command = "ls";
  leftOut.excludeFromContext = true;
  const auto bash = AgentMessage::bashExecution(leftOut);
  MutableContext ctx(AgentContext{"", {userText("a")}, {}});
  int conversions = 0;
  const auto convert = [&conversions](const AgentMessage& message) {
    ++conversions;
    return message.asLLMMessage();
  };

  EXPECT_EQ(textsOf(ctx.requestWithConverted(convert).messages), (std::vector<std::string>{"a"}));
  EXPECT_EQ(textsOf(ctx.requestWith({userText("t").asLLMMessage().value()}).messages),
            (std::vector<std::string>{"t"}));
  ctx.append(contextReply("b"));
  EXPECT_EQ(textsOf(ctx.requestWithConverted(convert).messages),
            (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(conversions, 2);

  ctx.append(bash);
  EXPECT_EQ(textsOf(ctx.requestWithConverted(convert).messages),
            (std::vector<std::string>{"a", "b"}));
  ctx.replaceLast(bash);
  EXPECT_EQ(textsOf(ctx.requestWithConverted(convert).messages),
            (std::vector<std::string>{"a", "b"}));
  ctx.replaceLast(userText("c"));
  EXPECT_EQ(textsOf(ctx.requestWithConverted(convert).messages),
            (std::vector<std::string>{"a", "b", "c"}));
  ctx.replaceLast(contextReply("d"));
  EXPECT_EQ(textsOf(ctx.requestWithConverted(convert).messages),
            (std::vector<std::string>{"a", "b", "d"}));
  EXPECT_EQ(conversions, 6);
}

}  // namespace
}  // namespace brivel::agent
