/*
 * Converts the interface preferences to and from a JSON object. Unset preferences write no key,
 * and the two small numbers take their own path: widened to 64 bits for writing and range-checked
 * when read.
 */
#include "agent/config/ui_settings.hpp"

#include "agent/config/unsigned_setting.hpp"
#include "platform/json_coding.hpp"

namespace brivel::agent {

void to_json(Json& json, const UiSettings& settings) {
  json = Json::object();
  platform::setIfPresent(json, "show_reasoning", settings.showReasoning);
  platform::setIfPresent(json, "show_shell_status", settings.showShellStatus);
  platform::setIfPresent(json, "tools_expanded", settings.toolsExpanded);
  platform::setIfPresent(json, "theme", settings.theme);
  if (settings.editorPadding) {
    // uint8_t is usually a character type, so the value is widened to be written as a plain 64-bit
    // number.
    platform::set(json, "editor_padding", static_cast<uint64_t>(*settings.editorPadding));
  }
  if (settings.transcriptIndent) {
    platform::set(json, "transcript_indent", static_cast<uint64_t>(*settings.transcriptIndent));
  }
}

void from_json(const Json& json, UiSettings& settings) {
  platform::requireObject(json);
  settings.showReasoning = platform::optional<bool>(json, "show_reasoning");
  settings.showShellStatus = platform::optional<bool>(json, "show_shell_status");
  settings.toolsExpanded = platform::optional<bool>(json, "tools_expanded");
  // An unknown theme name throws, so it fails the whole record and does not fall back to a
  // default.
  settings.theme = platform::optional<UiTheme>(json, "theme");
  // The largest value accepted is 255; 256 is rejected, not wrapped to 0.
  settings.editorPadding = optionalUnsignedSetting<uint8_t>(json, "editor_padding");
  settings.transcriptIndent = optionalUnsignedSetting<uint8_t>(json, "transcript_indent");
}

}  // namespace brivel::agent
