/*
 * Checks the chat model's value types: how a list of messages becomes a timeline, how statuses
 * follow from a streaming flag, how content parts get their identity, and what counts as equal.
 * The two helpers in front build assistant messages without content and reduce message lists to
 * raw ids, so expectations stay short. Each test builds its own values and shares no state with
 * the others, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chat/model/chat_terminal_status.hpp"
#include "chat/model/chat_timeline.hpp"

namespace brivel::chat {
namespace {

ChatMessage message(const std::string& id, bool isStreaming) {
  // Passing no status lets make() derive one from the flag; the timestamp is fixed at 0, so two
  // messages with the same id and flag compare equal.
  return ChatMessage::make(MessageID(id), ChatRole::assistant, {}, 0, std::nullopt, isStreaming);
}

std::vector<std::string> ids(const std::vector<ChatMessageList::Pointer>& messages) {
  std::vector<std::string> result;
  for (const auto& each : messages) result.push_back(each->id.raw());
  return result;
}

TEST(ChatTimeline, OnlyAStreamingLastMessageStreams) {
  auto timeline =
      ChatTimeline::fromMessages({message("a", false), message("b", true)}, false, {}, {});
  // With a finished and b streaming, b leaves the sealed list and is held apart, yet messages()
  // still yields both in order.
  EXPECT_EQ(timeline.sealedMessages.size(), 1U);
  ASSERT_NE(timeline.streamingMessage, nullptr);
  EXPECT_EQ(timeline.streamingMessage->id, MessageID("b"));
  EXPECT_EQ(ids(timeline.messages()), (std::vector<std::string>{"a", "b"}));

  timeline = ChatTimeline::fromMessages({message("a", true), message("b", false)}, false, {}, {});
  EXPECT_EQ(timeline.sealedMessages.size(), 2U);
  EXPECT_EQ(timeline.streamingMessage, nullptr);
  // Being sealed depends on position, not on status: a stays marked as streaming although a later
  // message follows it.
  EXPECT_TRUE(timeline.sealedMessages[0].isStreaming());
}

TEST(ChatTimeline, EqualityCountsEveryField) {
  const auto base = ChatTimeline::fromMessages({message("a", false)}, false, MessageID("a"), {});
  auto other = base;
  EXPECT_EQ(other, base);
  other.activeLeaf = MessageID("b");
  EXPECT_NE(other, base);

  ChatToolActivity activity;
  activity.id = ChatActivityID("c");
  auto withTool = message("a", false);
  withTool.content = {ChatContent::tool(activity)};
  auto changed = withTool;
  // The part in withTool was built before this change and must keep the earlier output, or the two
  // messages would still compare equal.
  activity.liveOutput = "x";
  changed.content = {ChatContent::tool(activity)};
  EXPECT_NE(changed, withTool);
  changed = withTool;
  changed.timestamp += 1;
  EXPECT_NE(changed, withTool);
  // Equal lists built apart compare by their messages.
  EXPECT_EQ(ChatMessageList::of({withTool}), ChatMessageList::of({withTool}));
}

TEST(ChatMessage, AbsentStatusFollowsTheStreamingFlag) {
  EXPECT_EQ(message("a", true).status, ChatMessageStatus::streaming());
  EXPECT_EQ(message("a", false).status, ChatMessageStatus::complete());
  // An explicit status wins over the flag, so passing true here does not make the message stream.
  const auto aborted = ChatMessage::make(MessageID("a"), ChatRole::assistant, {}, 0,
                                         ChatMessageStatus::aborted(), true);
  EXPECT_EQ(aborted.status, ChatMessageStatus::aborted());
  EXPECT_FALSE(aborted.isStreaming());
  // A failure with an empty text is still a failure and must not collapse into another status.
  EXPECT_NE(ChatMessageStatus::failed(""), ChatMessageStatus::complete());
  EXPECT_NE(ChatMessageStatus::failed(""), ChatMessageStatus::failed("x"));
}

TEST(ChatContent, ToolPartsTakeTheirIdentityFromTheCall) {
  ChatToolActivity activity;
  activity.id = ChatActivityID("call_1");
  const auto tool = ChatContent::tool(activity);
  EXPECT_EQ(tool.id(), ChatContentID("tool-call_1"));
  EXPECT_EQ(tool.toolCallID(), ChatActivityID("call_1"));
  const auto text = ChatContent::text(ChatContentID("p"), "");
  EXPECT_EQ(text.id(), ChatContentID("p"));
  EXPECT_EQ(text.toolCallID(), std::nullopt);
}

TEST(ChatContent, EqualityComparesTheCaseAndThePayload) {
  const auto text = ChatContent::text(ChatContentID("p"), "words");
  const struct {
    const char* name;
    ChatContent other;
    bool isEqual;
  } cases[] = {
      {"a copy", text, true},
      {"built apart", ChatContent::text(ChatContentID("p"), "words"), true},
      {"other text", ChatContent::text(ChatContentID("p"), "word"), false},
      {"other id", ChatContent::text(ChatContentID("q"), "words"), false},
      {"reasoning with the same id and text",
       ChatContent::reasoning(ChatContentID("p"), "words", false), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.other == text, c.isEqual);
    // Both operand orders are checked, so equality has to be symmetric.
    EXPECT_EQ(text == c.other, c.isEqual);
  }
  // Id and text match here, so the flag alone has to tell the two apart.
  EXPECT_NE(ChatContent::reasoning(ChatContentID("p"), "", true),
            ChatContent::reasoning(ChatContentID("p"), "", false));
}

TEST(ChatTerminalStatus, Tones) {
  EXPECT_EQ(tone(ChatTerminalStatus::failed), ChatStatusTone::error);
  EXPECT_EQ(tone(ChatTerminalStatus::interrupted), ChatStatusTone::warning);
  EXPECT_EQ(tone(ChatTerminalStatus::aborted), ChatStatusTone::muted);
}

}  // namespace
}  // namespace brivel::chat
