#pragma once

#include <functional>

#include "agent/io/identifier.hpp"

namespace brivel::agent {

/// Names one agent session whose events the event log keeps. Opaque: compared and used as a key,
/// never parsed.
struct AgentSessionID : Identifier<AgentSessionID> {
  using Identifier::Identifier;
};

}  // namespace brivel::agent

template <>
struct std::hash<brivel::agent::AgentSessionID>
    : brivel::agent::IdentifierHash<brivel::agent::AgentSessionID> {};
