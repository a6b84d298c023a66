#pragma once

#include <optional>
#include <string>

namespace brivel::agent {

/// What a new session is made from. A plain value filled in by the caller of create.
struct SessionCreateOptions {
  /// The working directory (workspace path) the session belongs to.
  std::string cwd;
  /// The session this one was started from; becomes the new session's parentSessionId.
  std::optional<std::string> originSessionId;
  /// The point of the origin session at which this one was started.
  std::optional<std::string> originEventId;
  /// The directory of a parent session: when it names a stored session, the new one is placed
  /// among that session's children. Recorded in the manifest as given.
  std::optional<std::string> parentSessionPath;

  bool operator==(const SessionCreateOptions&) const = default;
};

}  // namespace brivel::agent
