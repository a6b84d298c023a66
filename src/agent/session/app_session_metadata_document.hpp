#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "agent/messages/reasoning_level.hpp"
#include "platform/json_fwd.hpp"

namespace brivel::agent {

struct SessionMetadata;

/// The descriptive part of a stored session, kept in its "metadata.json" and rewritten whole
/// by every metadata update. Identity, workspace, time and origin live in the manifest.
struct AppSessionMetadataDocument {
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
  std::optional<ReasoningLevel> reasoning;
  std::optional<std::string> sandboxMode;
  std::optional<int64_t> archivedAt;
  std::optional<int64_t> messageCount;

  /// The document of a record: `title` is its name, the other fields are copied.
  [[nodiscard]] static AppSessionMetadataDocument from(const SessionMetadata& metadata);

  bool operator==(const AppSessionMetadataDocument&) const = default;
};

/// Writes "tags" and the four flags always, the optional fields only when present.
void to_json(Json& json, const AppSessionMetadataDocument& value);
/// Requires "tags" and the four flags; a missing or null optional reads as absent.
void from_json(const Json& json, AppSessionMetadataDocument& value);

}  // namespace brivel::agent
