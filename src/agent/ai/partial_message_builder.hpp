#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agent/ai/assistant_message_snapshot.hpp"
#include "agent/ai/partial_content.hpp"
#include "agent/messages/agent_tool_call_block.hpp"
#include "agent/messages/assistant_content_block.hpp"
#include "agent/messages/assistant_message.hpp"
#include "agent/messages/stop_reason.hpp"
#include "agent/messages/usage.hpp"

namespace brivel::agent {

/// A streamed tool call whose block has been placed and whose argument JSON is still arriving.
struct PendingToolCall {
  std::string id;
  std::string name;
  /// The argument JSON received so far.
  std::string argsJSON;
  /// The position in the builder's `content` of the call's block.
  std::size_t contentIndex = 0;

  bool operator==(const PendingToolCall&) const = default;
};

/// The assistant message of one model call while its reply streams in. One provider call owns
/// it and uses it from one thread; snapshots are immutable values for any thread.
///
/// The public fields may be read and replaced at will; the operations work on what they find.
/// Appending a delta grows the block in place and a snapshot shares the blocks instead of
/// copying them, so both cost the delta's size, not the message's.
/// Streamed text and reasoning extend the last block when it is of the same kind and otherwise
/// open a new block at the end, so content keeps the order the model produced it in: text
/// after a tool call stays after it, and reasoning segments (each with its own signature) are
/// never merged across other blocks.
class PartialMessageBuilder {
 public:
  PartialMessageBuilder(std::string api, std::string provider, std::string model);

  /// The message so far; later changes to the builder do not reach it. Every snapshot of one
  /// builder carries the same message id and timestamp, those taken when the builder was made.
  [[nodiscard]] AssistantMessageSnapshot snapshot() const;

  /// The position of the first text block.
  [[nodiscard]] std::optional<std::size_t> textBlockIndex() const;
  /// The position of the last reasoning block.
  [[nodiscard]] std::optional<std::size_t> reasoningBlockIndex() const;

  /// Adds a text fragment; returns the position of the block that received it.
  std::size_t appendTextDelta(std::string_view fragment);
  /// Adds a reasoning fragment (keeping the block's signature and redacted flag); returns the
  /// position of the block that received it.
  std::size_t appendReasoningDelta(std::string_view fragment);

  /// Appends a tool-call block with empty-object arguments and records it as pending under
  /// `id`, replacing any call pending under that id (whose block stays). Returns its position.
  std::size_t startToolCall(std::string id, std::string name);
  /// Adds argument JSON to the call pending under `id`; does nothing when there is none. Throws
  /// the stream error of arguments past kMaxToolCallArgumentBytes.
  void appendToolCallArgs(std::string_view fragment, const std::string& id);
  /// Ends the call pending under `id`: its trimmed argument text becomes the arguments (the
  /// empty object when blank, JSON null when it does not decode) and its block is rewritten
  /// when its position is still inside `content`. Nothing when no call is pending. Arguments
  /// nested too deeply throw the stream error of decodeToolCallArguments.
  std::optional<std::pair<std::size_t, AgentToolCallBlock>> finalizeToolCall(
      const std::string& id);

  [[nodiscard]] const std::string& api() const noexcept { return api_; }
  [[nodiscard]] const std::string& provider() const noexcept { return provider_; }
  [[nodiscard]] const std::string& requestedModel() const noexcept { return requestedModel_; }

  /// Reads like a vector of blocks; see PartialContent for how to change it.
  PartialContent content;
  Usage usage;
  std::optional<std::string> responseId;
  std::optional<std::string> responseModel;
  StopReason stopReason = StopReason::stop;
  std::optional<std::string> errorMessage;
  std::map<std::string, PendingToolCall> pendingToolCalls;

 private:
  // Every field a snapshot takes from the builder's identity, made once: a fresh
  // AssistantMessage would draw a new identifier and clock reading each time.
  AssistantMessage identity_;
  // The fields the last snapshot carried, shared by every later snapshot until one of the
  // public fields differs from them: a snapshot per delta then costs no copy of the strings.
  mutable std::shared_ptr<const AssistantMessage> sharedFields_;
  std::string api_;
  std::string provider_;
  std::string requestedModel_;
};

}  // namespace brivel::agent
