#pragma once

#include <cstdint>
#include <optional>

namespace brivel::agent {

/// The wait a service named before a retry, in seconds, kept only when it can be used as one:
/// a wait that is not a number, infinite, negative, or too long to count in milliseconds as a
/// signed 64-bit integer gives none. Such waits come straight from a server's reply, and
/// turning them into whole seconds or milliseconds would otherwise be undefined behaviour or a
/// text like "retry in -5s". Every rate-limit value goes through this when it is made.
[[nodiscard]] std::optional<double> usableRetryAfter(std::optional<double> seconds) noexcept;

/// A usable wait (see usableRetryAfter) in whole seconds, the fraction cut off.
[[nodiscard]] int64_t wholeSeconds(double usableSeconds) noexcept;

}  // namespace brivel::agent
