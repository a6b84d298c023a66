#pragma once

#include <functional>

#include "agent/io/identifier.hpp"

namespace brivel::agent {

/// Names one text or reasoning block of a model's reply. Opaque: compared and used as a key, never
/// parsed.
struct ContentBlockID : Identifier<ContentBlockID> {
  using Identifier::Identifier;
};

}  // namespace brivel::agent

template <>
struct std::hash<brivel::agent::ContentBlockID>
    : brivel::agent::IdentifierHash<brivel::agent::ContentBlockID> {};
