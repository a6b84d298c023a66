#pragma once

#include <utility>
#include <variant>

#include "agent/provider/responses/assistant_output_message.hpp"
#include "agent/provider/responses/function_call.hpp"
#include "agent/provider/responses/function_call_output.hpp"
#include "agent/provider/responses/input_message.hpp"
#include "agent/messages/json_value.hpp"
#include "platform/json_fwd.hpp"

namespace brivel::agent {

/// One element of a Responses request's "input" array. An item has no envelope: it is
/// written as its payload, and a `raw` item (a reasoning item replayed from a signature) as
/// exactly the JSON value it holds. Written only; a plain value.
class ResponsesInputItem {
 public:
  using Storage = std::variant<InputMessage, FunctionCall, FunctionCallOutput,
                               AssistantOutputMessage, JSONValue>;

  static ResponsesInputItem message(InputMessage message) {
    return ResponsesInputItem(std::move(message));
  }
  static ResponsesInputItem functionCall(FunctionCall call) {
    return ResponsesInputItem(std::move(call));
  }
  static ResponsesInputItem functionCallOutput(FunctionCallOutput output) {
    return ResponsesInputItem(std::move(output));
  }
  static ResponsesInputItem assistantOutputMessage(AssistantOutputMessage message) {
    return ResponsesInputItem(std::move(message));
  }
  static ResponsesInputItem raw(JSONValue value) { return ResponsesInputItem(std::move(value)); }

  template <class T>
  [[nodiscard]] const T* getIf() const noexcept {
    return std::get_if<T>(&storage_);
  }
  [[nodiscard]] const Storage& storage() const noexcept { return storage_; }

  bool operator==(const ResponsesInputItem&) const = default;

 private:
  explicit ResponsesInputItem(Storage storage) : storage_(std::move(storage)) {}

  Storage storage_;
};

/// Writes the payload; throws platform::JsonEncodingError for a non-finite number in a raw
/// item.
void to_json(Json& json, const ResponsesInputItem& item);

}  // namespace brivel::agent
