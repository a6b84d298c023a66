/*
 * Reads the adjustable system clock, so a later call can return a smaller value.
 */
#include "platform/clock.hpp"

#include <chrono>

namespace brivel::platform {

int64_t currentTimeMs() {
  const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
  return std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch).count();
}

}  // namespace brivel::platform
