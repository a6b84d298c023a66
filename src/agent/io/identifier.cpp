/*
 * Carries an identifier's raw text to and from a JSON string without trimming it or checking its
 * form.
 */
#include "agent/io/identifier.hpp"

#include "platform/json_coding.hpp"

namespace brivel::agent {

void encodeIdentifierText(Json& json, const std::string& rawValue) { json = rawValue; }

std::string decodeIdentifierText(const Json& json) {
  // Null is refused before the general decoder sees it, so it fails as a missing value.
  if (json.is_null()) {
    throw platform::JsonDecodingError::valueNotFound(
        "Expected String value but found null instead.");
  }
  return platform::decode<std::string>(json);
}

}  // namespace brivel::agent
