#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "agent/messages/reasoning_level.hpp"
#include "agent/session/session_metadata.hpp"
#include "app_runtime/models/sandbox_mode.hpp"
#include "platform/json_fwd.hpp"

namespace brivel::runtime {

/// One row of the session list: a stored top-level session as the sidebar shows it. A plain
/// value built by SessionStore from the library's metadata; identified by `sessionId`.
struct SessionInfo {
  std::string sessionId;
  /// The workspace folder (absolute path).
  std::string cwd;
  /// A live Session exists for it in the store.
  bool running = false;
  std::optional<std::string> title;
  std::optional<std::string> summary;
  std::vector<std::string> tags;
  bool pinned = false;
  bool starred = false;
  bool archived = false;
  bool deleted = false;
  std::optional<std::string> agentName;
  std::optional<std::string> model;
  std::optional<std::string> route;
  std::optional<agent::ReasoningLevel> reasoning;
  std::optional<SandboxMode> sandboxMode;
  /// The messages it had when it was archived; none when not known.
  std::optional<int64_t> messageCount;
  bool hasAttachments = false;
  /// Milliseconds since the epoch.
  std::optional<int64_t> createdAt;
  std::optional<int64_t> updatedAt;
  /// When it was archived, if that was recorded.
  std::optional<int64_t> archivedAt;

  [[nodiscard]] const std::string& id() const noexcept { return sessionId; }
  /// The title when there is one (an empty one included), else the first 8 user-perceived
  /// characters of the id followed by "…".
  [[nodiscard]] std::string displayTitle() const;

  /// The row of a stored session: its fields, `updatedAt` its creation time, the archive's
  /// time and message count as recorded (else none), a stored sandbox text that names no mode
  /// left out.
  [[nodiscard]] static SessionInfo fromMetadata(const agent::SessionMetadata& metadata,
                                                bool running);
  /// The same, its texts moved out of `metadata`: a listing of thousands of sessions is
  /// converted once, not copied.
  [[nodiscard]] static SessionInfo fromMetadata(agent::SessionMetadata&& metadata, bool running);
};

/// Reads a row from an object keyed by the field names. "sessionId" and "cwd" are required
/// strings (missing: keyNotFound; null: valueNotFound); every other key may be missing or null
/// and then keeps the field's initial value. A value of the wrong JSON type fails with
/// typeMismatch, a reasoning or sandbox text outside its list with dataCorrupted, at the first
/// such key; no partial row is left. "archivedAt" is not read: the row is never written as JSON,
/// and the archive's time comes from the stored metadata only.
void from_json(const Json& json, SessionInfo& info);

}  // namespace brivel::runtime
