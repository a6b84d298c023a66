#pragma once

#include <functional>

#include "agent/io/identifier.hpp"

namespace brivel::agent {

/// Names one model call. Opaque: compared and used as a key, never parsed.
struct LLMCallID : Identifier<LLMCallID> {
  using Identifier::Identifier;
};

}  // namespace brivel::agent

template <>
struct std::hash<brivel::agent::LLMCallID>
    : brivel::agent::IdentifierHash<brivel::agent::LLMCallID> {};
