/*
 * Turns harness records into the messages a provider is sent. harnessConvertToLlm passes each
 * record to harnessConvertMessageToLlm, which chooses a branch by the record's type at compile
 * time. The kinds a provider has no role for all end in convertedUserMessage, some with their
 * content blocks as they are, others first rendered to a single text.
 */
#include "agent/messages/harness_convert_to_llm.hpp"

#include <fmt/format.h>

#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "agent/messages/message_identity.hpp"

namespace brivel::agent {

namespace {

// Both lead-ins leave a <summary> tag open, and the format calls in harnessConvertMessageToLlm
// close it; change the two ends together.
constexpr std::string_view kBranchSummaryLeadIn =
    "The following is a summary of a branch that this transcript came back from:\n\n<summary>\n";
constexpr std::string_view kCompactionSummaryLeadIn =
    "The transcript history before this point was compacted into the following "
    "summary:\n\n<summary>\n";

// A new identifier is drawn on each call, so converting one record twice gives two messages with
// different ids.
LLMMessage convertedUserMessage(std::vector<ContentBlock> content, int64_t timestamp) {
  return LLMMessage::user(UserMessage{std::move(content), timestamp, newMessageId()});
}

LLMMessage convertedTextMessage(std::string text, int64_t timestamp) {
  return convertedUserMessage({ContentBlock::text(std::move(text))}, timestamp);
}

}  // namespace

// Command "ls" with empty output and exit code 2 gives "Ran `ls`", "(no output)", a blank line and
// "Command exited with code 2".
std::string bashExecutionToText(const BashExecutionMessage& message) {
  std::string text = fmt::format("Ran `{}`\n", message.command);
  if (message.output.empty()) {
    text += "(no output)";
  } else {
    text += fmt::format("```\n{}\n```", message.output);
  }
  // Cancellation wins: the exit code of a cancelled command is not mentioned. An absent or zero
  // code adds no note.
  if (message.cancelled) {
    text += "\n\n(command cancelled)";
  } else if (message.exitCode && *message.exitCode != 0) {
    text += fmt::format("\n\nCommand exited with code {}", *message.exitCode);
  }
  // The note needs a path to point to, so truncated output without one gets no note.
  if (message.truncated && message.fullOutputPath) {
    text += fmt::format("\n\n[Output truncated. Full output: {}]", *message.fullOutputPath);
  }
  return text;
}

std::optional<LLMMessage> harnessConvertMessageToLlm(const AgentMessage& message) {
  return std::visit(
      [](const auto& record) -> std::optional<LLMMessage> {
        using Record = std::decay_t<decltype(record)>;
        if constexpr (std::is_same_v<Record, UserMessage>) {
          return LLMMessage::user(record);
        } else if constexpr (std::is_same_v<Record, AssistantMessage>) {
          return LLMMessage::assistant(record);
        } else if constexpr (std::is_same_v<Record, ToolResultMessage>) {
          return LLMMessage::toolResult(record);
        } else if constexpr (std::is_same_v<Record, BashExecutionMessage>) {
          // An absent flag counts as not excluded, so only an explicit true leaves the command
          // out.
          if (record.excludeFromContext.value_or(false)) return std::nullopt;
          return convertedTextMessage(bashExecutionToText(record), record.timestamp);
        } else if constexpr (std::is_same_v<Record, CustomMessage> ||
                             std::is_same_v<Record, ContextMessage>) {
          return convertedUserMessage(record.content, record.timestamp);
        } else if constexpr (std::is_same_v<Record, BranchSummaryMessage>) {
          return convertedTextMessage(
              fmt::format("{}{}</summary>", kBranchSummaryLeadIn, record.summary),
              record.timestamp);
        } else if constexpr (std::is_same_v<Record, CompactionSummaryMessage>) {
          return convertedTextMessage(
              fmt::format("{}{}\n</summary>", kCompactionSummaryLeadIn, record.summary),
              record.timestamp);
        } else {
          // Any record kind without a branch above lands here and fails to compile, so a new kind
          // cannot be sent as a mailbox message by accident.
          static_assert(std::is_same_v<Record, MailboxMessage>);
          return convertedUserMessage(record.body, record.timestamp);
        }
      },
      message.storage());
}

std::vector<LLMMessage> harnessConvertToLlm(const std::vector<AgentMessage>& messages) {
  std::vector<LLMMessage> converted;
  // An upper bound, since excluded commands make the result shorter than the input.
  converted.reserve(messages.size());
  for (const auto& message : messages) {
    if (auto llmMessage = harnessConvertMessageToLlm(message)) {
      converted.push_back(std::move(*llmMessage));
    }
  }
  return converted;
}

}  // namespace brivel::agent
