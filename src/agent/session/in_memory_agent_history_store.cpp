/*
 * Entries are held in a map by id, their arrival order in a list of ids, and the tip and update
 * time in the manifest. An append writes to all of these, so list, map and tip stay in step. A
 * branch is not stored: it is rebuilt on request by walking parent ids back from a leaf. The
 * public calls take the mutex, and the shared walk relies on its caller holding it.
 */
#include "agent/session/in_memory_agent_history_store.hpp"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "agent/session/agent_history_store_error.hpp"
#include "agent/session/session_metadata.hpp"
#include "platform/clock.hpp"

namespace brivel::agent {

InMemoryAgentHistoryStore::InMemoryAgentHistoryStore(std::filesystem::path root,
                                                     const SessionMetadata& metadata,
                                                     const std::vector<SessionEntry>& entries)
    : root_(std::move(root)), manifest_(makeAgentHistoryManifest(metadata)) {
  // With no entries the manifest stays exactly as it was made from the metadata.
  for (const auto& entry : entries) {
    entriesById_.insert_or_assign(entry.id(), entry);
    orderedIds_.push_back(entry.id());
    manifest_.currentLeaf = entry.id();
    manifest_.updatedAt = entry.timestamp();
  }
}

void InMemoryAgentHistoryStore::append(const SessionEntry& entry) {
  std::scoped_lock lock(mutex_);
  // Both checks come before the first change, so a refused entry leaves map, order and tip as they
  // were.
  if (entriesById_.contains(entry.id())) throw AgentHistoryStoreError::duplicateEntry(entry.id());
  const auto& parentId = entry.parentId();
  // A parent must already be stored, so parents precede children, and an entry naming itself as
  // parent is refused too.
  if (parentId && !entriesById_.contains(*parentId)) {
    throw AgentHistoryStoreError::missingEntry(*parentId);
  }
  entriesById_.emplace(entry.id(), entry);
  orderedIds_.push_back(entry.id());
  // The tip moves even when the entry does not extend it: after a, then b and c both under a, the
  // tip is c and the current branch is a, c.
  manifest_.currentLeaf = entry.id();
  manifest_.updatedAt = entry.timestamp();
}

std::optional<SessionEntry> InMemoryAgentHistoryStore::loadEntry(const std::string& id) {
  std::scoped_lock lock(mutex_);
  const auto found = entriesById_.find(id);
  if (found == entriesById_.end()) return std::nullopt;
  return found->second;
}

std::vector<SessionEntry> InMemoryAgentHistoryStore::loadEntries() {
  std::scoped_lock lock(mutex_);
  std::vector<SessionEntry> entries;
  entries.reserve(orderedIds_.size());
  // Each listed id has a map entry, so the lookup cannot throw.
  for (const auto& id : orderedIds_) entries.push_back(entriesById_.at(id));
  return entries;
}

std::vector<SessionEntry> InMemoryAgentHistoryStore::loadCurrentBranch() {
  std::scoped_lock lock(mutex_);
  if (!manifest_.currentLeaf) return {};
  return branchLocked(*manifest_.currentLeaf);
}

std::vector<SessionEntry> InMemoryAgentHistoryStore::loadBranch(const std::string& leaf) {
  std::scoped_lock lock(mutex_);
  return branchLocked(leaf);
}

// Takes no lock itself: the mutex is not recursive, so locking here again would hang the callers.
std::vector<SessionEntry> InMemoryAgentHistoryStore::branchLocked(const std::string& leaf) const {
  std::vector<SessionEntry> branch;
  std::unordered_set<std::string> visited;
  std::optional<std::string> cursor = leaf;
  while (cursor) {
    // The cycle test comes first, so a parent loop is named by the id met twice.
    if (!visited.insert(*cursor).second) throw AgentHistoryStoreError::cycle(*cursor);
    const auto found = entriesById_.find(*cursor);
    if (found == entriesById_.end()) throw AgentHistoryStoreError::missingEntry(*cursor);
    branch.push_back(found->second);
    cursor = found->second.parentId();
  }
  // The walk collects from leaf to root, so c, b, a is turned into a, b, c.
  std::reverse(branch.begin(), branch.end());
  return branch;
}

std::optional<std::string> InMemoryAgentHistoryStore::currentLeaf() {
  std::scoped_lock lock(mutex_);
  return manifest_.currentLeaf;
}

void InMemoryAgentHistoryStore::setCurrentLeaf(const std::optional<std::string>& id) {
  std::scoped_lock lock(mutex_);
  // Null passes the check and clears the tip, after which the current branch is empty.
  if (id && !entriesById_.contains(*id)) throw AgentHistoryStoreError::missingEntry(*id);
  manifest_.currentLeaf = id;
  manifest_.updatedAt = platform::currentTimeMs();
}

AgentHistoryManifest InMemoryAgentHistoryStore::loadManifest() {
  std::scoped_lock lock(mutex_);
  return manifest_;
}

}  // namespace brivel::agent
