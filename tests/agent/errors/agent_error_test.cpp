/*
 * Pins what callers can learn from an AgentError: its text, stop reason, retry and sign-in advice,
 * rate-limit wait and equality. Most tests walk a table of errors built by the static factories,
 * with AuthFailure, NetworkFailure and StorageFailure nested as payloads, and compare the
 * accessors with the row's expected values. The tests share only two constants, so they can run in
 * any order. The last one throws an error and recovers its case through std::exception.
 */
#include "agent/errors/agent_error.hpp"

#include <gtest/gtest.h>

#include <exception>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace brivel::agent {
namespace {

// NaN is unequal even to itself and fails every ordering comparison, so a check such as `wait < 0`
// alone would let it through.
constexpr auto kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr auto kInfinity = std::numeric_limits<double>::infinity();

TEST(AgentError, DisplayMessageOfEveryCase) {
  const struct {
    AgentError error;
    // Also the trace label of the row. Three overflow rows share "Context overflow", so that label
    // alone does not tell which of them failed.
    std::string text;
  } cases[] = {
      {AgentError::auth(AuthFailure::missing()), "Authentication required"},
      {AgentError::auth(AuthFailure::expired()), "Session expired \u2014 sign in again"},
      {AgentError::auth(AuthFailure::rejected("bad key")), "Authentication rejected: bad key"},
      {AgentError::auth(AuthFailure::rejected("")), "Authentication rejected: "},
      {AgentError::auth(AuthFailure::quota("limit hit")), "Quota exceeded: limit hit"},
      {AgentError::network(NetworkFailure::timeout()), "Request timed out"},
      {AgentError::network(NetworkFailure::connectionLost()), "Connection lost"},
      {AgentError::network(NetworkFailure::dnsFailure("no such host")),
       "DNS failure: no such host"},
      {AgentError::network(NetworkFailure::serverError(503, "busy body")),
       "Server error (HTTP 503): busy body"},
      {AgentError::network(NetworkFailure::serverError(503, std::nullopt)),
       "Server error (HTTP 503)"},
      {AgentError::network(NetworkFailure::unknown("tls")), "Network error: tls"},
      {AgentError::rateLimited(std::nullopt), "Rate limited"},
      {AgentError::rateLimited(30), "Rate limited \u2014 retry in 30s"},
      {AgentError::rateLimited(2.9), "Rate limited \u2014 retry in 2s"},
      {AgentError::rateLimited(0.4), "Rate limited \u2014 retry in 0s"},
      {AgentError::rateLimited(59.99), "Rate limited \u2014 retry in 59s"},
      {AgentError::rateLimited(-0.0), "Rate limited \u2014 retry in 0s"},
      {AgentError::providerInvalid("no provider for api x"),
       "Invalid request: no provider for api x"},
      {AgentError::streamProtocol("unexpected event"), "Stream error: unexpected event"},
      {AgentError::contextOverflow(12, 10), "Context overflow (12/10 tokens)"},
      {AgentError::contextOverflow(-1, 5), "Context overflow (-1/5 tokens)"},
      {AgentError::contextOverflow(12, std::nullopt), "Context overflow"},
      {AgentError::contextOverflow(std::nullopt, 10), "Context overflow"},
      {AgentError::contextOverflow(std::nullopt, std::nullopt), "Context overflow"},
      {AgentError::storage(StorageFailure::sessionNotFound("/s/a")), "Session not found: /s/a"},
      {AgentError::storage(StorageFailure::sessionCorrupt("p", 7, "r")),
       "Session corrupt at p:7 \u2014 r"},
      {AgentError::storage(StorageFailure::sessionCorrupt("p", 0, "r")),
       "Session corrupt at p:0 \u2014 r"},
      {AgentError::storage(StorageFailure::sessionCorrupt("p", std::nullopt, "r")),
       "Session corrupt at p: r"},
      {AgentError::storage(StorageFailure::readFailed("p", "r")), "Read failed at p: r"},
      {AgentError::storage(StorageFailure::writeFailed("p", "r")), "Write failed at p: r"},
      {AgentError::storage(StorageFailure::migrationFailed(1, "x")),
       "Session migration from v1 failed: x"},
      {AgentError::storage(StorageFailure::migrationFailed(-3, "x")),
       "Session migration from v-3 failed: x"},
      {AgentError::extensionFailure("hook threw"), "Extension failure: hook threw"},
      {AgentError::internalError("no provider configured"),
       "Internal error: no provider configured"},
      {AgentError::cancelled(), "Cancelled"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.error.displayMessage(), c.text);
    // A handler that knows only std::exception must show the same text as displayMessage. Wrapping
    // what() in a string compares characters rather than pointers.
    EXPECT_EQ(std::string(c.error.what()), c.text);
  }
}

// A wait comes straight from a server's Retry-After header. Waits that cannot be shown as
// whole seconds, or that would read as "retry in -5s", are treated as no wait at all.
TEST(AgentError, UnusableRetryAfterCountsAsNoWait) {
  // The sign is judged before the fraction is cut: -1e-9 would become 0 seconds, yet it counts as
  // no wait, unlike -0.0 above. The two huge values are finite but beyond any 64-bit integer, and
  // converting such a double to an integer is undefined behaviour in C++.
  for (const double wait : {-5.0, -2.7, -1e-9, kNaN, kInfinity, -kInfinity, 1e300,
                            std::numeric_limits<double>::max()}) {
    SCOPED_TRACE(wait);
    const auto error = AgentError::rateLimited(wait);
    EXPECT_EQ(error.displayMessage(), "Rate limited");
    EXPECT_EQ(error.retryAfter(), std::nullopt);
    // The bad value has to be dropped on construction or ignored in comparison, not just hidden
    // from the text; a kept NaN compared directly would make this fail.
    EXPECT_EQ(error, AgentError::rateLimited(std::nullopt));
    // Losing the wait does not lose the advice to retry.
    EXPECT_TRUE(error.isRetryable());
  }
  // A long but real wait is kept exactly and shown whole.
  EXPECT_EQ(AgentError::rateLimited(86400.5).retryAfter(), 86400.5);
  // 1e15 lies below 2^53, so a double holds it exactly; the text must spell out its digits rather
  // than use an exponent.
  EXPECT_EQ(AgentError::rateLimited(1e15).displayMessage(),
            "Rate limited \u2014 retry in 1000000000000000s");
}

// The three facts vary independently. A quota failure is an auth failure that a new sign-in would
// not cure, a context overflow is retryable though it is no network failure, and only cancellation
// stops as aborted. For server errors the status decides: 408, 429 and 503 may be retried, 400 and
// 404 may not.
TEST(AgentError, FactsOfEveryCase) {
  const struct {
    AgentError error;
    StopReason stopReason;
    bool isRetryable;
    bool requiresReauth;
  } cases[] = {
      {AgentError::auth(AuthFailure::missing()), StopReason::error, false, true},
      {AgentError::auth(AuthFailure::expired()), StopReason::error, false, true},
      {AgentError::auth(AuthFailure::rejected("m")), StopReason::error, false, true},
      {AgentError::auth(AuthFailure::quota("m")), StopReason::error, false, false},
      {AgentError::network(NetworkFailure::timeout()), StopReason::error, true, false},
      {AgentError::network(NetworkFailure::connectionLost()), StopReason::error, true, false},
      {AgentError::network(NetworkFailure::dnsFailure("m")), StopReason::error, true, false},
      {AgentError::network(NetworkFailure::unknown("m")), StopReason::error, true, false},
      {AgentError::network(NetworkFailure::serverError(503, "b")), StopReason::error, true, false},
      {AgentError::network(NetworkFailure::serverError(429, std::nullopt)), StopReason::error, true,
       false},
      {AgentError::network(NetworkFailure::serverError(408, std::nullopt)), StopReason::error, true,
       false},
      // A request the server refused outright fails the same way however often it is sent.
      {AgentError::network(NetworkFailure::serverError(400, "b")), StopReason::error, false, false},
      {AgentError::network(NetworkFailure::serverError(404, "b")), StopReason::error, false, false},
      {AgentError::rateLimited(std::nullopt), StopReason::error, true, false},
      {AgentError::rateLimited(3), StopReason::error, true, false},
      {AgentError::providerInvalid("m"), StopReason::error, false, false},
      {AgentError::streamProtocol("m"), StopReason::error, false, false},
      {AgentError::contextOverflow(std::nullopt, std::nullopt), StopReason::error, true, false},
      {AgentError::storage(StorageFailure::readFailed("p", "r")), StopReason::error, false, false},
      {AgentError::extensionFailure("m"), StopReason::error, false, false},
      {AgentError::internalError("m"), StopReason::error, false, false},
      {AgentError::cancelled(), StopReason::aborted, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error.displayMessage());
    EXPECT_EQ(c.error.stopReason(), c.stopReason);
    EXPECT_EQ(c.error.isRetryable(), c.isRetryable);
    EXPECT_EQ(c.error.requiresReauth(), c.requiresReauth);
  }
}

// An empty optional never equals a plain number, so the first two checks prove that a wait is
// present as well as its value. Zero is a real wait, distinct from none.
TEST(AgentError, RetryAfterOnlyForRateLimits) {
  EXPECT_EQ(AgentError::rateLimited(2.5).retryAfter(), 2.5);
  EXPECT_EQ(AgentError::rateLimited(0).retryAfter(), 0.0);
  EXPECT_EQ(AgentError::rateLimited(std::nullopt).retryAfter(), std::nullopt);
  // Being retryable does not imply a wait: a timeout may be retried but carries none.
  EXPECT_EQ(AgentError::network(NetworkFailure::timeout()).retryAfter(), std::nullopt);
  EXPECT_EQ(AgentError::contextOverflow(1, 2).retryAfter(), std::nullopt);
}

TEST(AgentError, EqualityComparesCaseAndPayload) {
  EXPECT_NE(AgentError::rateLimited(std::nullopt), AgentError::rateLimited(0));
  EXPECT_EQ(AgentError::rateLimited(0.0), AgentError::rateLimited(-0.0));
  // Payload texts are the same here and in the "m" pairs below, so only the case can tell the two
  // sides apart.
  EXPECT_NE(AgentError::auth(AuthFailure::rejected("m")),
            AgentError::auth(AuthFailure::quota("m")));
  EXPECT_NE(AgentError::contextOverflow(std::nullopt, 5), AgentError::contextOverflow(0, 5));
  EXPECT_NE(AgentError::providerInvalid("m"), AgentError::streamProtocol("m"));
  EXPECT_NE(AgentError::extensionFailure("m"), AgentError::internalError("m"));
  EXPECT_EQ(AgentError::cancelled(), AgentError::cancelled());
  // The same visible text in two encodings: é as U+00E9, or e followed by the combining accent
  // U+0301. Their UTF-8 bytes differ, so a plain byte comparison would call these errors unequal.
  EXPECT_EQ(AgentError::internalError("caf\u00e9"), AgentError::internalError("cafe\u0301"));
  EXPECT_EQ(AgentError::storage(StorageFailure::sessionCorrupt("p", 1, "r")),
            AgentError::storage(StorageFailure::sessionCorrupt("p", 1, "r")));
}

TEST(AgentError, ThrownItKeepsItsCaseAndShowsItsText) {
  try {
    throw AgentError::network(NetworkFailure::serverError(502, "gateway"));
  } catch (const std::exception& error) {
    EXPECT_STREQ(error.what(), "Server error (HTTP 502): gateway");
    // The catch is by reference, so the object keeps its full type and the cast can find it;
    // catching by value would slice it down to std::exception.
    const auto* engineError = dynamic_cast<const AgentError*>(&error);
    ASSERT_NE(engineError, nullptr);
    // Asserted before the payload is read, because the next check follows both getIf results
    // without testing them.
    ASSERT_EQ(engineError->kind(), AgentError::Kind::network);
    EXPECT_EQ(engineError->getIf<NetworkFailure>()->getIf<NetworkFailure::ServerError>()->body,
              "gateway");
  }
}

}  // namespace
}  // namespace brivel::agent
