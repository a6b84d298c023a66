/*
 * Converts the compaction settings to and from JSON. Writing stores every field, even at its
 * default, so a saved object keeps its values if the defaults change later.
 */
#include "agent/config/compaction_settings.hpp"

#include "agent/config/unsigned_setting.hpp"
#include "platform/json_coding.hpp"

namespace brivel::agent {

void to_json(Json& json, const CompactionSettings& settings) {
  json = Json::object();
  platform::set(json, "enabled", settings.enabled);
  platform::set(json, "reserve_tokens", static_cast<uint64_t>(settings.reserveTokens));
  platform::set(json, "keep_recent_tokens", static_cast<uint64_t>(settings.keepRecentTokens));
}

void from_json(const Json& json, CompactionSettings& settings) {
  platform::requireObject(json);
  const CompactionSettings defaults;
  settings.enabled = platform::valueOr<bool>(json, "enabled", defaults.enabled);
  // The fallback applies when the helper returns no value. Reading asks for 32 bits, the field's
  // own width, although writing widens to 64.
  settings.reserveTokens = optionalUnsignedSetting<uint32_t>(json, "reserve_tokens")
                               .value_or(defaults.reserveTokens);
  settings.keepRecentTokens = optionalUnsignedSetting<uint32_t>(json, "keep_recent_tokens")
                                  .value_or(defaults.keepRecentTokens);
}

}  // namespace brivel::agent
