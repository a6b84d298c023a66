#pragma once

#include <cstdint>

namespace brivel::agent {

/// The handle of one listener of an agent core (and of a hook registration elsewhere). Ids
/// are issued from 1 upwards and never reused within one issuer. A plain value.
struct SubscriptionToken {
  uint64_t id = 0;
  bool operator==(const SubscriptionToken&) const = default;
};

}  // namespace brivel::agent
