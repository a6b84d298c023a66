/*
 * Words failures for the user, both for AgentError, which builds its what() from these functions,
 * and for the diagnostic descriptions. The three failure functions switch on kind() and then
 * dereference the matching getIf() without a null test; this holds because both read the same
 * variant, so each case label must name its own payload type. The other two functions take plain
 * optional values and leave out the details when these are absent or unusable.
 */
#include "agent/errors/failure_display_text.hpp"

#include <fmt/format.h>

#include "agent/errors/auth_failure.hpp"
#include "agent/errors/network_failure.hpp"
#include "agent/errors/retry_after.hpp"
#include "agent/errors/server_error_message.hpp"
#include "agent/errors/storage_failure.hpp"

namespace brivel::agent {

std::string authFailureMessage(const AuthFailure& failure) {
  switch (failure.kind()) {
    case AuthFailure::Kind::missing:
      return "Authentication required";
    case AuthFailure::Kind::expired:
      return "Session expired \u2014 sign in again";
    case AuthFailure::Kind::rejected:
      return "Authentication rejected: " + failure.getIf<AuthFailure::Rejected>()->message;
    case AuthFailure::Kind::quota:
      return "Quota exceeded: " + failure.getIf<AuthFailure::Quota>()->message;
  }
  // Reached only if kind() matches no enumerator; it gives the function a result on that path too.
  return "Authentication required";
}

std::string networkFailureMessage(const NetworkFailure& failure) {
  switch (failure.kind()) {
    case NetworkFailure::Kind::timeout:
      return "Request timed out";
    case NetworkFailure::Kind::connectionLost:
      return "Connection lost";
    case NetworkFailure::Kind::dnsFailure:
      return "DNS failure: " + failure.getIf<NetworkFailure::DnsFailure>()->message;
    case NetworkFailure::Kind::serverError: {
      const auto& reply = *failure.getIf<NetworkFailure::ServerError>();
      auto text = fmt::format("Server error (HTTP {})", reply.status);
      // The status stands alone when there is no body or no message can be drawn from it. A 503
      // with {"error":{"message":"Overloaded"}} gives "Server error (HTTP 503): Overloaded";
      // without a body it gives "Server error (HTTP 503)".
      if (auto message = reply.body ? serverErrorMessage(*reply.body) : std::nullopt) {
        text += ": " + *message;
      }
      return text;
    }
    case NetworkFailure::Kind::unknown:
      return "Network error: " + failure.getIf<NetworkFailure::Unknown>()->message;
  }
  return "Connection lost";
}

std::string storageFailureMessage(const StorageFailure& failure) {
  switch (failure.kind()) {
    case StorageFailure::Kind::sessionNotFound:
      return "Session not found: " + failure.getIf<StorageFailure::SessionNotFound>()->path;
    case StorageFailure::Kind::sessionCorrupt: {
      const auto& corrupt = *failure.getIf<StorageFailure::SessionCorrupt>();
      // With a line number the colon already joins path and line, so a dash sets off the reason:
      // "a.jsonl:12 — bad value".
      if (corrupt.line) {
        return fmt::format("Session corrupt at {}:{} \u2014 {}", corrupt.path, *corrupt.line,
                           corrupt.reason);
      }
      return fmt::format("Session corrupt at {}: {}", corrupt.path, corrupt.reason);
    }
    case StorageFailure::Kind::readFailed: {
      const auto& read = *failure.getIf<StorageFailure::ReadFailed>();
      return fmt::format("Read failed at {}: {}", read.path, read.reason);
    }
    case StorageFailure::Kind::writeFailed: {
      const auto& write = *failure.getIf<StorageFailure::WriteFailed>();
      return fmt::format("Write failed at {}: {}", write.path, write.reason);
    }
    case StorageFailure::Kind::migrationFailed: {
      const auto& migration = *failure.getIf<StorageFailure::MigrationFailed>();
      return fmt::format("Session migration from v{} failed: {}", migration.fromVersion,
                         migration.reason);
    }
  }
  return "Session not found: ";
}

std::string rateLimitedMessage(std::optional<double> retryAfter) {
  // Checked here as well, since a caller may pass a wait that did not go through
  // AgentError::rateLimited(). A second check changes nothing for a wait that already passed.
  const auto wait = usableRetryAfter(retryAfter);
  if (!wait) return "Rate limited";
  // The fraction is cut, not rounded: 12.9 shows as 12s and 0.4 as 0s.
  return fmt::format("Rate limited \u2014 retry in {}s", wholeSeconds(*wait));
}

std::string contextOverflowMessage(std::optional<int64_t> used, std::optional<int64_t> limit) {
  // One count alone is dropped. The test is for presence, not value, so a known zero is still
  // printed.
  if (!used || !limit) return "Context overflow";
  return fmt::format("Context overflow ({}/{} tokens)", *used, *limit);
}

}  // namespace brivel::agent
