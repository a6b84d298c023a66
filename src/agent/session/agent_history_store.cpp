/*
 * Supplies the store interface's default bulk reads, built on loadEntries and loadEntry, which a
 * store may override with cheaper ones.
 */
#include "agent/session/agent_history_store.hpp"

#include <utility>

#include "agent/session/agent_history_store_error.hpp"
#include "agent/session/session_entry.hpp"

namespace brivel::agent {

void AgentHistoryStore::visitOutlines(const OutlineVisitor& visit) {
  for (const auto& entry : loadEntries()) {
    const auto& parentId = entry.parentId();
    // A root hands over nullopt; otherwise the view borrows the entry's text and ends with this
    // pass.
    visit(entry.id(), parentId ? std::optional<std::string_view>(*parentId) : std::nullopt,
          entry.wireType());
  }
}

std::vector<SessionEntry> AgentHistoryStore::loadEntriesWithIds(
    const std::vector<std::string>& ids) {
  std::vector<SessionEntry> entries;
  entries.reserve(ids.size());
  for (const auto& id : ids) {
    auto entry = loadEntry(id);
    // One unknown id drops everything read so far.
    if (!entry) throw AgentHistoryStoreError::missingEntry(id);
    entries.push_back(std::move(*entry));
  }
  return entries;
}

}  // namespace brivel::agent
