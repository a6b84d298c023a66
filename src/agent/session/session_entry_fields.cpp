/*
 * Turns an entry's time into ISO 8601 text and back for the shared write and read templates; a
 * text that does not parse is reported as corrupt data under the "timestamp" key.
 */
#include "agent/session/session_entry_fields.hpp"

#include "platform/iso8601.hpp"

namespace brivel::agent::session_entry_fields {

std::string encodeTimestamp(int64_t millisecondsSinceEpoch) {
  return platform::formatIso8601Seconds(millisecondsSinceEpoch);
}

int64_t decodeTimestamp(const Json& object) {
  const auto text = platform::required<std::string>(object, "timestamp");
  const auto parsed = platform::parseIso8601(text);
  if (!parsed) {
    throw platform::JsonDecodingError::dataCorrupted(
              "Expected date string to be ISO8601-formatted.")
        .within("timestamp");
  }
  return *parsed;
}

}  // namespace brivel::agent::session_entry_fields
