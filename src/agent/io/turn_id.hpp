#pragma once

#include <functional>

#include "agent/io/identifier.hpp"

namespace brivel::agent {

/// Names one turn of the conversation (or other operation) as events report it. Opaque: compared
/// and used as a key, never parsed.
struct TurnID : Identifier<TurnID> {
  using Identifier::Identifier;
};

}  // namespace brivel::agent

template <>
struct std::hash<brivel::agent::TurnID> : brivel::agent::IdentifierHash<brivel::agent::TurnID> {};
