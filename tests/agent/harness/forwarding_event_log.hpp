#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "agent/harness/agent_event_log.hpp"

namespace brivel::agent::testing {

/// A session's event log passed through whole to the log it wraps: fault tests derive from it
/// and override only the calls they refuse or count, so the wrapped log's locks, damage reports
/// and page reads stay what the harness meets in the app.
class ForwardingEventLog : public AgentEventLog {
 public:
  explicit ForwardingEventLog(std::shared_ptr<AgentEventLog> inner) : inner_(std::move(inner)) {}

  AgentEventEntry append(AgentEvent event, const std::optional<AgentEventID>& parentId) override {
    return inner_->append(std::move(event), parentId);
  }
  std::vector<AgentEventEntry> appendAll(std::vector<AgentEvent> events) override {
    return inner_->appendAll(std::move(events));
  }
  [[nodiscard]] std::vector<AgentEventEntry> loadLatestDurables(const AgentEventID& branch,
                                                                int64_t count) override {
    return inner_->loadLatestDurables(branch, count);
  }
  [[nodiscard]] std::vector<AgentEventEntry> loadDurablesBefore(const AgentEventID& id,
                                                                int64_t count) override {
    return inner_->loadDurablesBefore(id, count);
  }
  [[nodiscard]] std::vector<AgentEventEntry> loadEarliestDurables(const AgentEventID& branch,
                                                                  int64_t count) override {
    return inner_->loadEarliestDurables(branch, count);
  }
  [[nodiscard]] std::vector<AgentEventEntry> loadDurablesAfter(const AgentEventID& id,
                                                               const AgentEventID& branch,
                                                               int64_t count) override {
    return inner_->loadDurablesAfter(id, branch, count);
  }
  [[nodiscard]] std::optional<AgentEventID> currentLeaf() override { return inner_->currentLeaf(); }
  void setCurrentLeaf(const std::optional<AgentEventID>& leaf) override {
    inner_->setCurrentLeaf(leaf);
  }
  [[nodiscard]] bool tryTakeWriteLock() override { return inner_->tryTakeWriteLock(); }
  void releaseWriteLock() override { inner_->releaseWriteLock(); }
  [[nodiscard]] std::optional<std::string> skippedLine() override { return inner_->skippedLine(); }

 private:
  std::shared_ptr<AgentEventLog> inner_;
};

}  // namespace brivel::agent::testing
