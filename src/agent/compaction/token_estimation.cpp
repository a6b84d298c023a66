/*
 * Estimates how many tokens messages take up and decides from such a count whether a context must
 * be compacted. A message is first reduced to a pair of counts, characters and media blocks, by a
 * visit over its record type, and only then turned into tokens. For a whole context, the newest
 * usable usage reported by an assistant message replaces the estimates of everything up to and
 * including that message, and only the later ones are estimated. The functions share no state
 * beyond constants.
 */
#include "agent/compaction/token_estimation.hpp"

#include <cstddef>
#include <type_traits>
#include <variant>

#include "agent/compaction/json_value_text.hpp"
#include "platform/unicode_text.hpp"

namespace brivel::agent {

namespace {

constexpr int64_t kTokensPerMediaBlock = 1000;
constexpr int64_t kCharactersPerToken = 4;

// Characters and media blocks stay apart until the whole message is counted, so rounding happens
// once per message: two blocks of one character each make 1 token, not 2.
struct TextAndMedia {
  std::size_t characters = 0;
  int64_t mediaBlocks = 0;
};

std::size_t characterCount(const std::string& text) { return platform::countGraphemes(text); }

// Approximates the length of the value's JSON text without building it. Strings add 2 for their
// quotes, escapes are not counted, and each array element or object member adds 1 for a separator,
// the last one included. So [1,2] counts 2 + 2 + 2 = 6, and {"a":1} counts 2 + (1 + 3 + 1 + 1) =
// 8, where the 3 is the key's quotes and colon.
std::size_t jsonValueCharCount(const JSONValue& value) {
  return std::visit(
      [](const auto& payload) -> std::size_t {
        using Payload = std::decay_t<decltype(payload)>;
        if constexpr (std::is_same_v<Payload, bool>) {
          return payload ? 4 : 5;
        } else if constexpr (std::is_same_v<Payload, int64_t>) {
          return std::to_string(payload).size();
        } else if constexpr (std::is_same_v<Payload, double>) {
          return shortestNumberText(payload).size();
        } else if constexpr (std::is_same_v<Payload, std::string>) {
          return characterCount(payload) + 2;
        } else if constexpr (std::is_same_v<Payload, JSONValue::Array>) {
          std::size_t count = 2;
          for (const auto& element : payload) count += jsonValueCharCount(element) + 1;
          return count;
        } else if constexpr (std::is_same_v<Payload, JSONValue::Object>) {
          std::size_t count = 2;
          for (const auto& member : payload) {
            count += characterCount(member.first) + 3 + jsonValueCharCount(member.second) + 1;
          }
          return count;
        } else {
          // The length of "null".
          return 4;
        }
      },
      value.storage());
}

// Leaves out the punctuation of the outermost object, so {"a":1} counts 2 here; nested values
// still go through jsonValueCharCount with theirs. Arguments that are not an object are counted
// whole.
std::size_t toolArgumentsCharCount(const JSONValue& arguments) {
  const auto* object = arguments.getIf<JSONValue::Object>();
  if (object == nullptr) return jsonValueCharCount(arguments);
  std::size_t count = 0;
  for (const auto& member : *object) {
    count += characterCount(member.first) + jsonValueCharCount(member.second);
  }
  return count;
}

// With countsMedia false, image, audio and video blocks add nothing, which is how context messages
// are counted.
TextAndMedia countBlocks(const std::vector<ContentBlock>& blocks, bool countsMedia) {
  TextAndMedia counted;
  for (const auto& block : blocks) {
    if (const auto* text = block.getIf<ContentBlock::Text>()) {
      counted.characters += characterCount(text->text);
    } else if (countsMedia && (block.getIf<ContentBlock::Image>() != nullptr ||
                               block.getIf<ContentBlock::Audio>() != nullptr ||
                               block.getIf<ContentBlock::Video>() != nullptr)) {
      ++counted.mediaBlocks;
    }
  }
  return counted;
}

TextAndMedia countMessage(const AgentMessage& message) {
  return std::visit(
      [](const auto& record) -> TextAndMedia {
        using Record = std::decay_t<decltype(record)>;
        if constexpr (std::is_same_v<Record, UserMessage> ||
                      std::is_same_v<Record, ToolResultMessage> ||
                      std::is_same_v<Record, CustomMessage>) {
          return countBlocks(record.content, true);
        } else if constexpr (std::is_same_v<Record, ContextMessage>) {
          return countBlocks(record.content, false);
        } else if constexpr (std::is_same_v<Record, MailboxMessage>) {
          return countBlocks(record.body, true);
        } else if constexpr (std::is_same_v<Record, AssistantMessage>) {
          TextAndMedia counted;
          for (const auto& block : record.content) {
            if (const auto* text = block.template getIf<AssistantContentBlock::Text>()) {
              counted.characters += characterCount(text->text);
            } else if (const auto* reasoning =
                           block.template getIf<AssistantContentBlock::Reasoning>()) {
              counted.characters += characterCount(reasoning->text);
            } else if (const auto* call = block.template getIf<AgentToolCallBlock>()) {
              counted.characters +=
                  characterCount(call->name) + toolArgumentsCharCount(call->arguments);
            }
          }
          return counted;
        } else if constexpr (std::is_same_v<Record, BashExecutionMessage>) {
          return {characterCount(record.command) + characterCount(record.output), 0};
        } else {
          // Both remaining records have a summary. The assertion makes a newly added message type
          // fail to compile here until someone decides how it is counted.
          static_assert(std::is_same_v<Record, BranchSummaryMessage> ||
                        std::is_same_v<Record, CompactionSummaryMessage>);
          return {characterCount(record.summary), 0};
        }
      },
      message.storage());
}

}  // namespace

int64_t estimateTokens(const AgentMessage& message) {
  const auto counted = countMessage(message);
  const auto characters = static_cast<int64_t>(counted.characters);
  // Adding 3 before dividing by 4 rounds up: 5 characters give 8 / 4 = 2 tokens, and 0 give 0.
  // With one image the 5 characters come to 1002.
  return (characters + kCharactersPerToken - 1) / kCharactersPerToken +
         counted.mediaBlocks * kTokensPerMediaBlock;
}

int64_t calculateContextTokens(const Usage& usage) {
  if (usage.totalTokens > 0) return usage.totalTokens;
  return usage.input + usage.output + usage.cacheRead + usage.cacheWrite;
}

// The pointers refer into the caller's vector and are used only during this call, so nothing is
// copied or kept.
ContextUsageEstimate estimateContextTokens(const std::vector<AgentMessage>& messages) {
  std::vector<const AgentMessage*> held;
  held.reserve(messages.size());
  for (const auto& message : messages) held.push_back(&message);
  return estimateHeldContextTokens(held);
}

// The pointers must not be null, since each one is dereferenced.
ContextUsageEstimate estimateHeldContextTokens(const std::vector<const AgentMessage*>& messages) {
  std::optional<std::size_t> lastUsage;
  // Runs to the end without stopping, so the last match, the newest message, wins. Failed or
  // aborted replies and those without a positive total are passed over, and their texts are
  // estimated if they come after the chosen one.
  for (std::size_t index = 0; index < messages.size(); ++index) {
    const auto* assistant = messages[index]->getIf<AssistantMessage>();
    if (assistant == nullptr || assistant->stopReason == StopReason::error ||
        assistant->stopReason == StopReason::aborted || assistant->usage.totalTokens <= 0) {
      continue;
    }
    lastUsage = index;
  }
  ContextUsageEstimate estimate;
  // The reported usage already stands for the messages up to its own, so counting starts one
  // later. With usage at index 3 of 6 messages, only 4 and 5 are estimated; without any usage, all
  // 6 are.
  const std::size_t trailingFrom = lastUsage ? *lastUsage + 1 : 0;
  for (std::size_t index = trailingFrom; index < messages.size(); ++index) {
    estimate.trailingTokens += estimateTokens(*messages[index]);
  }
  if (lastUsage) {
    estimate.usageTokens =
        calculateContextTokens(messages[*lastUsage]->getIf<AssistantMessage>()->usage);
    estimate.lastUsageIndex = static_cast<int64_t>(*lastUsage);
  }
  estimate.tokens = estimate.usageTokens + estimate.trailingTokens;
  return estimate;
}

bool shouldCompact(int64_t contextTokens, int64_t contextWindow,
                   const CompactionSettings& settings) {
  if (!settings.enabled) return false;
  // The comparison is strict: with a window of 200000 and a reserve of 16384 the limit is 183616,
  // which does not compact while 183617 does. A reserve larger than the window makes the limit
  // negative, so even an empty context exceeds it.
  return contextTokens > contextWindow - static_cast<int64_t>(settings.reserveTokens);
}

}  // namespace brivel::agent
