#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>

#include "agent/provider/anthropic/anthropic_stop_reason.hpp"
#include "agent/provider/anthropic/anthropic_stream_event.hpp"
#include "agent/provider/anthropic/anthropic_usage.hpp"
#include "agent/ai/assistant_message_event.hpp"
#include "agent/ai/model.hpp"
#include "agent/ai/partial_message_builder.hpp"
#include "agent/ai/sse_event.hpp"

namespace brivel::agent {

/// Where a Messages call hands its events, in order. It may throw
/// platform::CancellationError to stop the call quietly (the consumer went away).
using AnthropicEventSink = std::function<void(AssistantMessageEvent event)>;

/// The api of every message the Anthropic provider builds.
inline constexpr std::string_view kAnthropicMessagesApi = "anthropic-messages";

/// Turns the server-sent events of one accepted Messages reply into the engine's events while
/// it builds the assistant message. One call owns it and drives it from one thread: start(),
/// then handle() per event in arrival order, then finish().
///
/// Every event carries the message built so far. Text, thinking and tool-use blocks become
/// text, reasoning and tool-call blocks in the order the service sends them; a thinking
/// block keeps its signature and a redacted one its data (as a redacted reasoning block whose
/// signature is the data), so the next request can send them back. Usage is merged count by
/// count as reports arrive and priced at once, each token at the rate of its kind.
class AnthropicEventHandler {
 public:
  /// `wireModelId` is the model the request named: the response model until the service
  /// names its own. `apiKey`, the key the call sent, is kept out of error texts taken from the
  /// reply.
  AnthropicEventHandler(const Model& model, std::string providerId, std::string wireModelId,
                        AnthropicEventSink sink, std::string apiKey = {});

  /// Yields `start`.
  void start();
  /// Handles one event. Throws AgentError: streamProtocol for data that does not decode; for
  /// an "error" event, the retryable server error of the status the service gives the same
  /// condition before a reply (overloaded_error 529, api_error 500), a context overflow for a
  /// message that reports one, else providerInvalid("Anthropic stream error: <type>"), followed
  /// by ": " and the vendor's message as one bounded line where it gave one.
  void handle(const SSEEvent& event);
  /// Yields the final event: `done(aborted)` when cancelled, else `done` or `error` by the
  /// last stop reason; a refusal's error message says the model declined, with the reply's
  /// text as its explanation. A reply that ended without "message_stop" was cut off: it ends
  /// with `error` and an error message rather than passing as a whole answer, and keeps the
  /// content and the latest usage it received.
  void finish(bool isCancelled);

 private:
  struct TextBlock {
    std::size_t contentIndex = 0;
  };
  struct ToolUseBlock {
    std::string id;
    std::size_t contentIndex = 0;
  };
  struct ReasoningBlock {
    std::size_t contentIndex = 0;
  };
  struct OtherBlock {};
  using BlockState = std::variant<TextBlock, ToolUseBlock, ReasoningBlock, OtherBlock>;

  void handleDecoded(AnthropicStreamEvent event);
  void startBlock(uint32_t index, const AnthropicStreamContentBlockStart& block);
  void applyDelta(uint32_t index, AnthropicStreamDelta&& delta);
  void stopBlock(uint32_t index);
  void mergeUsage(const AnthropicUsage& report);
  void emit(AssistantMessageEvent event);

  Model::Cost rates_;
  PartialMessageBuilder builder_;
  AnthropicEventSink sink_;
  std::string apiKey_;
  std::map<uint32_t, BlockState> blocks_;
  AnthropicUsage usage_;
  std::optional<AnthropicStopReason> stopReason_;
  bool sawMessageStop_ = false;
};

}  // namespace brivel::agent
