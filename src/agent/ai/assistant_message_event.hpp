#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>

#include "agent/ai/assistant_message_snapshot.hpp"
#include "agent/messages/agent_tool_call_block.hpp"
#include "agent/messages/assistant_message.hpp"
#include "agent/messages/stop_reason.hpp"

namespace brivel::agent {

/// One event of a provider's reply stream. `start` comes first, then content events naming
/// their block by `contentIndex` (its position in the message's content, from 0), then exactly
/// one terminal `done` or `error`. Every event carries the whole message so far, never a
/// difference, with the same messageId and timestamp throughout. The message is an
/// AssistantMessageSnapshot, so an event costs the size of its delta, not of the reply; the
/// factories take a builder's snapshot or a plain AssistantMessage alike. A plain value.
class AssistantMessageEvent {
 public:
  enum class Kind {
    start,
    textStart,
    textDelta,
    textEnd,
    reasoningStart,
    reasoningDelta,
    reasoningEnd,
    toolCallStart,
    toolCallDelta,
    toolCallEnd,
    done,
    error
  };

  struct Start {
    AssistantMessageSnapshot partial;
  };
  /// A text block is announced; consumers do not depend on it.
  struct TextStart {
    int64_t contentIndex = 0;
    AssistantMessageSnapshot partial;
  };
  /// `delta` is the newly added piece of the block's text.
  struct TextDelta {
    int64_t contentIndex = 0;
    std::string delta;
    AssistantMessageSnapshot partial;
  };
  /// `content` is the block's whole text.
  struct TextEnd {
    int64_t contentIndex = 0;
    std::string content;
    AssistantMessageSnapshot partial;
  };
  struct ReasoningStart {
    int64_t contentIndex = 0;
    AssistantMessageSnapshot partial;
  };
  struct ReasoningDelta {
    int64_t contentIndex = 0;
    std::string delta;
    AssistantMessageSnapshot partial;
  };
  struct ReasoningEnd {
    int64_t contentIndex = 0;
    std::string content;
    AssistantMessageSnapshot partial;
  };
  /// The block at `contentIndex` is already the tool-call block, with its id and name set.
  struct ToolCallStart {
    int64_t contentIndex = 0;
    AssistantMessageSnapshot partial;
  };
  /// `delta` is a piece of the arguments' JSON text; the block's arguments stay `{}` meanwhile.
  struct ToolCallDelta {
    int64_t contentIndex = 0;
    std::string delta;
    AssistantMessageSnapshot partial;
  };
  /// `toolCall` is the finished block, its arguments read from the whole text.
  struct ToolCallEnd {
    int64_t contentIndex = 0;
    AgentToolCallBlock toolCall;
    AssistantMessageSnapshot partial;
  };
  /// The reply finished (`stop`, `length`, `toolUse`) or was cancelled (`aborted`).
  struct Done {
    StopReason reason = StopReason::stop;
    AssistantMessageSnapshot message;
  };
  /// The reply itself reported a failure; its text is in `message.errorMessage` when known.
  struct Error {
    StopReason reason = StopReason::error;
    AssistantMessageSnapshot message;
  };

  static AssistantMessageEvent start(AssistantMessageSnapshot partial) {
    return AssistantMessageEvent(Start{std::move(partial)});
  }
  static AssistantMessageEvent textStart(int64_t contentIndex, AssistantMessageSnapshot partial) {
    return AssistantMessageEvent(TextStart{contentIndex, std::move(partial)});
  }
  static AssistantMessageEvent textDelta(int64_t contentIndex, std::string delta,
                                         AssistantMessageSnapshot partial) {
    return AssistantMessageEvent(TextDelta{contentIndex, std::move(delta), std::move(partial)});
  }
  static AssistantMessageEvent textEnd(int64_t contentIndex, std::string content,
                                       AssistantMessageSnapshot partial) {
    return AssistantMessageEvent(TextEnd{contentIndex, std::move(content), std::move(partial)});
  }
  static AssistantMessageEvent reasoningStart(int64_t contentIndex, AssistantMessageSnapshot partial) {
    return AssistantMessageEvent(ReasoningStart{contentIndex, std::move(partial)});
  }
  static AssistantMessageEvent reasoningDelta(int64_t contentIndex, std::string delta,
                                              AssistantMessageSnapshot partial) {
    return AssistantMessageEvent(
        ReasoningDelta{contentIndex, std::move(delta), std::move(partial)});
  }
  static AssistantMessageEvent reasoningEnd(int64_t contentIndex, std::string content,
                                            AssistantMessageSnapshot partial) {
    return AssistantMessageEvent(
        ReasoningEnd{contentIndex, std::move(content), std::move(partial)});
  }
  static AssistantMessageEvent toolCallStart(int64_t contentIndex, AssistantMessageSnapshot partial) {
    return AssistantMessageEvent(ToolCallStart{contentIndex, std::move(partial)});
  }
  static AssistantMessageEvent toolCallDelta(int64_t contentIndex, std::string delta,
                                             AssistantMessageSnapshot partial) {
    return AssistantMessageEvent(ToolCallDelta{contentIndex, std::move(delta), std::move(partial)});
  }
  static AssistantMessageEvent toolCallEnd(int64_t contentIndex, AgentToolCallBlock toolCall,
                                           AssistantMessageSnapshot partial) {
    return AssistantMessageEvent(
        ToolCallEnd{contentIndex, std::move(toolCall), std::move(partial)});
  }
  static AssistantMessageEvent done(StopReason reason, AssistantMessageSnapshot message) {
    return AssistantMessageEvent(Done{reason, std::move(message)});
  }
  static AssistantMessageEvent error(StopReason reason, AssistantMessageSnapshot message) {
    return AssistantMessageEvent(Error{reason, std::move(message)});
  }

  [[nodiscard]] Kind kind() const noexcept { return static_cast<Kind>(case_.index()); }
  /// The payload when the event is of case T, else null.
  template <class T>
  [[nodiscard]] const T* getIf() const noexcept {
    return std::get_if<T>(&case_);
  }
  /// True for `done` and `error`, the events that end a reply.
  [[nodiscard]] bool isTerminal() const noexcept {
    return kind() == Kind::done || kind() == Kind::error;
  }
  /// The message the event carries: `partial`, or the `message` of `done` and `error`. Built
  /// whole on the first call for this message (O(size of the reply)); see snapshot().
  [[nodiscard]] const AssistantMessage& partial() const { return snapshot().message(); }
  /// The message the event carries, shared and cheap to pass on.
  [[nodiscard]] const AssistantMessageSnapshot& snapshot() const noexcept {
    return std::visit(
        [](const auto& payload) -> const AssistantMessageSnapshot& {
          if constexpr (requires { payload.partial; }) {
            return payload.partial;
          } else {
            return payload.message;
          }
        },
        case_);
  }

 private:
  using Case = std::variant<Start, TextStart, TextDelta, TextEnd, ReasoningStart, ReasoningDelta,
                            ReasoningEnd, ToolCallStart, ToolCallDelta, ToolCallEnd, Done, Error>;
  // Builds the payload in place: an event per delta of a long reply, so a move saved here is
  // saved thousands of times.
  template <class Payload>
  explicit AssistantMessageEvent(Payload payload)
      : case_(std::in_place_type<Payload>, std::move(payload)) {}

  Case case_;
};

}  // namespace brivel::agent
