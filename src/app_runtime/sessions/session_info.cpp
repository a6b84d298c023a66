#include "app_runtime/sessions/session_info.hpp"

#include "platform/unicode_text.hpp"

namespace brivel::runtime {
namespace {

constexpr std::size_t kUntitledPrefixLength = 8;

}  // namespace

std::string SessionInfo::displayTitle() const {
  if (title) return *title;
  return std::string(platform::prefixGraphemes(sessionId, kUntitledPrefixLength)) + "\u2026";
}

SessionInfo SessionInfo::fromMetadata(const agent::SessionMetadata& metadata, bool running) {
  SessionInfo row;
  row.sessionId = metadata.id;
  row.cwd = metadata.cwd;
  row.running = running;
  row.title = metadata.name;
  row.summary = metadata.summary;
  row.tags = metadata.tags;
  row.pinned = metadata.pinned;
  row.starred = metadata.starred;
  row.archived = metadata.archived;
  row.deleted = metadata.deleted;
  row.agentName = metadata.agentName;
  row.model = metadata.model;
  row.route = metadata.route;
  row.reasoning = metadata.reasoning;
  if (metadata.sandboxMode) row.sandboxMode = sandboxModeFromString(*metadata.sandboxMode);
  row.createdAt = metadata.createdAt;
  row.updatedAt = metadata.createdAt;
  row.archivedAt = metadata.archivedAt;
  row.messageCount = metadata.messageCount;
  return row;
}

}  // namespace brivel::runtime
