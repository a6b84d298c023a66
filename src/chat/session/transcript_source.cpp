/*
 * Adapts one session to the set of callbacks a transcript reads through, each forwarding straight
 * to the session on whichever thread calls it.
 */
#include "chat/session/transcript_source.hpp"

#include "app_runtime/sessions/session.hpp"

namespace brivel::chat {

// Every callback holds its own shared pointer, so the session lives as long as any copy of the
// source, including one captured by a queued page read.
TranscriptSource TranscriptSource::of(std::shared_ptr<runtime::Session> session) {
  return {
      .eventStream = [session](int64_t count) { return session->eventStream(count); },
      .loadLatest = [session](const std::optional<agent::AgentEventID>& branch,
                              int64_t count) { return session->loadLatestDurables(branch, count); },
      .loadBefore = [session](const agent::AgentEventID& before,
                              int64_t count) { return session->loadDurablesBefore(before, count); },
      .loadFromStart =
          [session](const std::optional<agent::AgentEventID>& after,
                    const agent::AgentEventID& branch, int64_t count) {
            // The first read from the start has no `after`; later ones pass the last entry's id
            // from the previous page.
            return after ? session->loadDurablesAfter(*after, branch, count)
                         : session->loadEarliestDurables(branch, count);
          },
      .retryLastUserTurn = [session] { session->retryLastUserTurn(); },
      .failureText =
          [session](const agent::AgentFailure& failure) {
            return session->failureWordingOf(failure);
          },
  };
}

}  // namespace brivel::chat
