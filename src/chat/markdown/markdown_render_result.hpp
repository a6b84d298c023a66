#pragma once

#include <memory>
#include <vector>

#include "chat/markdown/text_entity.hpp"
#include "chat/text/attributed_string.hpp"

namespace brivel::chat {

/// One rendered message: its attributed text (shared, never changed again) and its link
/// entities, sorted by position.
struct MarkdownRenderResult {
  std::shared_ptr<const AttributedString> attributedString =
      std::make_shared<const AttributedString>();
  std::vector<TextEntity> entities;
};

}  // namespace brivel::chat
