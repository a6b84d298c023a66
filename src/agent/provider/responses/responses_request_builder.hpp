#pragma once

#include <optional>
#include <string>
#include <vector>

#include "agent/provider/responses/openai_responses_request.hpp"
#include "agent/provider/responses/reasoning_config.hpp"
#include "agent/provider/responses/responses_flavor.hpp"
#include "agent/provider/responses/responses_input_item.hpp"

namespace brivel::agent {

struct Context;
struct Model;
struct StreamOptions;

/// The body of one Responses call: the conversation as input items, the system prompt as
/// instructions, the tools with tool choice "auto", the reasoning object, "stream" true and
/// "store" false, and the flavor's cache key, retention and encrypted-reasoning request.
/// `caching` is carried unchanged. Pure; never fails.
[[nodiscard]] OpenAIResponsesRequest buildResponsesRequest(const Model& model,
                                                           const Context& context,
                                                           const StreamOptions& options,
                                                           const ResponsesFlavor& flavor,
                                                           std::optional<std::string> caching);

/// The conversation of `context` as input items, in order. A user message gives one message
/// item of its text and inline images (nothing when neither remains); an assistant message
/// one item per block (text as an output message, reasoning replayed from a JSON signature
/// only for OpenAI's own service, tool calls as function calls); a tool result one function
/// call output of its texts joined. A call no result answers gets the output of an interrupted
/// call (answerInterruptedToolCalls) after it.
[[nodiscard]] std::vector<ResponsesInputItem> contextToInput(const Context& context,
                                                             const ResponsesFlavor& flavor);

/// None for a model that cannot reason; {"effort":"none"} for no level or `off`; otherwise
/// the level's effort (`max` as `high`) with summary "auto".
[[nodiscard]] std::optional<ReasoningConfig> buildResponsesReasoningConfig(
    const StreamOptions& options, const Model& model);

/// Whether `config` asks the model to reason: an effort other than `none`.
[[nodiscard]] bool reasoningEngaged(const std::optional<ReasoningConfig>& config);

}  // namespace brivel::agent
