#pragma once

#include <functional>

#include "agent/io/identifier.hpp"

namespace brivel::agent {

/// Names one segment file of a session's event log. The log makes each as a fresh lower-case
/// UUID text; the type itself takes any text, the empty one included.
struct AgentEventSegmentID : Identifier<AgentEventSegmentID> {
  using Identifier::Identifier;
};

}  // namespace brivel::agent

template <>
struct std::hash<brivel::agent::AgentEventSegmentID>
    : brivel::agent::IdentifierHash<brivel::agent::AgentEventSegmentID> {};
