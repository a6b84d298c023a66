#include "app/core/session_starts.hpp"

#include <utility>

namespace brivel::app {

SessionStarts::~SessionStarts() {
  for (const auto& [id, pending] : pending_) unsubscribe(pending);
}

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
  // The history load falls when the start has ended, whether it installed or failed, so it is
  // the one signal that also ends a retry failing with the same error as before. A start that
  // installed ends sooner, when isStarted rises: a long stored history is still being folded
  // then, and a prompt need not wait for it.
  options.skipHistoryLoad = false;
  pending.loadingToken = session->isLoadingHistory().subscribe([this, id](const bool& isLoading) {
    if (!isLoading) finish(id);
  });
  pending.startedToken = session->isStarted().subscribe([this, id](const bool& isStarted) {
    if (isStarted) finish(id);
  });
  session->start(std::move(options));
}

bool SessionStarts::isStarting(const std::string& sessionId) const {
  return pending_.contains(sessionId);
}

void SessionStarts::finish(const std::string& sessionId) {
  auto found = pending_.find(sessionId);
  if (found == pending_.end()) return;
  auto pending = std::move(found->second);
  pending_.erase(found);
  unsubscribe(pending);
  const bool started = pending.session->isStarted().value();
  for (const auto& waiter : pending.waiters) waiter(started);
}

void SessionStarts::unsubscribe(const Pending& pending) {
  pending.session->isLoadingHistory().unsubscribe(pending.loadingToken);
  pending.session->isStarted().unsubscribe(pending.startedToken);
}

}  // namespace brivel::app
