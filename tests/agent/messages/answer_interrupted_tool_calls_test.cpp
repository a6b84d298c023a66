/*
 * Checks the repair that gives every tool call in a conversation a result. Results are gathered
 * behind the assistant turn that made the calls, in call order, and a call without one gets a made
 * error result. Conversations are written as short strings, expanded by one helper and folded back
 * by the other, so a whole case compares as two lists of strings. The tests also compare storage
 * addresses, because kept messages must share the given records instead of holding equal copies.
 */
#include "agent/messages/answer_interrupted_tool_calls.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace brivel::agent {
namespace {

// A conversation written in short: "U" a user message, "A:a,b" an assistant message calling
// a and b ("A:" calls nothing), "R:a" the result of a. The answered form writes a made result
// as "E:a".
std::vector<LLMMessage> conversationOf(const std::vector<std::string>& shorthand) {
  std::vector<LLMMessage> conversation;
  for (const auto& entry : shorthand) {
    if (entry == "U") {
      conversation.push_back(LLMMessage::user(UserMessage::fromText("go")));
      continue;
    }
    // Drops the two-character prefix, which leaves the ids. An entry other than "U" needs at least
    // two characters, since substr throws when the start lies past the end; "A:" leaves an empty
    // rest.
    const auto rest = entry.substr(2);
    if (entry.starts_with("R:")) {
      ToolResultMessage result;
      result.toolCallId = rest;
      result.toolName = "tool-" + rest;
      result.content = {ContentBlock::text("done")};
      conversation.push_back(LLMMessage::toolResult(result));
      continue;
    }
    // Whatever is neither "U" nor "R:" ends up here, so a mistyped prefix silently becomes an
    // assistant message.
    AssistantMessage assistant;
    // The timestamp depends on the position: the reply in {"U", "A:a"} stands at index 1 and gets
    // 1001. That lets a made result be traced to the message whose call it answers.
    assistant.timestamp = 1000 + static_cast<int64_t>(conversation.size());
    assistant.content = {AssistantContentBlock::text("ok", std::nullopt)};
    // For "a,b" the first pass takes "a" from 0 to 1 and moves to 2; the second finds no comma,
    // takes "b" and moves to 4, past the end. An empty rest adds no calls.
    for (std::size_t start = 0; start < rest.size();) {
      auto end = rest.find(',', start);
      // Without this the last id would leave end at npos, start would wrap round to 0 and the loop
      // would never finish.
      if (end == std::string::npos) end = rest.size();
      const auto id = rest.substr(start, end - start);
      assistant.content.push_back(
          AssistantContentBlock::toolCall({id, "tool-" + id, JSONValue::object({}), {}}));
      start = end + 1;
    }
    conversation.push_back(LLMMessage::assistant(assistant));
  }
  return conversation;
}

std::vector<std::string> shorthandOf(const std::vector<LLMMessage>& conversation) {
  std::vector<std::string> shorthand;
  for (const auto& message : conversation) {
    if (message.getIf<UserMessage>() != nullptr) {
      shorthand.emplace_back("U");
    } else if (const auto* assistant = message.getIf<AssistantMessage>()) {
      std::string entry = "A:";
      for (const auto& block : assistant->content) {
        const auto* call = block.getIf<AgentToolCallBlock>();
        // The "ok" text block that conversationOf puts first has no place in the shorthand.
        if (call == nullptr) continue;
        // A size above 2 means an id already follows "A:", so the comma goes between ids and not
        // before the first.
        if (entry.size() > 2) entry += ',';
        entry += call->id;
      }
      shorthand.push_back(entry);
    } else {
      // std::get throws on any other record kind, so an unexpected message fails the test instead
      // of being misread.
      const auto& result = std::get<ToolResultMessage>(message.storage());
      // The error flag alone tells a made result from a given one. This works because
      // conversationOf never sets the flag.
      shorthand.push_back((result.isError ? "E:" : "R:") + result.toolCallId);
    }
  }
  return shorthand;
}

// The cases fix how results find their calls. A result counts for a call made before it, and if
// the id was used in several turns, for the latest of them. In {"U", "A:a,b", "U", "R:b"} the call
// a has no result and gets "E:a", then "R:b" moves up in front of the second prompt. Consecutive
// replies count as one turn, so their results follow the last of them.
TEST(AnswerInterruptedToolCalls, FollowsEachTurnWithOneResultForEachCallInCallOrder) {
  const struct {
    const char* name;
    std::vector<std::string> conversation;
    std::vector<std::string> answered;
  } cases[] = {
      {"a call at the end", {"U", "A:a"}, {"U", "A:a", "E:a"}},
      {"a call in the middle", {"U", "A:a", "U", "A:"}, {"U", "A:a", "E:a", "U", "A:"}},
      {"calls of one message, some answered",
       {"U", "A:a,b,c", "R:b", "U"},
       {"U", "A:a,b,c", "E:a", "R:b", "E:c", "U"}},
      {"results stored in the order the tools finished go out in call order",
       {"U", "A:a,b,c", "R:c", "R:a", "R:b", "U"},
       {"U", "A:a,b,c", "R:a", "R:b", "R:c", "U"}},
      {"a result stored after a later prompt moves up to its call",
       {"U", "A:a,b", "U", "R:b"},
       {"U", "A:a,b", "E:a", "R:b", "U"}},
      {"a result stored after later turns moves up to its call",
       {"U", "A:a", "U", "A:", "U", "R:a"},
       {"U", "A:a", "R:a", "U", "A:", "U"}},
      {"a second result of an answered call is left out",
       {"U", "A:a", "R:a", "U", "R:a"},
       {"U", "A:a", "R:a", "U"}},
      {"a result of a call the conversation lacks is left out",
       {"R:x", "U", "A:a", "R:a", "R:y", "U"},
       {"U", "A:a", "R:a", "U"}},
      {"a result before its call answers nothing", {"U", "R:a", "A:a"}, {"U", "A:a", "E:a"}},
      {"a result after the next reply answers that reply's call",
       {"U", "A:a", "U", "A:a", "R:a"},
       {"U", "A:a", "E:a", "U", "A:a", "R:a"}},
      {"an id given twice in one message gets one result", {"A:a,a"}, {"A:a,a", "E:a"}},
      {"consecutive replies are one turn",
       {"A:a", "A:b", "R:b", "U"},
       {"A:a", "A:b", "E:a", "R:b", "U"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto conversation = conversationOf(c.conversation);
    const auto answered = answerInterruptedToolCalls(conversation);
    EXPECT_EQ(shorthandOf(answered), c.answered);
    // The records kept are the very ones given, not copies; only a made result is new.
    for (const auto& message : answered) {
      const auto* result = message.getIf<ToolResultMessage>();
      // Made results have no counterpart in the input, so they are skipped before the address
      // check.
      if (result != nullptr && result->isError) continue;
      // Comparing addresses is stricter than equality, which a copied record would also satisfy.
      EXPECT_TRUE(std::any_of(conversation.begin(), conversation.end(), [&](const auto& given) {
        return &given.storage() == &message.storage();
      }));
    }
  }
}

TEST(AnswerInterruptedToolCalls, TheMadeResultSaysTheCallWasInterrupted) {
  const auto conversation = conversationOf({"U", "A:a"});
  const auto answered = answerInterruptedToolCalls(conversation);
  // Guards the access to index 2: the prompt, the reply and then the made result.
  ASSERT_EQ(answered.size(), 3U);
  const auto* result = answered[2].getIf<ToolResultMessage>();
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(result->toolCallId, "a");
  EXPECT_EQ(result->toolName, "tool-a");
  EXPECT_TRUE(result->isError);
  EXPECT_FALSE(result->details.has_value());
  // The time comes from the assistant message that made the call, not from the clock, so repairing
  // the same conversation again gives the same timestamp.
  EXPECT_EQ(result->timestamp, conversation[1].timestamp());
  ASSERT_EQ(result->content.size(), 1U);
  const auto* text = result->content[0].getIf<ContentBlock::Text>();
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->text,
            "The tool call was interrupted before its result was recorded; its outcome is "
            "unknown.");
}

// Conversations that already have their results in call order, including the empty one, must come
// back message for message. The last one has two replies in a row, whose results stay together
// after the second.
TEST(AnswerInterruptedToolCalls, ASoundConversationComesBackUnchanged) {
  for (const auto& shorthand :
       std::vector<std::vector<std::string>>{{},
                                             {"U"},
                                             {"U", "A:"},
                                             {"U", "A:a,b", "R:a", "R:b", "A:", "U", "A:c", "R:c"},
                                             {"U", "A:a", "A:b", "R:a", "R:b", "U"}}) {
    // The sizes 0, 1, 2, 8 and 6 all differ, so the size is enough to tell which conversation
    // failed.
    SCOPED_TRACE(shorthand.size());
    const auto conversation = conversationOf(shorthand);
    const auto answered = answerInterruptedToolCalls(conversation);
    ASSERT_EQ(answered.size(), conversation.size());
    for (std::size_t index = 0; index < answered.size(); ++index) {
      // Matching addresses at the same index check identity and order together.
      EXPECT_EQ(&answered[index].storage(), &conversation[index].storage());
    }
  }
}

}  // namespace
}  // namespace brivel::agent
