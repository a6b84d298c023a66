/*
 * Formats the backlog limit into the exception's text, so a catcher finds the number only in
 * what().
 */
#include "agent/harness/event_stream_overflow.hpp"

#include <string>

namespace brivel::agent {

EventStreamOverflow::EventStreamOverflow(std::size_t maxBacklog)
    : std::runtime_error("event stream fell more than " + std::to_string(maxBacklog) +
                         " items behind and was closed; attach again to continue") {}

}  // namespace brivel::agent
