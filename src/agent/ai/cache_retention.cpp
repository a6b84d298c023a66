/*
 * Converts the setting to and from text with toString as the single table: parsing compares
 * against its results, and the JSON functions use the same pair.
 */
#include "agent/ai/cache_retention.hpp"

#include <string>

#include "platform/json_coding.hpp"

namespace brivel::agent {

std::string_view toString(CacheRetention value) {
  switch (value) {
    case CacheRetention::none:
      return "none";
    case CacheRetention::shortTerm:
      return "short";
    case CacheRetention::longTerm:
      return "long";
  }
  return "none";
}

std::optional<CacheRetention> cacheRetentionFromString(std::string_view text) {
  // A new case must be added here as well as in toString, or its text would be refused on reading.
  for (const auto value :
       {CacheRetention::none, CacheRetention::shortTerm, CacheRetention::longTerm}) {
    if (text == toString(value)) return value;
  }
  return std::nullopt;
}

void to_json(Json& json, CacheRetention value) { json = std::string(toString(value)); }

void from_json(const Json& json, CacheRetention& value) {
  const auto text = platform::decodeString(json);
  const auto parsed = cacheRetentionFromString(text);
  if (!parsed) platform::throwUnknownCase("CacheRetention", text);
  value = *parsed;
}

}  // namespace brivel::agent
