#pragma once

#include <functional>

#include "agent/io/identifier.hpp"

namespace brivel::agent {

/// Names one compaction run. Opaque: compared and used as a key, never parsed.
struct CompactID : Identifier<CompactID> {
  using Identifier::Identifier;
};

}  // namespace brivel::agent

template <>
struct std::hash<brivel::agent::CompactID>
    : brivel::agent::IdentifierHash<brivel::agent::CompactID> {};
