#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "agent/io/events/branch_changed.hpp"
#include "agent/io/events/command_failed.hpp"
#include "agent/io/events/compact_completed.hpp"
#include "agent/io/events/compact_delta.hpp"
#include "agent/io/events/compact_failed.hpp"
#include "agent/io/events/compact_started.hpp"
#include "agent/io/events/content_completed.hpp"
#include "agent/io/events/content_delta.hpp"
#include "agent/io/events/llm_call_completed.hpp"
#include "agent/io/events/llm_call_failed.hpp"
#include "agent/io/events/llm_call_started.hpp"
#include "agent/io/events/model_changed.hpp"
#include "agent/io/events/prompted.hpp"
#include "agent/io/events/reasoning_changed.hpp"
#include "agent/io/events/reasoning_completed.hpp"
#include "agent/io/events/reasoning_delta.hpp"
#include "agent/io/events/resource_diagnostics_updated.hpp"
#include "agent/io/events/session_failed.hpp"
#include "agent/io/events/tool_call_completed.hpp"
#include "agent/io/events/tool_call_delta.hpp"
#include "agent/io/events/tool_call_execution_completed.hpp"
#include "agent/io/events/tool_call_execution_updated.hpp"
#include "agent/io/events/tool_call_started.hpp"
#include "agent/io/events/tools_changed.hpp"
#include "agent/io/events/turn_ended.hpp"
#include "agent/io/events/turn_started.hpp"
#include "agent/messages/mailbox_content.hpp"
#include "platform/json_fwd.hpp"

namespace brivel::agent {

/// The one public event vocabulary of the engine: everything a client learns about a running
/// session arrives as one of these. Durable cases are appended to the session's event log
/// before they are broadcast; live-only cases are only broadcast. An immutable value with no
/// identity of its own (the event log gives stored ones an id); copies may cross threads.
/// Copies share the payload, so copying or moving an event costs a pointer whatever it holds.
///
/// JSON: `{"<case>":{"_0":<payload>}}`, and `{"turnSettled":{}}` for the one case without a
/// payload. Nothing else is written: no tag, version, id or time.
class AgentEvent {
 public:
  /// The payload of `turnSettled`, which carries nothing: a turn is over and any settings
  /// changes held back during it have been published.
  struct TurnSettled {
    bool operator==(const TurnSettled&) const = default;
  };

  /// The cases in declaration order; each names the alternative of `Payload` at its index.
  enum class Case {
    turnStarted,
    turnEnded,
    turnSettled,
    branchChanged,
    prompted,
    mailbox,
    llmCallStarted,
    llmCallCompleted,
    llmCallFailed,
    contentDelta,
    contentCompleted,
    reasoningDelta,
    reasoningCompleted,
    toolCallStarted,
    toolCallDelta,
    toolCallCompleted,
    toolCallExecutionUpdated,
    toolCallExecutionCompleted,
    compactStarted,
    compactDelta,
    compactCompleted,
    compactFailed,
    modelChanged,
    reasoningChanged,
    toolsChanged,
    resourceDiagnosticsUpdated,
    commandFailed,
    sessionFailed,
  };

  // Every payload type belongs to exactly one case, so the payload alone decides the case.
  using Payload =
      std::variant<TurnStarted, TurnEnded, TurnSettled, BranchChanged, Prompted, MailboxContent,
                   LLMCallStarted, LLMCallCompleted, LLMCallFailed, ContentDelta,
                   ContentCompleted, ReasoningDelta, ReasoningCompleted, ToolCallStarted,
                   ToolCallDelta, ToolCallCompleted, ToolCallExecutionUpdated,
                   ToolCallExecutionCompleted, CompactStarted, CompactDelta, CompactCompleted,
                   CompactFailed, ModelChanged, ReasoningChanged, ToolsChanged,
                   ResourceDiagnosticsUpdated, CommandFailed, SessionFailed>;

  static constexpr std::size_t kCaseCount = std::variant_size_v<Payload>;

  static AgentEvent turnStarted(TurnStarted payload) { return AgentEvent(std::move(payload)); }
  static AgentEvent turnEnded(TurnEnded payload) { return AgentEvent(std::move(payload)); }
  static AgentEvent turnSettled() { return AgentEvent(TurnSettled{}); }
  static AgentEvent branchChanged(BranchChanged payload) { return AgentEvent(std::move(payload)); }
  static AgentEvent prompted(Prompted payload) { return AgentEvent(std::move(payload)); }
  static AgentEvent mailbox(MailboxContent payload) { return AgentEvent(std::move(payload)); }
  static AgentEvent llmCallStarted(LLMCallStarted payload) {
    return AgentEvent(std::move(payload));
  }
  static AgentEvent llmCallCompleted(LLMCallCompleted payload) {
    return AgentEvent(std::move(payload));
  }
  static AgentEvent llmCallFailed(LLMCallFailed payload) {
    return AgentEvent(std::move(payload));
  }
  static AgentEvent contentDelta(ContentDelta payload) { return AgentEvent(std::move(payload)); }
  static AgentEvent contentCompleted(ContentCompleted payload) {
    return AgentEvent(std::move(payload));
  }
  static AgentEvent reasoningDelta(ReasoningDelta payload) {
    return AgentEvent(std::move(payload));
  }
  static AgentEvent reasoningCompleted(ReasoningCompleted payload) {
    return AgentEvent(std::move(payload));
  }
  static AgentEvent toolCallStarted(ToolCallStarted payload) {
    return AgentEvent(std::move(payload));
  }
  static AgentEvent toolCallDelta(ToolCallDelta payload) {
    return AgentEvent(std::move(payload));
  }
  static AgentEvent toolCallCompleted(ToolCallCompleted payload) {
    return AgentEvent(std::move(payload));
  }
  static AgentEvent toolCallExecutionUpdated(ToolCallExecutionUpdated payload) {
    return AgentEvent(std::move(payload));
  }
  static AgentEvent toolCallExecutionCompleted(ToolCallExecutionCompleted payload) {
    return AgentEvent(std::move(payload));
  }
  static AgentEvent compactStarted(CompactStarted payload) {
    return AgentEvent(std::move(payload));
  }
  static AgentEvent compactDelta(CompactDelta payload) { return AgentEvent(std::move(payload)); }
  static AgentEvent compactCompleted(CompactCompleted payload) {
    return AgentEvent(std::move(payload));
  }
  static AgentEvent compactFailed(CompactFailed payload) {
    return AgentEvent(std::move(payload));
  }
  static AgentEvent modelChanged(ModelChanged payload) { return AgentEvent(std::move(payload)); }
  static AgentEvent reasoningChanged(ReasoningChanged payload) {
    return AgentEvent(std::move(payload));
  }
  static AgentEvent toolsChanged(ToolsChanged payload) { return AgentEvent(std::move(payload)); }
  static AgentEvent resourceDiagnosticsUpdated(ResourceDiagnosticsUpdated payload) {
    return AgentEvent(std::move(payload));
  }
  static AgentEvent commandFailed(CommandFailed payload) {
    return AgentEvent(std::move(payload));
  }
  static AgentEvent sessionFailed(SessionFailed payload) {
    return AgentEvent(std::move(payload));
  }

  /// `turnSettled`; exists so that readers can fill a value in place.
  AgentEvent() = default;

  [[nodiscard]] Case which() const noexcept { return case_; }
  /// The payload when the event is of the case that carries T, else null.
  template <class T>
  [[nodiscard]] const T* getIf() const noexcept {
    if (case_ != caseOf<T>()) return nullptr;
    if constexpr (std::is_same_v<T, TurnSettled>) {
      return &turnSettledPayload();
    } else {
      return static_cast<const T*>(payload_.get());
    }
  }

  /// True unless another copy of this event shares its payload, so that dropping this copy
  /// frees the payload (always for `turnSettled`, which has none).
  [[nodiscard]] bool isOnlyCopy() const noexcept { return payload_.use_count() <= 1; }

  /// True when the event is stored in the session's event log: a fixed property of the
  /// case, never of the payload.
  [[nodiscard]] bool isDurable() const noexcept { return isDurable(which()); }
  [[nodiscard]] static bool isDurable(Case eventCase) noexcept;

  /// Same case and equal payloads under the payload's own equality.
  bool operator==(const AgentEvent& other) const;

 private:
  friend void from_json(const Json& json, AgentEvent& event);

  /// The case whose payload is T.
  template <class T, std::size_t Index = 0>
  [[nodiscard]] static constexpr Case caseOf() noexcept {
    if constexpr (std::is_same_v<T, std::variant_alternative_t<Index, Payload>>) {
      return static_cast<Case>(Index);
    } else {
      return caseOf<T, Index + 1>();
    }
  }

  template <class T>
    requires(!std::is_same_v<T, Payload>)
  explicit AgentEvent(T payload) : case_(caseOf<T>()) {
    if constexpr (!std::is_same_v<T, TurnSettled>) {
      payload_ = std::make_shared<const T>(std::move(payload));
    }
  }
  explicit AgentEvent(Payload payload);
  [[nodiscard]] static const TurnSettled& turnSettledPayload() noexcept;

  Case case_ = Case::turnSettled;
  // A stored session's history holds tens of thousands of events and a payload with a model
  // in it is several hundred bytes: shared and never changed, it is copied by reference, and
  // each is allocated at its own case's size rather than at the largest case's. Of the
  // case's type; null for `turnSettled`.
  std::shared_ptr<const void> payload_;
};

/// The case's JSON key, spelled as the case ("llmCallStarted", "turnSettled").
[[nodiscard]] std::string_view toString(AgentEvent::Case eventCase);

void to_json(Json& json, const AgentEvent& event);
/// Exactly one member must name a case (members naming none are ignored); its value must be
/// an object, holding the payload under "_0" for every case but `turnSettled`.
void from_json(const Json& json, AgentEvent& event);

}  // namespace brivel::agent
