/*
 * Turns a history's manifest into JSON and back, and builds the first manifest of a new history
 * from its session's metadata. Writing starts from a fresh object and puts in the members one by
 * one; reading takes them back under the same names, so a member added to one function must be
 * added to the other. Segment descriptors and segment ids go through their own conversions. Dates
 * pass through history_coding in both directions.
 */
#include "agent/session/agent_history_manifest.hpp"

#include "agent/session/agent_history_coding.hpp"
#include "agent/session/session_metadata.hpp"
#include "platform/json_decoding_error.hpp"

namespace brivel::agent {

// One metadata id serves as both the history's and the session's id. Members not set here keep the
// struct's defaults, which is what leaves the new manifest without a tip or segments.
AgentHistoryManifest makeAgentHistoryManifest(const SessionMetadata& metadata) {
  AgentHistoryManifest manifest;
  manifest.historyId = metadata.id;
  manifest.sessionId = metadata.id;
  manifest.cwd = metadata.cwd;
  manifest.createdAt = metadata.createdAt;
  manifest.updatedAt = metadata.createdAt;
  manifest.originSessionId = metadata.parentSessionId;
  manifest.originEntryId = metadata.originEventId;
  return manifest;
}

void to_json(Json& json, const AgentHistoryManifest& value) {
  json = Json::object();
  platform::set(json, "version", value.version);
  platform::set(json, "historyId", value.historyId);
  platform::set(json, "sessionId", value.sessionId);
  platform::set(json, "cwd", value.cwd);
  platform::set(json, "createdAt", history_coding::encodeDate(value.createdAt));
  platform::set(json, "updatedAt", history_coding::encodeDate(value.updatedAt));
  platform::setIfPresent(json, "currentLeaf", value.currentLeaf);
  platform::setIfPresent(json, "currentSegmentId", value.currentSegmentId);
  platform::setIfPresent(json, "originSessionId", value.originSessionId);
  platform::setIfPresent(json, "originEntryId", value.originEntryId);
  platform::set(json, "segments", value.segments);
  platform::set(json, "indexVersion", value.indexVersion);
  platform::set(json, "indexPath", value.indexPath);
  // The member is left out when no entry is lost, and from_json reads its absence as an empty map.
  if (!value.lostEntryParents.empty()) {
    auto lost = Json::object();
    for (const auto& [id, parentId] : value.lostEntryParents) {
      // A null marks a lost root, which differs from an id that is not listed at all. With a lost
      // root "a" and its lost child "b", the object is {"a":null,"b":"a"}.
      lost[id] = parentId ? Json(*parentId) : Json(nullptr);
    }
    json["lostEntryParents"] = std::move(lost);
  }
}

void from_json(const Json& json, AgentHistoryManifest& value) {
  platform::requireObject(json);
  value.version = platform::required<int64_t>(json, "version");
  value.historyId = platform::required<std::string>(json, "historyId");
  value.sessionId = platform::required<std::string>(json, "sessionId");
  value.cwd = platform::required<std::string>(json, "cwd");
  value.createdAt = history_coding::requiredDate(json, "createdAt");
  value.updatedAt = history_coding::requiredDate(json, "updatedAt");
  value.currentLeaf = platform::optional<std::string>(json, "currentLeaf");
  value.currentSegmentId = platform::optional<AgentHistorySegmentID>(json, "currentSegmentId");
  value.originSessionId = platform::optional<std::string>(json, "originSessionId");
  value.originEntryId = platform::optional<std::string>(json, "originEntryId");
  value.segments = platform::required<std::vector<AgentHistorySegmentDescriptor>>(json, "segments");
  value.indexVersion = platform::required<int64_t>(json, "indexVersion");
  value.indexPath = platform::required<std::string>(json, "indexPath");
  // The caller's value may already hold entries, and emplace would keep an old parent under a
  // repeated id, so the map is emptied even when the document has no such member.
  value.lostEntryParents.clear();
  if (const auto lost = json.find("lostEntryParents"); lost != json.end()) {
    if (!lost->is_object()) {
      // By now the members above have been assigned, so a throw from here on leaves the value
      // partly overwritten.
      throw platform::JsonDecodingError::typeMismatch("lostEntryParents is no object.");
    }
    for (const auto& [id, parentId] : lost->items()) {
      if (parentId.is_null()) {
        value.lostEntryParents.emplace(id, std::nullopt);
      } else if (parentId.is_string()) {
        value.lostEntryParents.emplace(id, parentId.get<std::string>());
      } else {
        throw platform::JsonDecodingError::typeMismatch(
            "A lost entry's parent is neither a text nor null.");
      }
    }
  }
}

}  // namespace brivel::agent
