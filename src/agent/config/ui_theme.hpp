#pragma once

#include <optional>
#include <string_view>

#include "platform/json_fwd.hpp"

namespace brivel::agent {

/// The transcript's colour theme, stored in the settings file as its text.
enum class UiTheme { system, appleDark, appleLight };

/// "system", "apple_dark", "apple_light".
[[nodiscard]] std::string_view toString(UiTheme theme);
/// The theme a stored text names; nullopt for any other text.
[[nodiscard]] std::optional<UiTheme> uiThemeFromString(std::string_view text);

void to_json(Json& json, const UiTheme& theme);
void from_json(const Json& json, UiTheme& theme);

}  // namespace brivel::agent
