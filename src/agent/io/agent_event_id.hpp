#pragma once

#include <functional>

#include "agent/io/identifier.hpp"

namespace brivel::agent {

/// Names one entry of a session's event log. Opaque: compared and used as a key, never parsed.
struct AgentEventID : Identifier<AgentEventID> {
  using Identifier::Identifier;
};

}  // namespace brivel::agent

template <>
struct std::hash<brivel::agent::AgentEventID>
    : brivel::agent::IdentifierHash<brivel::agent::AgentEventID> {};
