#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/json_fwd.hpp"

namespace brivel::agent {

/// One content part of an earlier assistant reply given back as input: output text or a
/// refusal. Written only; a plain value.
class AssistantOutputContent {
 public:
  struct OutputText {
    std::string text;
    bool operator==(const OutputText&) const = default;
  };
  struct Refusal {
    std::string refusal;
    bool operator==(const Refusal&) const = default;
  };

  static AssistantOutputContent outputText(std::string text) {
    return AssistantOutputContent(OutputText{std::move(text)});
  }
  static AssistantOutputContent refusal(std::string refusal) {
    return AssistantOutputContent(Refusal{std::move(refusal)});
  }

  template <class T>
  [[nodiscard]] const T* getIf() const noexcept {
    return std::get_if<T>(&storage_);
  }

  bool operator==(const AssistantOutputContent&) const = default;

 private:
  using Storage = std::variant<OutputText, Refusal>;
  explicit AssistantOutputContent(Storage storage) : storage_(std::move(storage)) {}

  Storage storage_;
};

/// An earlier reply of the model, given back as input; its role is always "assistant".
/// Written only; a plain value.
struct AssistantOutputMessage {
  std::string id;
  std::vector<AssistantOutputContent> content;
  std::optional<std::string> phase;

  bool operator==(const AssistantOutputMessage&) const = default;
};

/// {"type":"output_text","text","annotations":[]} or {"type":"refusal","refusal"}.
void to_json(Json& json, const AssistantOutputContent& content);
/// {"id","role":"assistant","type":"message","content"[,"phase"]}.
void to_json(Json& json, const AssistantOutputMessage& message);

}  // namespace brivel::agent
