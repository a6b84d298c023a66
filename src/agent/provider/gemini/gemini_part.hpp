#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "agent/provider/gemini/gemini_function_call.hpp"
#include "agent/provider/gemini/gemini_function_response.hpp"
#include "platform/json_fwd.hpp"

namespace brivel::agent {

/// One part of a Gemini conversation turn: text (possibly the model's thought), inline media,
/// a function call or a function response, with the opaque thought signature the service may
/// attach to it. A plain value.
///
/// Reading is lenient, as the service adds part kinds over time: a part is text when it has a
/// "text" member, else a function call or response when one of those reads, else an empty
/// text. Inline data is written but never read.
class GeminiPart {
 public:
  struct Text {
    std::string text;
    bool thought = false;
  };
  struct InlineData {
    std::string mimeType;
    /// Base64 text, passed through unchanged.
    std::string data;
  };
  using Storage = std::variant<Text, InlineData, GeminiFunctionCall, GeminiFunctionResponse>;

  static GeminiPart text(std::string text, bool thought = false,
                         std::optional<std::string> thoughtSignature = std::nullopt);
  static GeminiPart inlineData(std::string mimeType, std::string data);
  static GeminiPart functionCall(GeminiFunctionCall call,
                                 std::optional<std::string> thoughtSignature = std::nullopt);
  static GeminiPart functionResponse(GeminiFunctionResponse response);

  /// An empty text part; exists so that readers can fill a value in place.
  GeminiPart();

  [[nodiscard]] const Storage& storage() const noexcept { return storage_; }
  template <class T>
  [[nodiscard]] const T* getIf() const noexcept {
    return std::get_if<T>(&storage_);
  }

  /// The service's signature of the model's reasoning up to this part; models that think
  /// require it back, on the same part, in the next request.
  std::optional<std::string> thoughtSignature;

 private:
  explicit GeminiPart(Storage storage) : storage_(std::move(storage)) {}

  Storage storage_;
};

/// Writes the case's member ("text" with "thought": true only when set; "inlineData";
/// "functionCall"; "functionResponse"), then "thoughtSignature" when present.
void to_json(Json& json, const GeminiPart& part);
/// A "text" that is null or not a string fails, and so does a "thought" that is not a
/// boolean; an unreadable function call or response becomes an empty text. A
/// "thoughtSignature" that is not a string is ignored.
void from_json(const Json& json, GeminiPart& part);

}  // namespace brivel::agent
