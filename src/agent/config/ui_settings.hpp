#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "agent/config/ui_theme.hpp"
#include "platform/json_fwd.hpp"

namespace brivel::agent {

/// The user's interface preferences; each field is absent unless set.
struct UiSettings {
  /// The keys this record reads and writes inside its object.
  static constexpr std::array<std::string_view, 6> ownedKeys = {
      "show_reasoning", "show_shell_status", "tools_expanded",
      "theme",          "editor_padding",    "transcript_indent"};

  std::optional<bool> showReasoning{};
  std::optional<bool> showShellStatus{};
  std::optional<bool> toolsExpanded{};
  std::optional<UiTheme> theme{};
  std::optional<uint8_t> editorPadding{};
  std::optional<uint8_t> transcriptIndent{};

  bool operator==(const UiSettings&) const = default;
};

void to_json(Json& json, const UiSettings& settings);
void from_json(const Json& json, UiSettings& settings);

}  // namespace brivel::agent
