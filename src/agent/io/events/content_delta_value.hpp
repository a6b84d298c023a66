#pragma once

#include <string>
#include <utility>

#include "platform/json_fwd.hpp"

namespace brivel::agent {

/// The piece of a streamed content block that a `ContentDelta` carries. Its one case, `text`,
/// is coded like every case-keyed enumeration, `{"text":{"_0":T}}`, so that further kinds of
/// content can stream later without changing the stored form. A plain value.
class ContentDeltaValue {
 public:
  enum class Kind { text };

  static ContentDeltaValue text(std::string text);

  /// An empty text; exists so that readers can fill a value in place.
  ContentDeltaValue() = default;

  [[nodiscard]] Kind kind() const noexcept { return Kind::text; }
  /// The text when this is a `text` piece, else null.
  [[nodiscard]] const std::string* textIf() const noexcept { return &text_; }

  /// Same case and canonically equivalent text.
  friend bool operator==(const ContentDeltaValue& left, const ContentDeltaValue& right);

 private:
  explicit ContentDeltaValue(std::string text) : text_(std::move(text)) {}

  std::string text_;
};

void to_json(Json& json, const ContentDeltaValue& value);
void from_json(const Json& json, ContentDeltaValue& value);

}  // namespace brivel::agent
