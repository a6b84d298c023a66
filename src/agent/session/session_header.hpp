#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/json_fwd.hpp"

namespace brivel::agent {

/// The header of a stored session: a session directory's "manifest.json" and the first line
/// of a single-file session. Written once when the session is made. A plain value.
struct SessionHeader {
  int64_t version = 1;
  std::string id;
  /// Creation time, milliseconds since the epoch; stored with whole seconds.
  int64_t timestamp = 0;
  std::string cwd;
  std::optional<std::string> originSessionId;
  std::optional<std::string> originEventId;
  /// The directory of the parent session, or the file a session was imported from.
  std::optional<std::string> parentSession;

  bool operator==(const SessionHeader&) const = default;
};

/// Writes "type" = "session" beside the fields; absent optionals are left out.
void to_json(Json& json, const SessionHeader& value);
/// Never reads "type"; "version" defaults to 1; "id", "timestamp" and "cwd" are required.
void from_json(const Json& json, SessionHeader& value);

}  // namespace brivel::agent
