#pragma once

#include <cstdint>

namespace brivel::platform {

/// The wall clock as whole milliseconds since 1970-01-01 00:00 UTC, truncated.
[[nodiscard]] int64_t currentTimeMs();

}  // namespace brivel::platform
