#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/session/agent_history_segment_descriptor.hpp"
#include "agent/session/agent_history_segment_id.hpp"
#include "platform/json_fwd.hpp"

namespace brivel::agent {

struct SessionMetadata;

/// The whole of a history's "manifest.json": whose history it is, its tip, the segment that
/// takes new entries and one descriptor per segment file. A plain value; reading supplies none
/// of the defaults below.
struct AgentHistoryManifest {
  /// The file it is kept in, in the history's folder.
  static constexpr std::string_view kFileName = "manifest.json";

  int64_t version = 1;
  std::string historyId;
  std::string sessionId;
  std::string cwd;
  int64_t createdAt = 0;
  int64_t updatedAt = 0;
  std::optional<std::string> currentLeaf;
  std::optional<AgentHistorySegmentID> currentSegmentId;
  std::optional<std::string> originSessionId;
  std::optional<std::string> originEntryId;
  std::vector<AgentHistorySegmentDescriptor> segments;
  int64_t indexVersion = 1;
  /// The index document's bare file name in the history directory.
  std::string indexPath = "index.json";
  /// Entries whose line was lost while the index still held their record, with the parent
  /// that record named (nothing for a root): once the record is gone from the index, this is
  /// all that says where what hung under them belongs. Stored only when not empty.
  std::map<std::string, std::optional<std::string>> lostEntryParents;

  bool operator==(const AgentHistoryManifest&) const = default;
};

/// The manifest of a new, empty history of the session: identity, working directory and origin
/// from the metadata, updatedAt equal to createdAt, no tip and no segment.
[[nodiscard]] AgentHistoryManifest makeAgentHistoryManifest(const SessionMetadata& metadata);

void to_json(Json& json, const AgentHistoryManifest& value);
void from_json(const Json& json, AgentHistoryManifest& value);

}  // namespace brivel::agent
