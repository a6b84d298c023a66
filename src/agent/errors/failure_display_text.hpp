#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace brivel::agent {

class AuthFailure;
class NetworkFailure;
class StorageFailure;

// The user-facing wording of the failures that the engine error and the public failure share.
// Both errors show these cases alike, so the wording lives here once. Payload texts are put in
// unchanged; the dash is U+2014 with a space on each side.

/// "Authentication required", "Session expired — sign in again", "Authentication rejected: m"
/// or "Quota exceeded: m".
[[nodiscard]] std::string authFailureMessage(const AuthFailure& failure);
/// "Request timed out", "Connection lost", "DNS failure: m", "Server error (HTTP s)" or "Network
/// error: m". A server error whose body holds the vendor's own message (see
/// serverErrorMessage) adds it as ": m", so the person learns why (a bad parameter, an
/// overloaded service); the rest of the body is never shown.
[[nodiscard]] std::string networkFailureMessage(const NetworkFailure& failure);
/// "Session not found: p", "Session corrupt at p:l — r" or without a line "Session corrupt at
/// p: r", "Read failed at p: r", "Write failed at p: r", "Session migration from vN failed: r".
[[nodiscard]] std::string storageFailureMessage(const StorageFailure& failure);
/// "Rate limited", or with a wait "Rate limited — retry in Ns", N being the whole seconds. A
/// wait that usableRetryAfter refuses is shown as no wait.
[[nodiscard]] std::string rateLimitedMessage(std::optional<double> retryAfter);
/// "Context overflow (u/l tokens)" when both counts are known, else "Context overflow".
[[nodiscard]] std::string contextOverflowMessage(std::optional<int64_t> used,
                                                 std::optional<int64_t> limit);

}  // namespace brivel::agent
