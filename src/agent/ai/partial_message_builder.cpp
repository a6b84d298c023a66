#include "agent/ai/partial_message_builder.hpp"

#include <exception>

#include "agent/ai/json_value.hpp"
#include "agent/core/message_identity.hpp"
#include "platform/json_coding.hpp"
#include "platform/unicode_text.hpp"

namespace brivel::agent {
namespace {

JSONValue decodeArguments(std::string_view argsJSON) {
  const auto trimmed = platform::trimWhitespace(argsJSON);
  if (trimmed.empty()) return JSONValue(JSONValue::Object{});
  try {
    return platform::decode<JSONValue>(platform::parseJson(trimmed));
  } catch (const std::exception&) {  // malformed or unrepresentable JSON alike
    return JSONValue();
  }
}

}  // namespace

PartialMessageBuilder::PartialMessageBuilder(std::string api, std::string provider,
                                             std::string model)
    : messageId_(newMessageId()),
      timestamp_(nowMs()),
      api_(std::move(api)),
      provider_(std::move(provider)),
      requestedModel_(std::move(model)) {}

AssistantMessage PartialMessageBuilder::snapshot() const {
  AssistantMessage message;
  message.content = content;
  message.api = api_;
  message.provider = provider_;
  message.model = requestedModel_;
  message.responseModel = responseModel;
  message.responseId = responseId;
  message.usage = usage;
  message.stopReason = stopReason;
  message.errorMessage = errorMessage;
  message.timestamp = timestamp_;
  message.messageId = messageId_;
  return message;
}

std::optional<std::size_t> PartialMessageBuilder::textBlockIndex() const {
  for (std::size_t index = 0; index < content.size(); ++index) {
    if (content[index].getIf<AssistantContentBlock::Text>() != nullptr) return index;
  }
  return std::nullopt;
}

std::optional<std::size_t> PartialMessageBuilder::reasoningBlockIndex() const {
  for (auto index = content.size(); index > 0; --index) {
    if (content[index - 1].getIf<AssistantContentBlock::Reasoning>() != nullptr) return index - 1;
  }
  return std::nullopt;
}

std::size_t PartialMessageBuilder::appendTextDelta(std::string_view fragment) {
  if (!content.empty()) {
    if (auto* text = content.back().getIf<AssistantContentBlock::Text>()) {
      text->text.append(fragment);
      return content.size() - 1;
    }
  }
  content.push_back(AssistantContentBlock::text(std::string(fragment), std::nullopt));
  return content.size() - 1;
}

std::size_t PartialMessageBuilder::appendReasoningDelta(std::string_view fragment) {
  if (!content.empty()) {
    if (auto* reasoning = content.back().getIf<AssistantContentBlock::Reasoning>()) {
      reasoning->text.append(fragment);
      return content.size() - 1;
    }
  }
  content.push_back(AssistantContentBlock::reasoning(std::string(fragment), std::nullopt));
  return content.size() - 1;
}

std::size_t PartialMessageBuilder::startToolCall(std::string id, std::string name) {
  const auto index = content.size();
  content.push_back(
      AssistantContentBlock::toolCall(AgentToolCallBlock{id, name, JSONValue(JSONValue::Object{}),
                                                         std::nullopt}));
  pendingToolCalls.insert_or_assign(id, PendingToolCall{id, std::move(name), {}, index});
  return index;
}

void PartialMessageBuilder::appendToolCallArgs(std::string_view fragment, const std::string& id) {
  const auto pending = pendingToolCalls.find(id);
  if (pending == pendingToolCalls.end()) return;
  pending->second.argsJSON.append(fragment);
}

std::optional<std::pair<std::size_t, AgentToolCallBlock>> PartialMessageBuilder::finalizeToolCall(
    const std::string& id) {
  const auto found = pendingToolCalls.find(id);
  if (found == pendingToolCalls.end()) return std::nullopt;
  auto pending = std::move(found->second);
  pendingToolCalls.erase(found);
  AgentToolCallBlock block{pending.id, pending.name, decodeArguments(pending.argsJSON),
                           std::nullopt};
  if (pending.contentIndex < content.size()) {
    content[pending.contentIndex] = AssistantContentBlock::toolCall(block);
  }
  return std::pair{pending.contentIndex, std::move(block)};
}

}  // namespace brivel::agent
