#include "agent/harness/harness_hook_map.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>

namespace brivel::agent {

void HarnessHookMap::remove(SubscriptionToken token) {
  for (auto& [type, entries] : bags_) {
    std::erase_if(entries, [&](const auto& entry) { return entry->token == token; });
  }
}

SubscriptionToken HarnessHookMap::randomToken() {
  // Drawn from the system's entropy source so clients cannot predict another client's token.
  std::random_device entropy;
  std::uniform_int_distribution<uint64_t> draw(1, std::numeric_limits<uint64_t>::max());
  return SubscriptionToken{draw(entropy)};
}

}  // namespace brivel::agent
