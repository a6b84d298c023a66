#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "agent/messages/json_value.hpp"
#include "agent/provider/responses/raw_usage.hpp"

namespace brivel::agent {

/// One server-sent event of a Responses reply, as far as this system understands it. Event
/// kinds it does not use, and envelopes it cannot read, are `Ignored`. A plain value.
class RawResponsesSSE {
 public:
  struct ResponseCreated {
    std::optional<std::string> id;
    std::optional<std::string> model;
  };
  /// Output text or, in ReasoningDelta, reasoning text and reasoning summary text alike.
  struct TextDelta {
    std::string delta;
  };
  struct ReasoningDelta {
    std::string delta;
  };
  /// Any output item added, whatever its type.
  struct FunctionCallItemAdded {
    std::optional<std::string> itemId;
    std::optional<std::string> callId;
    std::optional<std::string> name;
  };
  struct FunctionCallArgsDelta {
    std::string delta;
    std::optional<std::string> itemId;
  };
  struct FunctionCallArgsDone {
    std::string arguments;
    std::optional<std::string> itemId;
    std::optional<std::string> name;
  };
  /// `itemType` is empty when the item named none.
  struct OutputItemDone {
    std::string itemType;
    std::optional<std::string> itemId;
    std::optional<std::string> callId;
    std::optional<std::string> name;
    std::optional<std::string> arguments;
  };
  /// A finished reasoning item that carries its encrypted content, reduced to what giving it
  /// back in a later request takes: "type", "id", "summary" and "encrypted_content".
  struct ReasoningItemDone {
    JSONValue item;
  };
  /// The reply's last event: "response.completed", or "response.incomplete" and
  /// "response.failed", whose status defaults to "incomplete" and "failed". `errorCode` and
  /// `errorMessage` come from the response's "error" object, when it has one.
  struct ResponseCompleted {
    std::optional<std::string> id;
    std::optional<std::string> model;
    std::optional<std::string> status;
    std::optional<RawUsage> usage;
    std::optional<double> cost;
    std::optional<std::string> errorCode;
    std::optional<std::string> errorMessage;
  };
  /// A failure the service reports in the stream; `code` is its code or type when given.
  struct Error {
    std::optional<std::string> message;
    std::optional<std::string> code;
  };
  struct Ignored {};

  using Storage = std::variant<ResponseCreated, TextDelta, ReasoningDelta, FunctionCallItemAdded,
                               FunctionCallArgsDelta, FunctionCallArgsDone, OutputItemDone,
                               ReasoningItemDone, ResponseCompleted, Error, Ignored>;

  explicit RawResponsesSSE(Storage storage) : storage_(std::move(storage)) {}

  template <class T>
  [[nodiscard]] const T* getIf() const noexcept {
    return std::get_if<T>(&storage_);
  }
  template <class T>
  [[nodiscard]] T* getIf() noexcept {
    return std::get_if<T>(&storage_);
  }

 private:
  Storage storage_;
};

/// Decodes the data of one event by its "type" member; none for the end marker "[DONE]".
///
/// Throws AgentError::streamProtocol("Responses SSE decode failed: ...") for data that is not a
/// JSON object with a string "type", for a "delta" or "arguments" that is missing or not a
/// string, and for an "item_id" or "name" of another type than string. The "response" and
/// "item" envelopes never fail: one that cannot be read makes the event Ignored.
[[nodiscard]] std::optional<RawResponsesSSE> decodeRawResponsesSSE(std::string_view data);

}  // namespace brivel::agent
