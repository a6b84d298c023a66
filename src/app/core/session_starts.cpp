#include "app/core/session_starts.hpp"

#include <utility>

namespace brivel::app {

SessionStarts::~SessionStarts() { *self_ = nullptr; }

void SessionStarts::start(const std::shared_ptr<runtime::Session>& session,
                          runtime::SessionStartOptions options, Outcome outcome) {
  const auto& id = session->id();
  if (const auto found = pending_.find(id); found != pending_.end()) {
    if (outcome) found->second.waiters.push_back(std::move(outcome));
    return;
  }
  if (session->isStarted().value()) {
    if (outcome) outcome(true);
    return;
  }
  auto& pending = pending_[id];
  pending.session = session;
  if (outcome) pending.waiters.push_back(std::move(outcome));
  // The session tells when its start has ended, whether it installed or failed, so a retry
  // failing with the same error as before ends too, and a start that skips the history load
  // ends although its load never rose.
  session->start(std::move(options), [self = self_, id] {
    if (*self != nullptr) (*self)->finish(id);
  });
}

bool SessionStarts::isStarting(const std::string& sessionId) const {
  return pending_.contains(sessionId);
}

void SessionStarts::finish(const std::string& sessionId) {
  auto found = pending_.find(sessionId);
  if (found == pending_.end()) return;
  auto pending = std::move(found->second);
  pending_.erase(found);
  const bool started = pending.session->isStarted().value();
  for (const auto& waiter : pending.waiters) waiter(started);
}

}  // namespace brivel::app
