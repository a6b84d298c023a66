/*
 * Maps the prompt-cache mark to and from JSON. The toString functions hold the spellings for both
 * directions, so the reader accepts exactly what the writer produces.
 */
#include "agent/provider/anthropic/cache_control.hpp"

#include <string>

#include "platform/json_coding.hpp"

namespace brivel::agent {

using platform::optional;
using platform::required;

std::string_view toString(CacheControlKind kind) {
  switch (kind) {
    case CacheControlKind::ephemeral:
      return "ephemeral";
  }
  // Reached only by a value outside the enum; the function must still return something.
  return "ephemeral";
}

std::string_view toString(CacheControlTTL ttl) {
  switch (ttl) {
    case CacheControlTTL::oneHour:
      return "1h";
  }
  return "1h";
}

void to_json(Json& json, const CacheControl& cacheControl) {
  json = Json::object();
  json["type"] = toString(cacheControl.kind);
  // The default lifetime is expressed by leaving the key out, giving just {"type":"ephemeral"}.
  if (cacheControl.ttl) json["ttl"] = toString(*cacheControl.ttl);
}

void from_json(const Json& json, CacheControl& cacheControl) {
  platform::requireObject(json);
  const auto kind = required<std::string>(json, "type");
  if (kind != toString(CacheControlKind::ephemeral)) {
    // The exception is caught only to add the key to it.
    try {
      platform::throwUnknownCase("CacheControlKind", kind);
    } catch (const platform::JsonDecodingError& error) {
      throw error.within("type");
    }
  }
  // Filled apart from the target, so a bad "ttl" leaves the caller's mark unchanged. Its kind
  // already defaults to ephemeral, the only one accepted above.
  CacheControl result;
  if (const auto ttl = optional<std::string>(json, "ttl")) {
    if (*ttl != toString(CacheControlTTL::oneHour)) {
      try {
        platform::throwUnknownCase("CacheControlTTL", *ttl);
      } catch (const platform::JsonDecodingError& error) {
        throw error.within("ttl");
      }
    }
    result.ttl = CacheControlTTL::oneHour;
  }
  cacheControl = result;
}

}  // namespace brivel::agent
