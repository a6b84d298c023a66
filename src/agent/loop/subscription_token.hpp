#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace brivel::agent {

/// The handle of one listener of an agent core (and of a hook registration elsewhere). Ids
/// are issued from 1 upwards and never reused within one issuer. A plain value.
struct SubscriptionToken {
  uint64_t id = 0;
  bool operator==(const SubscriptionToken&) const = default;
};

/// Hashes the id alone.
struct SubscriptionTokenHash {
  std::size_t operator()(const SubscriptionToken& token) const noexcept {
    return std::hash<uint64_t>{}(token.id);
  }
};

}  // namespace brivel::agent
