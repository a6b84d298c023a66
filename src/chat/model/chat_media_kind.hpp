#pragma once

#include <optional>
#include <string_view>

#include "platform/json_fwd.hpp"

namespace brivel::chat {

/// What a media part is. Only images get a decoded preview; the others show without one.
enum class ChatMediaKind { image, file, audio, video };

[[nodiscard]] std::string_view toString(ChatMediaKind kind);
/// The kind whose text is exactly `text` (letter case significant); none for any other text.
[[nodiscard]] std::optional<ChatMediaKind> chatMediaKindFromString(std::string_view text);

/// Coded as its bare text; any other text fails as corrupted data.
void to_json(Json& json, ChatMediaKind kind);
void from_json(const Json& json, ChatMediaKind& kind);

}  // namespace brivel::chat
