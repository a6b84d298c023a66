#pragma once

#include <cstddef>
#include <stdexcept>

namespace brivel::agent {

/// How a live event stream ends when its consumer fell too far behind: the broadcaster closes
/// it, after the items it holds, rather than keep items for it without bound. Nothing is lost
/// for good: the consumer attaches again and catches up from the event log, which holds every
/// durable event the stream did not carry.
class EventStreamOverflow final : public std::runtime_error {
 public:
  explicit EventStreamOverflow(std::size_t maxBacklog);
};

}  // namespace brivel::agent
