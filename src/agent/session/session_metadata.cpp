#include "agent/session/session_metadata.hpp"

#include "platform/unicode_text.hpp"

namespace brivel::agent {

bool SessionMetadata::operator==(const SessionMetadata& other) const {
  using platform::textEquals;
  return textEquals(id, other.id) && textEquals(cwd, other.cwd) &&
         createdAt == other.createdAt && textEquals(name, other.name) &&
         textEquals(parentSessionId, other.parentSessionId) &&
         textEquals(originEventId, other.originEventId) &&
         textEquals(filePath, other.filePath) && textEquals(summary, other.summary) &&
         textEquals(tags, other.tags) && pinned == other.pinned && starred == other.starred &&
         archived == other.archived && deleted == other.deleted &&
         textEquals(agentName, other.agentName) && textEquals(model, other.model) &&
         textEquals(route, other.route) && reasoning == other.reasoning &&
         textEquals(sandboxMode, other.sandboxMode) && archivedAt == other.archivedAt &&
         messageCount == other.messageCount;
}

}  // namespace brivel::agent
