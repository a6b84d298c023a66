/*
 * Turns model messages into one plain text for a summary request. Each message adds zero or more
 * labelled entries to a list in message order, and the list is joined with empty lines at the end.
 * Only tool results are shortened; user and assistant texts go in whole.
 */
#include "agent/compaction/transcript_serializer.hpp"

#include <fmt/format.h>

#include "agent/compaction/json_value_text.hpp"
#include "platform/unicode_text.hpp"

namespace brivel::agent {

namespace {

constexpr std::size_t kToolResultMaxChars = 2000;

std::string joinTranscriptTexts(const std::vector<std::string>& texts, std::string_view separator) {
  std::string joined;
  for (std::size_t index = 0; index < texts.size(); ++index) {
    if (index > 0) joined += separator;
    joined += texts[index];
  }
  return joined;
}

// Joins the text blocks with nothing between them and skips other blocks, so a message holding
// only images gives the empty text and its caller adds no entry.
std::string concatenatedTexts(const std::vector<ContentBlock>& blocks) {
  std::string text;
  for (const auto& block : blocks) {
    if (const auto* piece = block.getIf<ContentBlock::Text>()) text += piece->text;
  }
  return text;
}

// Gives the form name(key=value, key=value). Arguments that are not an object are left out, which
// leaves "name()".
std::string renderToolCall(const AgentToolCallBlock& call) {
  std::string rendered = call.name + "(";
  if (const auto* object = call.arguments.getIf<JSONValue::Object>()) {
    bool isFirst = true;
    for (const auto& member : *object) {
      if (!isFirst) rendered += ", ";
      isFirst = false;
      rendered += member.first + "=" + jsonValueToString(member.second);
    }
  }
  return rendered + ")";
}

// Groups the blocks by kind, so the entries come out as reasoning, text, then calls, whatever
// order the blocks had in the message. Order within a kind is kept.
void appendAssistantEntries(const AssistantMessage& message, std::vector<std::string>& entries) {
  std::vector<std::string> texts;
  std::vector<std::string> reasonings;
  std::vector<std::string> calls;
  for (const auto& block : message.content) {
    if (const auto* text = block.getIf<AssistantContentBlock::Text>()) {
      texts.push_back(text->text);
    } else if (const auto* reasoning = block.getIf<AssistantContentBlock::Reasoning>()) {
      reasonings.push_back(reasoning->text);
    } else if (const auto* call = block.getIf<AgentToolCallBlock>()) {
      calls.push_back(renderToolCall(*call));
    }
  }
  if (!reasonings.empty()) {
    entries.push_back("[Assistant reasoning]: " + joinTranscriptTexts(reasonings, "\n"));
  }
  if (!texts.empty()) entries.push_back("[Assistant]: " + joinTranscriptTexts(texts, "\n"));
  if (!calls.empty())
    entries.push_back("[Assistant tool calls]: " + joinTranscriptTexts(calls, "; "));
}

}  // namespace

std::string truncateForSummary(std::string_view text, std::size_t maxChars) {
  const std::size_t count = platform::countGraphemes(text);
  if (count <= maxChars) return std::string(text);
  // The limit is in graphemes but substr needs bytes, so the prefix length is converted first;
  // cutting at maxChars bytes could split a character. A text of 2500 with a limit of 2000 keeps
  // 2000 and notes 500 more. The note comes on top of the limit.
  return fmt::format("{}\n\n[... {} more characters truncated]",
                     text.substr(0, platform::graphemePrefixLength(text, maxChars)),
                     count - maxChars);
}

std::string serializeTranscript(const std::vector<LLMMessage>& messages) {
  std::vector<std::string> entries;
  for (const auto& message : messages) {
    if (const auto* user = message.getIf<UserMessage>()) {
      const auto text = concatenatedTexts(user->content);
      if (!text.empty()) entries.push_back("[User]: " + text);
    } else if (const auto* assistant = message.getIf<AssistantMessage>()) {
      appendAssistantEntries(*assistant, entries);
    } else if (const auto* result = message.getIf<ToolResultMessage>()) {
      const auto text = concatenatedTexts(result->content);
      if (!text.empty()) {
        entries.push_back("[Tool result]: " + truncateForSummary(text, kToolResultMaxChars));
      }
    }
  }
  return joinTranscriptTexts(entries, "\n\n");
}

}  // namespace brivel::agent
