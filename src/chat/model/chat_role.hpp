#pragma once

#include <optional>
#include <string_view>

#include "platform/json_fwd.hpp"

namespace brivel::chat {

/// Who speaks in a message. The reducer makes only user and assistant messages; the other two
/// pass through the entries like any role.
enum class ChatRole { user, assistant, system, tool };

[[nodiscard]] std::string_view toString(ChatRole role);
/// The role whose text is exactly `text` (letter case significant); none for any other text.
[[nodiscard]] std::optional<ChatRole> chatRoleFromString(std::string_view text);

/// Coded as its bare text; any other text fails as corrupted data.
void to_json(Json& json, ChatRole role);
void from_json(const Json& json, ChatRole& role);

}  // namespace brivel::chat
