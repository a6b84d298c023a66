/*
 * Turns a conversation and its options into the body of one Responses call. The request builder
 * first has the messages flattened into input items, one helper per message kind, then fills in
 * the settings around them. The flavor decides what differs between servers: item ids, replayed
 * reasoning, encrypted content and cache fields. The reasoning object has to be built before the
 * include list, which depends on it. Content that cannot be sent is dropped or replaced by a
 * default, so one bad block does not fail the call.
 */
#include "agent/provider/responses/responses_request_builder.hpp"

#include <algorithm>
#include <exception>
#include <limits>

#include "agent/ai/context.hpp"
#include "agent/ai/model.hpp"
#include "agent/ai/stream_options.hpp"
#include "agent/messages/answer_interrupted_tool_calls.hpp"
#include "platform/json_coding.hpp"

namespace brivel::agent {
namespace {

constexpr std::string_view kOutputItemIdPrefix = "msg_";
constexpr std::string_view kEncryptedReasoning = "reasoning.encrypted_content";
constexpr std::string_view kLongCacheRetention = "24h";

// The switch has no default, so a compiler can warn when a level is added; a value outside the
// enumerators falls through to `none`.
ResponsesReasoningEffort reasoningEffortFrom(ReasoningLevel level) {
  switch (level) {
    case ReasoningLevel::off:
      return ResponsesReasoningEffort::none;
    case ReasoningLevel::low:
      return ResponsesReasoningEffort::low;
    case ReasoningLevel::medium:
      return ResponsesReasoningEffort::medium;
    case ReasoningLevel::high:
    case ReasoningLevel::max:
      return ResponsesReasoningEffort::high;
  }
  return ResponsesReasoningEffort::none;
}

std::optional<ResponsesInputItem> userItemFor(const UserMessage& message) {
  InputMessage input;
  input.role = InputRole::user;
  for (const auto& block : message.content) {
    if (const auto* text = block.getIf<ContentBlock::Text>()) {
      input.content.push_back(InputContent::inputText(text->text));
      continue;
    }
    const auto* image = block.getIf<ContentBlock::Image>();
    // Only an image with inline data can be written as a data URL, such as
    // "data:image/png;base64,..." for media type image/png; other blocks are skipped.
    if (image == nullptr || !image->data) continue;
    input.content.push_back(InputContent::inputImage(
        "data:" + image->mediaType + ";base64," + *image->data, InputImageDetail::automatic));
  }
  // With no block left the caller adds no item, so there can be fewer items than messages.
  if (input.content.empty()) return std::nullopt;
  return ResponsesInputItem::message(std::move(input));
}

// A signature starting with "msg_" is reused unchanged under every flavor. Otherwise the id comes
// from the message: messageId "a1" gives "msg_a1" for openai and codex, but plain "a1" for proxy.
std::string outputItemIdFor(const AssistantContentBlock::Text& text,
                            const AssistantMessage& message, const ResponsesFlavor& flavor) {
  if (text.signature && text.signature->starts_with(kOutputItemIdPrefix)) return *text.signature;
  if (flavor.openaiDirect) return std::string(kOutputItemIdPrefix) + message.messageId;
  return message.messageId;
}

// A reasoning block's signature holds the reasoning item as the service sent it; anything
// else in it cannot be replayed.
std::optional<JSONValue> replayedReasoningItem(const std::optional<std::string>& signature) {
  if (!signature) return std::nullopt;
  try {
    return platform::decode<JSONValue>(platform::parseJson(*signature));
  } catch (const std::exception&) {  // not JSON, or a number JSONValue cannot hold
    // The caller then leaves this reasoning block out and the rest of the message is still sent.
    return std::nullopt;
  }
}

std::string compactArguments(const JSONValue& arguments) {
  try {
    return platform::dumpJson(platform::encode(arguments));
  } catch (const platform::JsonEncodingError&) {
    // Arguments holding a non-finite number cannot be written as JSON. The call is still sent,
    // with an empty object, so that the output item carrying its id keeps a call to refer to.
    return "{}";
  }
}

// Appends to the shared list in block order, which keeps text, reasoning and calls in the sequence
// the model produced them.
void appendAssistantItems(const AssistantMessage& message, const ResponsesFlavor& flavor,
                          std::vector<ResponsesInputItem>& items) {
  for (const auto& block : message.content) {
    if (const auto* text = block.getIf<AssistantContentBlock::Text>()) {
      items.push_back(ResponsesInputItem::assistantOutputMessage(
          AssistantOutputMessage{outputItemIdFor(*text, message, flavor),
                                 {AssistantOutputContent::outputText(text->text)},
                                 std::nullopt}));
      continue;
    }
    if (const auto* reasoning = block.getIf<AssistantContentBlock::Reasoning>()) {
      // Checked before the signature is parsed: under the proxy flavor reasoning is left out even
      // when its signature is valid.
      if (!flavor.openaiDirect) continue;
      if (auto item = replayedReasoningItem(reasoning->signature)) {
        items.push_back(ResponsesInputItem::raw(std::move(*item)));
      }
      continue;
    }
    // Text and reasoning have been handled above, so only a tool call is expected; std::get throws
    // if the block holds another alternative.
    const auto& call = std::get<AgentToolCallBlock>(block.storage());
    items.push_back(ResponsesInputItem::functionCall(
        FunctionCall{call.id, call.name, compactArguments(call.arguments)}));
  }
}

// Texts are joined without a separator, "ab" and "cd" giving "abcd", and other blocks are ignored.
// A result without text still yields an item, with an empty output, because its call needs an
// answer.
ResponsesInputItem toolResultItemFor(const ToolResultMessage& message) {
  std::string output;
  for (const auto& block : message.content) {
    if (const auto* text = block.getIf<ContentBlock::Text>()) output += text->text;
  }
  return ResponsesInputItem::functionCallOutput(
      FunctionCallOutput::text(message.toolCallId, std::move(output)));
}

}  // namespace

std::optional<ReasoningConfig> buildResponsesReasoningConfig(const StreamOptions& options,
                                                             const Model& model) {
  // The model is checked first, so a level requested for a model that cannot reason has no effect.
  if (!model.reasoning) return std::nullopt;
  if (!options.reasoning || *options.reasoning == ReasoningLevel::off) {
    return ReasoningConfig{ResponsesReasoningEffort::none, std::nullopt};
  }
  return ReasoningConfig{reasoningEffortFrom(*options.reasoning), ReasoningSummary::automatic};
}

// An absent config, an absent effort and `none` all count as not engaged; each test guards the
// dereference that follows it.
bool reasoningEngaged(const std::optional<ReasoningConfig>& config) {
  return config && config->effort && *config->effort != ResponsesReasoningEffort::none;
}

std::vector<ResponsesInputItem> contextToInput(const Context& context,
                                               const ResponsesFlavor& flavor) {
  std::vector<ResponsesInputItem> items;
  // Walks the conversation after interrupted calls have been answered, not the raw messages;
  // otherwise such a call would go out without an output item.
  for (const auto& message : answerInterruptedToolCalls(context.messages)) {
    if (const auto* user = message.getIf<UserMessage>()) {
      if (auto item = userItemFor(*user)) items.push_back(std::move(*item));
    } else if (const auto* assistant = message.getIf<AssistantMessage>()) {
      appendAssistantItems(*assistant, flavor, items);
    } else {
      items.push_back(toolResultItemFor(std::get<ToolResultMessage>(message.storage())));
    }
  }
  return items;
}

OpenAIResponsesRequest buildResponsesRequest(const Model& model, const Context& context,
                                             const StreamOptions& options,
                                             const ResponsesFlavor& flavor,
                                             std::optional<std::string> caching) {
  OpenAIResponsesRequest request;
  request.model = model.id;
  request.input = contextToInput(context, flavor);
  // An empty prompt is treated like a missing one.
  if (context.systemPrompt && !context.systemPrompt->empty()) {
    request.instructions = context.systemPrompt;
  }
  if (context.tools) {
    for (const auto& tool : *context.tools) {
      request.tools.push_back(FunctionTool{tool.name, tool.description, tool.parameters, {}});
    }
  }
  // Set only when there are tools, so an absent list and an empty one give the same request.
  if (!request.tools.empty()) request.toolChoice = ToolChoice::automatic;
  request.reasoning = buildResponsesReasoningConfig(options, model);
  // A limit of -5, for example, is sent as 0; without a limit the field is not touched.
  if (options.maxTokens) {
    // The wire field is an unsigned 32-bit count: a stray value is clamped, never wrapped.
    request.maxOutputTokens = static_cast<uint32_t>(
        std::clamp<int64_t>(*options.maxTokens, 0, int64_t{std::numeric_limits<uint32_t>::max()}));
  }
  if (options.temperature) request.temperature = static_cast<float>(*options.temperature);
  request.stream = true;
  request.store = false;
  // Reads the reasoning object set above. As the reply is not stored, the encrypted content is
  // what lets a later request replay the reasoning through its signature.
  if (flavor.openaiDirect && reasoningEngaged(request.reasoning)) {
    request.include.emplace_back(kEncryptedReasoning);
  }
  if (flavor.promptCacheKey) request.promptCacheKey = options.sessionId;
  // Needs both the flavor and the option: codex with long-term retention still sends no retention,
  // though it does send the cache key.
  if (flavor.promptCacheRetention && options.cacheRetention == CacheRetention::longTerm) {
    request.promptCacheRetention = std::string(kLongCacheRetention);
  }
  request.caching = std::move(caching);
  return request;
}

}  // namespace brivel::agent
