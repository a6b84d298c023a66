/*
 * Builds a transcript source over a fixed history held in memory. Its reads share one immutable
 * vector, so they agree on the entries. Opening the stream pairs the newest page with the live
 * receiver, which is moved out, so only one opening gets the live items.
 */
#pragma once

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "agent/harness/agent_event_entry.hpp"
#include "agent/harness/agent_event_stream_item.hpp"
#include "chat/session/transcript_source.hpp"
#include "platform/channel.hpp"

namespace brivel::chat::testing {

/// A stored history of `entries` (oldest first), paged from its end as a session's reads page
/// it; its live stream is `receiver`'s.
inline TranscriptSource pagedSource(
    std::vector<agent::AgentEventEntry> history,
    std::shared_ptr<platform::Channel<agent::AgentEventStreamItem>::Receiver> receiver) {
  const auto entries =
      std::make_shared<const std::vector<agent::AgentEventEntry>>(std::move(history));
  const auto latest = [entries](int64_t count) {
    // Clamping the count keeps the unsigned subtraction from wrapping: of 5 entries, a count of 2
    // starts at 3, and a count of 9 at 0.
    const auto from = entries->size() - std::min(entries->size(), static_cast<std::size_t>(count));
    return std::vector<agent::AgentEventEntry>(entries->begin() + static_cast<std::ptrdiff_t>(from),
                                               entries->end());
  };
  return {
      .eventStream =
          [latest, receiver](int64_t count) {
            return agent::StartedEventStream{latest(count), std::move(*receiver)};
          },
      .loadLatest = [latest](const auto&, int64_t count) { return latest(count); },
      .loadBefore =
          [entries](const agent::AgentEventID& before, int64_t count) {
            const auto end = std::find_if(entries->begin(), entries->end(),
                                          [&](const auto& item) { return item.id == before; });
            // The named entry is left out: before the fourth entry, a count of 2 gives the second
            // and third.
            const auto begin = end - std::min(end - entries->begin(), static_cast<long>(count));
            return std::vector<agent::AgentEventEntry>(begin, end);
          },
      .loadFromStart =
          [entries](const std::optional<agent::AgentEventID>& after,
                    const agent::AgentEventID& branch, int64_t count) {
            const auto find = [&](const agent::AgentEventID& id) {
              return std::find_if(entries->begin(), entries->end(),
                                  [&](const auto& item) { return item.id == id; });
            };
            // The page starts after one id and ends with the branch's entry at the latest. Both
            // ids must be in the history, because one is added to what the search finds.
            const auto begin = after ? find(*after) + 1 : entries->begin();
            const auto end = find(branch) + 1;
            return std::vector<agent::AgentEventEntry>(
                begin, begin + std::min(end - begin, static_cast<long>(count)));
          },
      .retryLastUserTurn = [] {},
  };
}

}  // namespace brivel::chat::testing
