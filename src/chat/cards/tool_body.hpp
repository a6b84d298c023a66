#pragma once

#include <string>
#include <utility>
#include <variant>

#include "chat/cards/edit_diff_content.hpp"
#include "chat/text/text_geometry.hpp"
#include "chat/text/text_layout.hpp"

namespace brivel::chat {

/// A tool card's body as text: the laid-out output preview and the text that was laid out.
struct ToolTextBody {
  TextLayout layout;
  std::string text;
  bool operator==(const ToolTextBody&) const = default;
};

/// What a tool card shows below its header: text, or an edit diff. An immutable value.
class ToolBody {
 public:
  static ToolBody text(ToolTextBody body) { return ToolBody(std::move(body)); }
  static ToolBody editDiff(EditDiffContent diff) { return ToolBody(std::move(diff)); }

  [[nodiscard]] const ToolTextBody* textIf() const { return std::get_if<ToolTextBody>(&value_); }
  [[nodiscard]] const EditDiffContent* editDiffIf() const {
    return std::get_if<EditDiffContent>(&value_);
  }
  /// The text layout's size, or the diff's own width and height.
  [[nodiscard]] SizeF size() const {
    if (const auto* body = textIf()) return body->layout.size();
    const auto& diff = std::get<EditDiffContent>(value_);
    return {diff.width, diff.height};
  }

  bool operator==(const ToolBody&) const = default;

 private:
  explicit ToolBody(std::variant<ToolTextBody, EditDiffContent> value) : value_(std::move(value)) {}

  std::variant<ToolTextBody, EditDiffContent> value_;
};

}  // namespace brivel::chat
