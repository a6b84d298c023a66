#pragma once

#include <cstdint>
#include <string>

namespace brivel::agent {

// Identity and time of a message. Both may be called from any thread.

/// A fresh message identifier: a random version-4 UUID in lower-case canonical text. It lives
/// in memory only; no record stores it, so every read of a stored message makes a new one.
[[nodiscard]] std::string newMessageId();

/// The wall-clock time in milliseconds since 1970-01-01 00:00 UTC, truncated toward zero.
[[nodiscard]] int64_t nowMs();

}  // namespace brivel::agent
