#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "agent/provider/gemini/gemini_service.hpp"
#include "agent/provider/gemini/generate_content_response.hpp"
#include "agent/ai/model.hpp"
#include "agent/ai/partial_message_builder.hpp"
#include "agent/ai/sse_event.hpp"

namespace brivel::agent {

/// Turns the server-sent events of one accepted Gemini reply into the engine's events while it
/// builds the assistant message. One call owns it and drives it from one thread: start(), then
/// handle() per event in arrival order, then finish().
///
/// - Text becomes text deltas, thought text reasoning deltas; a function call arrives whole
///   and becomes a tool-call start and end (a call without "args" gets an empty object).
///   Thought signatures stay with the block they came on (an empty text part's signature with
///   the last text block), so the next request can send them back.
/// - Tool-call ids carry a tag drawn for this reply, so no two replies of a session share one.
/// - A block reason replaces the chunk; the last finish or block reason decides the stop.
/// - Each usage report replaces the last. The input is the whole prompt; cached tokens are
///   priced once, at the cache-read rate (Gemini API) or are not told apart (Code Assist).
class GeminiReplyHandler {
 public:
  /// `wireModelId` is the model id the request named; it is the response model, and the
  /// response id is made from it. `credential`, the key or token the call sent, is kept out of
  /// error texts taken from the reply.
  GeminiReplyHandler(GeminiService service, const Model& model, std::string providerId,
                     const std::string& wireModelId, GeminiEventSink sink, std::string credential);

  /// Yields `start`.
  void start();
  /// Handles one event. Throws AgentError: streamProtocol for data that is no chunk, and the
  /// error a reply body reports in an "error" object, mapped as its status would be.
  void handle(const SSEEvent& event);
  /// Handles one decoded chunk.
  void handle(const GenerateContentResponse& chunk);
  /// Yields the final event: `done(aborted)` when cancelled, else `done` or `error` by the
  /// stop reason. A reply that never named a finish (or block) reason was cut off: it ends
  /// with `error` and a text that says so, keeping what arrived.
  void finish(bool isCancelled);

 private:
  [[nodiscard]] GenerateContentResponse decode(std::string_view data) const;
  void handlePart(const GeminiPart& part);
  void handleCall(const GeminiFunctionCall& call, const std::optional<std::string>& signature);
  void signLastText(const std::string& signature);
  void applyUsage(const GeminiUsageMetadata& usage);
  void emit(AssistantMessageEvent event);

  GeminiService service_;
  Model::Cost rates_;
  PartialMessageBuilder builder_;
  GeminiEventSink sink_;
  std::string credential_;
  std::string callIdPrefix_;
  std::string callTag_;
  std::optional<std::string> finishReason_;
  bool sawToolCall_ = false;
  uint32_t toolCallCount_ = 0;
};

}  // namespace brivel::agent
