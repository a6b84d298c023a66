#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "agent/session/agent_history_manifest.hpp"
#include "agent/session/agent_history_store.hpp"
#include "agent/session/session_entry.hpp"

namespace brivel::agent {

struct SessionMetadata;

/// A session's entries and manifest kept in memory for the life of the object; reads and
/// writes no file. Built by the in-memory session library, one per session. Safe to call from
/// any thread: one private mutex makes each operation whole.
class InMemoryAgentHistoryStore final : public AgentHistoryStore {
 public:
  /// Takes `entries` in without the checks of append: a repeated id replaces the stored entry
  /// but stays listed twice, and unknown parents are accepted. The last one becomes the tip.
  InMemoryAgentHistoryStore(std::filesystem::path root, const SessionMetadata& metadata,
                            const std::vector<SessionEntry>& entries = {});

  [[nodiscard]] const std::filesystem::path& root() const noexcept override { return root_; }
  void append(const SessionEntry& entry) override;
  [[nodiscard]] std::optional<SessionEntry> loadEntry(const std::string& id) override;
  [[nodiscard]] std::vector<SessionEntry> loadEntries() override;
  [[nodiscard]] std::vector<SessionEntry> loadCurrentBranch() override;
  [[nodiscard]] std::vector<SessionEntry> loadBranch(const std::string& leaf) override;
  [[nodiscard]] std::optional<std::string> currentLeaf() override;
  void setCurrentLeaf(const std::optional<std::string>& id) override;
  [[nodiscard]] AgentHistoryManifest loadManifest() override;

 private:
  std::vector<SessionEntry> branchLocked(const std::string& leaf) const;

  const std::filesystem::path root_;
  std::mutex mutex_;
  AgentHistoryManifest manifest_;
  std::unordered_map<std::string, SessionEntry> entriesById_;
  std::vector<std::string> orderedIds_;
};

}  // namespace brivel::agent
