/*
 * Converts retry limits to and from a JSON object, leaving an unset limit out when writing and
 * taking a missing or null member as unset when reading.
 */
#include "agent/config/retry_settings.hpp"

#include "agent/config/unsigned_setting.hpp"
#include "platform/json_coding.hpp"

namespace brivel::agent {

void to_json(Json& json, const RetrySettings& settings) {
  json = Json::object();
  if (settings.maxRetries) {
    platform::set(json, "max_retries", static_cast<uint64_t>(*settings.maxRetries));
  }
  platform::setIfPresent(json, "base_delay_ms", settings.baseDelayMs);
  platform::setIfPresent(json, "max_delay_ms", settings.maxDelayMs);
}

void from_json(const Json& json, RetrySettings& settings) {
  platform::requireObject(json);
  // A number above 4294967295 does not fit 32 bits and is rejected, not wrapped.
  settings.maxRetries = optionalUnsignedSetting<uint32_t>(json, "max_retries");
  settings.baseDelayMs = optionalUnsignedSetting<uint64_t>(json, "base_delay_ms");
  settings.maxDelayMs = optionalUnsignedSetting<uint64_t>(json, "max_delay_ms");
}

}  // namespace brivel::agent
