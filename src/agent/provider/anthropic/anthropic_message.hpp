#pragma once

#include <string_view>
#include <vector>

#include "agent/provider/anthropic/anthropic_content_block.hpp"
#include "platform/json_fwd.hpp"

namespace brivel::agent {

/// Who speaks in a request message; the system prompt travels in the request itself.
enum class AnthropicMessageRole { user, assistant };

[[nodiscard]] std::string_view toString(AnthropicMessageRole role);

/// One message of a request: a role and its ordered content blocks (possibly none). Written as
/// {"role", "content": [blocks]}; content is never a bare string. A plain value.
struct AnthropicMessage {
  AnthropicMessageRole role = AnthropicMessageRole::user;
  std::vector<AnthropicContentBlock> content{};

  bool operator==(const AnthropicMessage&) const = default;
};

void to_json(Json& json, const AnthropicMessageRole& role);
void from_json(const Json& json, AnthropicMessageRole& role);
void to_json(Json& json, const AnthropicMessage& message);
void from_json(const Json& json, AnthropicMessage& message);

}  // namespace brivel::agent
