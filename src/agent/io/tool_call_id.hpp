#pragma once

#include <functional>

#include "agent/io/identifier.hpp"

namespace brivel::agent {

/// Names one tool call of a model's reply. Opaque: compared and used as a key, never parsed.
struct ToolCallID : Identifier<ToolCallID> {
  using Identifier::Identifier;
};

}  // namespace brivel::agent

template <>
struct std::hash<brivel::agent::ToolCallID>
    : brivel::agent::IdentifierHash<brivel::agent::ToolCallID> {};
