#pragma once

// The JSON form of the three fields that every kind of session entry begins with. Shared by
// the entry records' .cpp files only; it brings in the whole JSON library.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/json_coding.hpp"

namespace brivel::agent::session_entry_fields {

/// The entry's time as stored: UTC, whole seconds, "Z". The fraction of a second is dropped,
/// so an entry read back equals the one written only when it was made on a whole second.
[[nodiscard]] std::string encodeTimestamp(int64_t millisecondsSinceEpoch);
/// Reads "timestamp" (required); a text that is no ISO 8601 date-time is dataCorrupted.
[[nodiscard]] int64_t decodeTimestamp(const Json& object);

/// Writes "id", "parentId" (only when present) and "timestamp", in that order.
template <class Record>
void write(Json& json, const Record& record) {
  platform::set(json, "id", record.id);
  platform::setIfPresent(json, "parentId", record.parentId);
  platform::set(json, "timestamp", encodeTimestamp(record.timestamp));
}

/// Reads the three shared fields; a null "parentId" is a root, like a missing one.
template <class Record>
void read(const Json& json, Record& record) {
  platform::requireObject(json);
  record.id = platform::required<std::string>(json, "id");
  record.parentId = platform::optional<std::string>(json, "parentId");
  record.timestamp = decodeTimestamp(json);
}

}  // namespace brivel::agent::session_entry_fields
