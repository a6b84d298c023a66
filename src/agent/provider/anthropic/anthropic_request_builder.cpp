/*
 * Turns a model, a context and the call's options into a request body, in layers: the settings
 * come first, the shell adds tool definitions, and the full request adds messages. Messages are
 * made by answering interrupted tool calls, grouping the result by wire role and then marking the
 * cache breakpoint, in that order. The request encoder calls the grouping, role and marking
 * functions on its own for parts of a conversation, so a change to them affects both ways of
 * building a body. Nothing here keeps state between calls.
 */
#include "agent/provider/anthropic/anthropic_request_builder.hpp"

#include <algorithm>
#include <limits>

#include "agent/ai/context.hpp"
#include "agent/ai/model.hpp"
#include "agent/ai/stream_options.hpp"
#include "agent/messages/answer_interrupted_tool_calls.hpp"

namespace brivel::agent {
namespace {

constexpr std::string_view kWireModelPrefix = "anthropic/";
// The API accepts adaptive reasoning only at its own sampling temperature.
constexpr float kReasoningTemperature = 1.0F;

using Block = AnthropicContentBlock;

// The options' limit is meant to fit the wire's unsigned 32-bit field; anything outside is
// clamped rather than wrapped, so a stray value cannot turn into a huge or tiny budget.
uint32_t maxTokensFor(const StreamOptions& options, bool isReasoningOn) {
  // A limit given in the options wins whether or not reasoning is on; the two defaults apply only
  // without one.
  if (!options.maxTokens) return isReasoningOn ? reasoningMaxTokens : defaultMaxTokens;
  // Clamping happens in 64 bits, before the cast: -5 becomes 0 and 5000000000 becomes 4294967295.
  const auto clamped =
      std::clamp<int64_t>(*options.maxTokens, 0, int64_t{std::numeric_limits<uint32_t>::max()});
  return static_cast<uint32_t>(clamped);
}

// Lists the same block kinds as setCacheMark. A kind added only here would be accepted by
// markCacheBreakpoint and then silently left unmarked.
bool canCarryCacheMark(const Block& block) {
  return block.getIf<Block::Text>() != nullptr || block.getIf<Block::Image>() != nullptr ||
         block.getIf<Block::ToolResult>() != nullptr;
}

void setCacheMark(Block& block, const CacheControl& marker) {
  if (auto* text = block.getIf<Block::Text>()) text->cacheControl = marker;
  if (auto* image = block.getIf<Block::Image>()) image->cacheControl = marker;
  if (auto* result = block.getIf<Block::ToolResult>()) result->cacheControl = marker;
}

std::optional<Block> userBlockFor(const ContentBlock& block) {
  if (const auto* text = block.getIf<ContentBlock::Text>()) return Block::Text{text->text, {}};
  if (const auto* image = block.getIf<ContentBlock::Image>()) {
    // Only inline image data can be turned into a base64 source, so an image without it is
    // dropped.
    if (!image->data) return std::nullopt;
    return Block::Image{AnthropicImageSource::base64(image->mediaType, *image->data), {}};
  }
  return std::nullopt;
}

// The service verifies the signature of every reasoning block sent back to it, so reasoning
// without one (from another provider, or cut off before its signature arrived) cannot be
// sent at all: it is dropped instead of going out with an empty signature. A redacted block
// keeps its opaque data in the signature field.
std::optional<Block> assistantBlockFor(const AssistantContentBlock& block) {
  if (const auto* text = block.getIf<AssistantContentBlock::Text>()) {
    if (text->text.empty()) return std::nullopt;
    return Block::Text{text->text, {}};
  }
  if (const auto* reasoning = block.getIf<AssistantContentBlock::Reasoning>()) {
    if (!reasoning->signature || reasoning->signature->empty()) return std::nullopt;
    // Tested after the signature check because a redacted block's data is in that field: without
    // it there is nothing to send.
    if (reasoning->redacted) return Block::RedactedReasoning{*reasoning->signature};
    return Block::Reasoning{reasoning->text, *reasoning->signature};
  }
  // What remains must be a tool call. std::get throws on any other kind, so a new kind of block
  // needs its own branch above.
  const auto& call = std::get<AgentToolCallBlock>(block.storage());
  return Block::ToolUse{call.id, call.name, call.arguments, {}};
}

// A text-only result goes out as one string. A result holding images goes out as a list of
// text and image blocks in their order, the only form in which the model can see the images.
Block toolResultBlockFor(const ToolResultMessage& message) {
  Block::ToolResult result;
  result.toolUseId = message.toolCallId;
  if (message.isError) result.isError = true;

  // Counts only images that userBlockFor would convert. A result whose images all lack data
  // therefore takes the string form below.
  const auto hasInlineImage =
      std::any_of(message.content.begin(), message.content.end(), [](const ContentBlock& block) {
        const auto* image = block.getIf<ContentBlock::Image>();
        return image != nullptr && image->data.has_value();
      });
  if (!hasInlineImage) {
    // Texts are joined without a separator, so "ab" and "cd" go out as "abcd". A result with no
    // text gives an empty string.
    std::string text;
    for (const auto& block : message.content) {
      if (const auto* part = block.getIf<ContentBlock::Text>()) text += part->text;
    }
    result.content = std::move(text);
    return result;
  }

  std::vector<Block> blocks;
  for (const auto& block : message.content) {
    // The service refuses empty text blocks inside a list.
    const auto* text = block.getIf<ContentBlock::Text>();
    if (text != nullptr && text->text.empty()) continue;
    if (auto converted = userBlockFor(block)) blocks.push_back(std::move(*converted));
  }
  result.content = std::move(blocks);
  return result;
}

}  // namespace

std::string anthropicWireModelId(const std::string& modelId) {
  // For example, "anthropic/model-4.5" loses its prefix and then becomes "model-4-5"; an id
  // without the prefix only has its dots replaced.
  auto wireId =
      modelId.starts_with(kWireModelPrefix) ? modelId.substr(kWireModelPrefix.size()) : modelId;
  std::replace(wireId.begin(), wireId.end(), '.', '-');
  return wireId;
}

bool shouldEnableReasoning(const StreamOptions& options, const Model& model) {
  return model.reasoning && options.reasoning && *options.reasoning != ReasoningLevel::off;
}

AnthropicEffort anthropicEffortFrom(std::optional<ReasoningLevel> level) {
  if (!level) return AnthropicEffort::low;
  switch (*level) {
    case ReasoningLevel::off:
    case ReasoningLevel::low:
      return AnthropicEffort::low;
    case ReasoningLevel::medium:
      return AnthropicEffort::medium;
    case ReasoningLevel::high:
      return AnthropicEffort::high;
    case ReasoningLevel::max:
      return AnthropicEffort::max;
  }
  // Reached only by a value outside the enumerators, which then reads as low.
  return AnthropicEffort::low;
}

std::optional<CacheControl> cacheControlFor(const StreamOptions& options) {
  // Caching is on unless turned off: options that say nothing get the same mark as short-term
  // retention.
  if (!options.cacheRetention) return CacheControl::ephemeral();
  switch (*options.cacheRetention) {
    case CacheRetention::none:
      return std::nullopt;
    case CacheRetention::shortTerm:
      return CacheControl::ephemeral();
    case CacheRetention::longTerm:
      return CacheControl::ephemeral1h();
  }
  return CacheControl::ephemeral();
}

// The encoder cuts a conversation into runs by this rule, so it must agree with the buffer
// groupAnthropicMessages picks for each kind of message.
AnthropicMessageRole anthropicRoleOf(const LLMMessage& message) {
  return message.getIf<AssistantMessage>() != nullptr ? AnthropicMessageRole::assistant
                                                      : AnthropicMessageRole::user;
}

std::vector<AnthropicMessage> groupAnthropicMessages(std::span<const LLMMessage> conversation) {
  std::vector<AnthropicMessage> messages;
  std::vector<Block> pendingUser;
  std::vector<Block> pendingAssistant;
  // Closes a run by moving its blocks into one message. An empty run adds nothing, which is how
  // messages with no sendable block disappear.
  const auto flush = [&messages](std::vector<Block>& pending, AnthropicMessageRole role) {
    if (pending.empty()) return;
    messages.push_back(AnthropicMessage{role, std::move(pending)});
    pending.clear();
  };
  const auto flushUser = [&] { flush(pendingUser, AnthropicMessageRole::user); };
  const auto flushAssistant = [&] { flush(pendingAssistant, AnthropicMessageRole::assistant); };

  for (const auto& message : conversation) {
    if (const auto* user = message.getIf<UserMessage>()) {
      // Closing the other side first keeps the messages in order and means at most one buffer
      // holds blocks at a time. For example, user, assistant, result A, result B, user gives three
      // messages, the last holding A, B and the user's text.
      flushAssistant();
      for (const auto& block : user->content) {
        if (auto converted = userBlockFor(block)) pendingUser.push_back(std::move(*converted));
      }
      continue;
    }
    if (const auto* assistant = message.getIf<AssistantMessage>()) {
      flushUser();
      for (const auto& block : assistant->content) {
        if (auto converted = assistantBlockFor(block)) {
          pendingAssistant.push_back(std::move(*converted));
        }
      }
      continue;
    }
    // A tool result closes only the assistant's run. It joins the pending user blocks, so several
    // results and the user text after them share one message.
    flushAssistant();
    pendingUser.push_back(toolResultBlockFor(std::get<ToolResultMessage>(message.storage())));
  }
  // At most one of the two buffers still holds blocks here, so the order of these calls does not
  // matter.
  flushUser();
  flushAssistant();
  return messages;
}

std::pair<std::optional<std::string>, std::vector<AnthropicMessage>> buildMessages(
    const Context& context, const std::optional<CacheControl>& cacheControl) {
  std::optional<std::string> system;
  if (context.systemPrompt && !context.systemPrompt->empty()) system = context.systemPrompt;
  // Interrupted calls are answered before grouping, so the added results land in user messages and
  // can carry the cache mark like any other.
  auto messages = groupAnthropicMessages(answerInterruptedToolCalls(context.messages));
  if (cacheControl) markCacheBreakpoint(messages, *cacheControl);
  return {std::move(system), std::move(messages)};
}

void markCacheBreakpoint(std::vector<AnthropicMessage>& messages, const CacheControl& marker) {
  // Searches from the end, so an assistant message that closes the conversation is passed over.
  const auto lastUser = std::find_if(
      messages.rbegin(), messages.rend(),
      [](const AnthropicMessage& message) { return message.role == AnthropicMessageRole::user; });
  if (lastUser == messages.rend() || lastUser->content.empty()) return;
  auto& lastBlock = lastUser->content.back();
  // If the last block cannot carry a mark, no earlier block is tried. User messages made by
  // groupAnthropicMessages end in text, an image or a tool result, all of which can.
  if (canCarryCacheMark(lastBlock)) setCacheMark(lastBlock, marker);
}

AnthropicMessagesRequest buildAnthropicMessagesRequest(const Model& model, const Context& context,
                                                       const StreamOptions& options) {
  auto request = buildAnthropicRequestShell(model, context, options);
  // Only the messages are taken from the pair; the shell has already set the system prompt by the
  // same rule.
  request.messages = buildMessages(context, cacheControlFor(options)).second;
  return request;
}

AnthropicMessagesRequest buildAnthropicRequestShell(const Model& model, const Context& context,
                                                    const StreamOptions& options) {
  auto request = buildAnthropicRequestSettings(model, context, options);
  if (context.tools) {
    for (const auto& tool : *context.tools) {
      // The encoder makes its own definitions from these three fields and compares kept ones by
      // them, so a field added here must be added there as well.
      request.tools.push_back(AnthropicTool{tool.name, tool.description, tool.parameters});
    }
  }
  return request;
}

AnthropicMessagesRequest buildAnthropicRequestSettings(const Model& model, const Context& context,
                                                       const StreamOptions& options) {
  AnthropicMessagesRequest request;
  request.model = anthropicWireModelId(model.id);
  const auto isReasoningOn = shouldEnableReasoning(options, model);
  request.maxTokens = maxTokensFor(options, isReasoningOn);

  if (isReasoningOn) {
    request.reasoning = AnthropicReasoningConfig::adaptive;
    request.outputConfig = AnthropicOutputConfig{anthropicEffortFrom(options.reasoning)};
    // The temperature in the options is ignored while reasoning is on.
    request.temperature = kReasoningTemperature;
  } else {
    // A model that can reason is told explicitly not to; for any other model the "thinking" key is
    // left out.
    if (model.reasoning) request.reasoning = AnthropicReasoningConfig::disabled;
    if (options.temperature) request.temperature = static_cast<float>(*options.temperature);
  }

  // An empty prompt counts as none, so no "system" key is written for it.
  if (context.systemPrompt && !context.systemPrompt->empty()) request.system = context.systemPrompt;

  // An empty tool list is treated like an absent one, so a tool choice is not sent without tools.
  if (context.tools && !context.tools->empty()) {
    request.toolChoice = AnthropicToolChoice::autoChoice();
  }
  request.stream = true;
  return request;
}

}  // namespace brivel::agent
