#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "agent/provider/anthropic/anthropic_stop_reason.hpp"
#include "agent/provider/anthropic/anthropic_usage.hpp"
#include "agent/messages/json_value.hpp"
#include "platform/json_fwd.hpp"

namespace brivel::agent {

/// The opening record of a streamed message ("message" of "message_start").
struct AnthropicStreamMessageStart {
  std::string id;
  std::string model;
  /// Usually the input and cache counts; the output count follows in "message_delta".
  std::optional<AnthropicUsage> usage{};

  bool operator==(const AnthropicStreamMessageStart&) const = default;
};

/// The closing details of a streamed message ("delta" of "message_delta").
struct AnthropicStreamMessageDelta {
  std::optional<AnthropicStopReason> stopReason{};
  std::optional<std::string> stopSequence{};

  bool operator==(const AnthropicStreamMessageDelta&) const = default;
};

/// An error the server reports inside the stream: `errorType` is the nested object's "type"
/// ("overloaded_error", ...), `message` its text.
struct AnthropicStreamError {
  std::string errorType;
  std::string message;

  bool operator==(const AnthropicStreamError&) const = default;
};

/// The block a "content_block_start" event opens. Reasoning blocks are kept with their data,
/// since a follow-up request must send a reasoning block back with its signature (or a
/// redacted block with its opaque data) for the service to accept it.
struct AnthropicStreamContentBlockStart {
  struct Text {
    std::string text;
    bool operator==(const Text&) const = default;
  };
  struct ToolUse {
    std::string id;
    std::string name;
    /// The input as sent with the start; the real input streams as JSON text fragments.
    JSONValue input;
    bool operator==(const ToolUse&) const = default;
  };
  /// "thinking": the reasoning text and signature given with the start, usually empty.
  struct Thinking {
    std::string thinking;
    std::string signature;
    bool operator==(const Thinking&) const = default;
  };
  /// "redacted_thinking": reasoning the service hands over only encrypted.
  struct RedactedThinking {
    std::string data;
    bool operator==(const RedactedThinking&) const = default;
  };
  /// Any other block type.
  struct Unknown {
    bool operator==(const Unknown&) const = default;
  };

  std::variant<Text, ToolUse, Thinking, RedactedThinking, Unknown> value = Unknown{};

  bool operator==(const AnthropicStreamContentBlockStart&) const = default;
};

/// The piece of a block that a "content_block_delta" event carries.
struct AnthropicStreamDelta {
  /// "text_delta".
  struct Text {
    std::string text;
    bool operator==(const Text&) const = default;
  };
  /// "input_json_delta": a fragment of the tool input's JSON text, not parsed here.
  struct InputJson {
    std::string partialJSON;
    bool operator==(const InputJson&) const = default;
  };
  /// "thinking_delta".
  struct Reasoning {
    std::string text;
    bool operator==(const Reasoning&) const = default;
  };
  /// "signature_delta".
  struct Signature {
    std::string signature;
    bool operator==(const Signature&) const = default;
  };
  struct Unknown {
    bool operator==(const Unknown&) const = default;
  };

  std::variant<Text, InputJson, Reasoning, Signature, Unknown> value = Unknown{};

  bool operator==(const AnthropicStreamDelta&) const = default;
};

/// One decoded server-sent event of a Messages stream, read from the event's data. Tags the
/// service may add later read as `Unknown` at every level, and keys not named here are
/// ignored; but a key a known tag needs must be there with the right kind of value. A plain
/// value.
class AnthropicStreamEvent {
 public:
  struct MessageStart {
    AnthropicStreamMessageStart message;
    bool operator==(const MessageStart&) const = default;
  };
  struct ContentBlockStart {
    uint32_t index = 0;
    AnthropicStreamContentBlockStart contentBlock;
    bool operator==(const ContentBlockStart&) const = default;
  };
  struct ContentBlockDelta {
    uint32_t index = 0;
    AnthropicStreamDelta delta;
    bool operator==(const ContentBlockDelta&) const = default;
  };
  struct ContentBlockStop {
    uint32_t index = 0;
    bool operator==(const ContentBlockStop&) const = default;
  };
  /// `usage` lies at the event's top level, beside "delta".
  struct MessageDelta {
    AnthropicStreamMessageDelta delta;
    std::optional<AnthropicUsage> usage;
    bool operator==(const MessageDelta&) const = default;
  };
  struct Error {
    AnthropicStreamError error;
    bool operator==(const Error&) const = default;
  };
  struct MessageStop {
    bool operator==(const MessageStop&) const = default;
  };
  struct Ping {
    bool operator==(const Ping&) const = default;
  };
  struct Unknown {
    bool operator==(const Unknown&) const = default;
  };

  using Case = std::variant<MessageStart, ContentBlockStart, ContentBlockDelta, ContentBlockStop,
                            MessageDelta, Error, MessageStop, Ping, Unknown>;

  AnthropicStreamEvent() : case_(Unknown{}) {}
  explicit AnthropicStreamEvent(Case value) : case_(std::move(value)) {}

  [[nodiscard]] const Case& value() const noexcept { return case_; }
  /// The payload when the event is of case T, else null.
  template <class T>
  [[nodiscard]] const T* getIf() const noexcept {
    return std::get_if<T>(&case_);
  }
  /// As above, for a caller that moves the payload's texts out instead of copying them.
  template <class T>
  [[nodiscard]] T* getIf() noexcept {
    return std::get_if<T>(&case_);
  }

  bool operator==(const AnthropicStreamEvent&) const = default;

 private:
  Case case_;
};

/// Reads the data of one server-sent event; an escaped lone surrogate in it reads as U+FFFD.
/// Throws platform::JsonDecodingError when the text is not JSON, or not an event of the form
/// above.
[[nodiscard]] AnthropicStreamEvent decodeAnthropicStreamEvent(std::string_view data);

void to_json(Json& json, const AnthropicStreamMessageStart& start);
void from_json(const Json& json, AnthropicStreamMessageStart& start);
void to_json(Json& json, const AnthropicStreamMessageDelta& delta);
void from_json(const Json& json, AnthropicStreamMessageDelta& delta);
void to_json(Json& json, const AnthropicStreamError& error);
void from_json(const Json& json, AnthropicStreamError& error);
void from_json(const Json& json, AnthropicStreamContentBlockStart& block);
void from_json(const Json& json, AnthropicStreamDelta& delta);
void from_json(const Json& json, AnthropicStreamEvent& event);

}  // namespace brivel::agent
