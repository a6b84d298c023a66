/*
 * Maps themes to their stored texts and back, with toString as the single table that both
 * directions use.
 */
#include "agent/config/ui_theme.hpp"

#include "platform/json_coding.hpp"

namespace brivel::agent {

std::string_view toString(UiTheme theme) {
  switch (theme) {
    case UiTheme::system:
      return "system";
    case UiTheme::appleDark:
      return "apple_dark";
    case UiTheme::appleLight:
      return "apple_light";
  }
  return "system";
}

std::optional<UiTheme> uiThemeFromString(std::string_view text) {
  // A new theme must be added to this list too; otherwise to_json would write a text that
  // from_json refuses.
  for (const auto theme : {UiTheme::system, UiTheme::appleDark, UiTheme::appleLight}) {
    if (toString(theme) == text) return theme;
  }
  return std::nullopt;
}

void to_json(Json& json, const UiTheme& theme) { json = std::string(toString(theme)); }

void from_json(const Json& json, UiTheme& theme) {
  const auto text = platform::decodeString(json);
  const auto decoded = uiThemeFromString(text);
  // The dereference below relies on this call not returning.
  if (!decoded) platform::throwUnknownCase("UiTheme", text);
  theme = *decoded;
}

}  // namespace brivel::agent
