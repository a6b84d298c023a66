#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "agent/messages/llm_message.hpp"
#include "agent/messages/reasoning_level.hpp"
#include "agent/provider/anthropic/anthropic_effort.hpp"
#include "agent/provider/anthropic/anthropic_message.hpp"
#include "agent/provider/anthropic/anthropic_messages_request.hpp"
#include "agent/provider/anthropic/cache_control.hpp"

namespace brivel::agent {

struct Context;
struct Model;
struct StreamOptions;

/// "max_tokens" when the options give no limit and reasoning is off.
inline constexpr uint32_t defaultMaxTokens = 8192;
/// "max_tokens" when the options give no limit and reasoning is on: adaptive reasoning spends
/// its thinking out of the same budget as the visible answer.
inline constexpr uint32_t reasoningMaxTokens = 64000;

/// The body of one streamed Messages call: wire model id, token limit, sampling and reasoning
/// settings, system prompt, grouped messages with the single cache breakpoint, and tools with
/// the `auto` tool choice when there are any. "stream" is always true. Pure; never throws.
[[nodiscard]] AnthropicMessagesRequest buildAnthropicMessagesRequest(const Model& model,
                                                                     const Context& context,
                                                                     const StreamOptions& options);

/// The same body without its messages: "messages" is left empty for the caller to fill.
[[nodiscard]] AnthropicMessagesRequest buildAnthropicRequestShell(const Model& model,
                                                                  const Context& context,
                                                                  const StreamOptions& options);
/// The same body without its messages and tool definitions, for a caller that has the
/// definitions written already; "tool_choice" is set when `context` has tools.
[[nodiscard]] AnthropicMessagesRequest buildAnthropicRequestSettings(const Model& model,
                                                                     const Context& context,
                                                                     const StreamOptions& options);
/// The model id as the API knows it: one leading "anthropic/" dropped, every "." made "-".
[[nodiscard]] std::string anthropicWireModelId(const std::string& modelId);

/// Reasoning is asked for only of a model that can reason, at a level other than off.
[[nodiscard]] bool shouldEnableReasoning(const StreamOptions& options, const Model& model);

/// The effort sent with adaptive reasoning; absent and off read as low.
[[nodiscard]] AnthropicEffort anthropicEffortFrom(std::optional<ReasoningLevel> level);

/// The cache mark of the request's breakpoint; absent when caching is turned off.
[[nodiscard]] std::optional<CacheControl> cacheControlFor(const StreamOptions& options);

/// The system prompt and the conversation grouped into alternating user and assistant
/// messages, with the cache breakpoint placed when `cacheControl` is present. A tool call no
/// result answers gets an error result (answerInterruptedToolCalls) in the next user message.
[[nodiscard]] std::pair<std::optional<std::string>, std::vector<AnthropicMessage>> buildMessages(
    const Context& context, const std::optional<CacheControl>& cacheControl);

/// The conversation grouped into alternating user and assistant messages, without a cache
/// mark: each run of messages of one wire role (tool results count as user) becomes one
/// message, left out when nothing of the run can be sent.
[[nodiscard]] std::vector<AnthropicMessage> groupAnthropicMessages(
    std::span<const LLMMessage> conversation);
/// The wire role a message's run is grouped under.
[[nodiscard]] AnthropicMessageRole anthropicRoleOf(const LLMMessage& message);
/// Marks the last block of the last user message when that block can carry a cache mark.
void markCacheBreakpoint(std::vector<AnthropicMessage>& messages, const CacheControl& marker);

}  // namespace brivel::agent
