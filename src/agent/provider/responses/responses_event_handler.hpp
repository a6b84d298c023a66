#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "agent/ai/assistant_message_event.hpp"
#include "agent/ai/model.hpp"
#include "agent/ai/partial_message_builder.hpp"
#include "agent/provider/responses/raw_responses_sse.hpp"
#include "agent/ai/sse_event.hpp"

namespace brivel::agent {

/// Where a Responses call hands its events, in order. It may throw
/// platform::CancellationError to stop the call quietly (the consumer went away).
using ResponsesEventSink = std::function<void(AssistantMessageEvent event)>;

/// The api label of every message the Responses family builds.
inline constexpr std::string_view kOpenAIResponsesApi = "openai-responses";

/// Turns the server-sent events of one accepted Responses reply into the engine's events while
/// it builds the assistant message. One call owns it and drives it from one thread: start(),
/// then handle() per event in arrival order, then finish().
///
/// Text and reasoning arrive as deltas only (reasoning summaries join the reasoning block); a
/// function call is gathered from its item and argument events and announced once, as a
/// toolCallStart and toolCallEnd pair, when its item is done. A finished reasoning item with
/// encrypted content becomes the signature of its reasoning block (a block of its own, empty,
/// when no summary streamed), as the JSON the next request gives back, so the model's
/// reasoning carries across tool calls and through the stored session. Usage comes from the reply's
/// last event: `input` is the whole prompt, cached tokens included, and each token is priced
/// at the rate of its kind, unless the route reports the cost itself.
class ResponsesEventHandler {
 public:
  /// `authToken`, the credential the call sent, is kept out of error texts taken from the
  /// reply.
  ResponsesEventHandler(const Model& model, std::string apiId, std::string providerId,
                        bool costReportedByServer, ResponsesEventSink sink,
                        std::string authToken = {});

  /// Yields `start`.
  void start();
  /// Handles one event. Throws AgentError: streamProtocol for data that does not decode; for
  /// an "error" event, or a failed reply, with a known code, the error of that code (see
  /// responsesErrorForCode); for any other "error" event, providerInvalid with its message
  /// ("Responses stream error" when it has none).
  void handle(const SSEEvent& event);
  /// Yields the final event: `done(aborted)` when cancelled; otherwise by the reply's status,
  /// `done` with `toolUse`, `stop`, `length` or `aborted`, or `error` for a failed reply. A
  /// reply cut off before its last event, or one that ends with tool calls never completed,
  /// ends with `error` and a text that says so (naming the cut-off calls), keeping what
  /// arrived.
  void finish(bool isCancelled);

 private:
  /// A function call being assembled from its item and argument events.
  struct PendingFC {
    std::optional<std::string> id;
    std::string callId;
    std::string name;
    std::string argsJSON;
  };

  [[nodiscard]] bool isLastBlockSignedReasoning() const;
  void keepReasoningItem(const JSONValue& item);
  void completeFunctionCall(const RawResponsesSSE::OutputItemDone& item);
  void recordCompletion(RawResponsesSSE::ResponseCompleted& completed);
  [[nodiscard]] std::string cutOffCallNames() const;
  void emit(AssistantMessageEvent event);

  Model::Cost rates_;
  bool costReportedByServer_;
  PartialMessageBuilder builder_;
  ResponsesEventSink sink_;
  std::string authToken_;
  std::map<std::string, PendingFC> pendingCalls_;
  // The block the last finished reasoning item signed.
  std::optional<std::size_t> signedReasoningIndex_;
  bool sawFunctionCall_ = false;
  bool sawCompletion_ = false;
  std::string finalStatus_ = "completed";
};

}  // namespace brivel::agent
