/*
 * Gathers the streamed parts of one model reply into a message that can be read at any moment.
 * Text and reasoning fragments go straight into `content`, while tool-call arguments collect in
 * `pendingToolCalls` and reach their block only when the call is finalized. Each call therefore
 * runs start, append, finalize, and its block shows empty arguments until the last step. A
 * snapshot joins the shared blocks with message fields that are rebuilt only after one of them has
 * changed.
 */
#include "agent/ai/partial_message_builder.hpp"

#include "agent/ai/tool_call_arguments.hpp"
#include "agent/messages/json_value.hpp"
#include "platform/unicode_text.hpp"

namespace brivel::agent {
namespace {

JSONValue decodeArguments(std::string_view argsJSON) {
  // Arguments nearly always run from brace to brace, which trimming leaves as they are: the
  // Unicode lookups of the trim are spared.
  const bool isBraced = argsJSON.size() >= 2 && argsJSON.front() == '{' && argsJSON.back() == '}';
  // For example, "  {} " is trimmed to "{}", while a run of spaces becomes empty and skips
  // decoding altogether.
  const auto trimmed = isBraced ? argsJSON : platform::trimWhitespace(argsJSON);
  if (trimmed.empty()) return JSONValue(JSONValue::Object{});
  return decodeToolCallArguments(trimmed).value_or(JSONValue());
}

}  // namespace

PartialMessageBuilder::PartialMessageBuilder(std::string api, std::string provider,
                                             std::string model)
    : api_(std::move(api)), provider_(std::move(provider)), requestedModel_(std::move(model)) {
  // Read from the members, because the parameters have already been moved from.
  identity_.api = api_;
  identity_.provider = provider_;
  identity_.model = requestedModel_;
}

AssistantMessageSnapshot PartialMessageBuilder::snapshot() const {
  // Bytewise comparison on purpose: any change at all must reach the next snapshot.
  const bool isCurrent = sharedFields_ && sharedFields_->responseModel == responseModel &&
                         sharedFields_->responseId == responseId &&
                         sharedFields_->usage == usage &&
                         sharedFields_->stopReason == stopReason &&
                         sharedFields_->errorMessage == errorMessage;
  if (!isCurrent) {
    auto fields = identity_;
    fields.responseModel = responseModel;
    fields.responseId = responseId;
    fields.usage = usage;
    fields.stopReason = stopReason;
    fields.errorMessage = errorMessage;
    // Makes a new object instead of changing the old one, which earlier snapshots may still share.
    sharedFields_ = std::make_shared<const AssistantMessage>(std::move(fields));
  }
  return AssistantMessageSnapshot(content.sharedBlocks(), content.openBlock(), sharedFields_);
}

std::optional<std::size_t> PartialMessageBuilder::textBlockIndex() const {
  for (std::size_t index = 0; index < content.size(); ++index) {
    if (content.holds<AssistantContentBlock::Text>(index)) return index;
  }
  return std::nullopt;
}

std::optional<std::size_t> PartialMessageBuilder::reasoningBlockIndex() const {
  // Counts down on `index - 1` because an unsigned index would wrap below zero: three blocks are
  // tried as 2, 1, 0.
  for (auto index = content.size(); index > 0; --index) {
    if (content.holds<AssistantContentBlock::Reasoning>(index - 1)) return index - 1;
  }
  return std::nullopt;
}

std::size_t PartialMessageBuilder::appendTextDelta(std::string_view fragment) {
  return content.appendText(fragment);
}

std::size_t PartialMessageBuilder::appendReasoningDelta(std::string_view fragment) {
  return content.appendReasoning(fragment);
}

std::size_t PartialMessageBuilder::startToolCall(std::string id, std::string name) {
  // The size before push_back is the new block's position, since closing a growing block does not
  // change the count.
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
  // Runs before the append, so if it throws, the argument text received so far is unchanged.
  requireToolCallArgumentsRoom(pending->second.argsJSON.size(), fragment.size());
  pending->second.argsJSON.append(fragment);
}

std::optional<std::pair<std::size_t, AgentToolCallBlock>> PartialMessageBuilder::finalizeToolCall(
    const std::string& id) {
  const auto found = pendingToolCalls.find(id);
  if (found == pendingToolCalls.end()) return std::nullopt;
  // Moved out first, because the erase destroys the entry. The call is then no longer pending even
  // if decoding its arguments throws.
  auto pending = std::move(found->second);
  pendingToolCalls.erase(found);
  AgentToolCallBlock block{pending.id, pending.name, decodeArguments(pending.argsJSON),
                           std::nullopt};
  // `content` is public and may have shrunk since the call started; the finished call is returned
  // either way.
  if (pending.contentIndex < content.size()) {
    content.replace(pending.contentIndex, AssistantContentBlock::toolCall(block));
  }
  return std::pair{pending.contentIndex, std::move(block)};
}

}  // namespace brivel::agent
