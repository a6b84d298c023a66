/*
 * Checks the mapping from the engine's errors to the failures that clients see. A table runs typed
 * errors through publicFailure and compares the result, its message and two client facts, whether
 * it can be retried and whether it needs a new sign-in. Further tests cover the distinctions the
 * mapping gives up and the overload that takes an exception pointer, where the dynamic type of the
 * thrown object decides the outcome.
 */
#include "agent/io/public_failure.hpp"

#include <gtest/gtest.h>

#include <exception>
#include <optional>
#include <stdexcept>
#include <string>

#include "agent/errors/agent_error.hpp"
#include "platform/cancellation_error.hpp"

namespace brivel::agent {
namespace {

TEST(PublicFailure, MapsEveryEngineError) {
  const struct {
    AgentError error;
    AgentFailure failure;
    // Message of the mapped failure, not of the source error. Optional parts shape it: a context
    // overflow without a used count omits the numbers, while 12 and 10 give "(12/10 tokens)". A
    // retry delay of 2.5 stays 2.5 in the failure but is shown as 2s.
    std::string text;
  } cases[] = {
      {AgentError::auth(AuthFailure::quota("q")), AgentFailure::quota("q"), "Quota exceeded: q"},
      {AgentError::auth(AuthFailure::missing()), AgentFailure::auth(AuthFailure::missing()),
       "Authentication required"},
      {AgentError::auth(AuthFailure::expired()), AgentFailure::auth(AuthFailure::expired()),
       "Session expired \u2014 sign in again"},
      {AgentError::auth(AuthFailure::rejected("m")), AgentFailure::auth(AuthFailure::rejected("m")),
       "Authentication rejected: m"},
      {AgentError::network(NetworkFailure::serverError(503, "body")),
       AgentFailure::network(NetworkFailure::serverError(503, "body")),
       "Server error (HTTP 503): body"},
      {AgentError::network(NetworkFailure::serverError(404, std::nullopt)),
       AgentFailure::network(NetworkFailure::serverError(404, std::nullopt)),
       "Server error (HTTP 404)"},
      {AgentError::network(NetworkFailure::dnsFailure("nx")),
       AgentFailure::network(NetworkFailure::dnsFailure("nx")), "DNS failure: nx"},
      {AgentError::rateLimited(std::nullopt), AgentFailure::rateLimited(std::nullopt),
       "Rate limited"},
      {AgentError::rateLimited(2.5), AgentFailure::rateLimited(2.5),
       "Rate limited \u2014 retry in 2s"},
      {AgentError::providerInvalid("no provider for api x"),
       AgentFailure::provider("no provider for api x", std::nullopt),
       "Provider error: no provider for api x"},
      {AgentError::streamProtocol(""), AgentFailure::provider("", std::nullopt),
       "Provider error: "},
      {AgentError::contextOverflow(std::nullopt, 200000),
       AgentFailure::contextOverflow(std::nullopt, 200000), "Context overflow"},
      {AgentError::contextOverflow(12, 10), AgentFailure::contextOverflow(12, 10),
       "Context overflow (12/10 tokens)"},
      {AgentError::storage(StorageFailure::sessionCorrupt("p", std::nullopt, "r")),
       AgentFailure::storage(StorageFailure::sessionCorrupt("p", std::nullopt, "r")),
       "Session corrupt at p: r"},
      {AgentError::extensionFailure("hook"), AgentFailure::internalError("hook"),
       "Internal error: hook"},
      {AgentError::internalError("hook"), AgentFailure::internalError("hook"),
       "Internal error: hook"},
      {AgentError::cancelled(), AgentFailure::cancelled(), "Cancelled"},
  };
  for (const auto& c : cases) {
    // The trace shows the source error's own wording, which can differ from the expected text of
    // the same row.
    SCOPED_TRACE(c.error.displayMessage());
    const auto failure = publicFailure(c.error);
    EXPECT_EQ(failure, c.failure);
    EXPECT_EQ(failure.displayMessage(), c.text);
    // The client facts survive the mapping.
    EXPECT_EQ(failure.isRetryable(), c.error.isRetryable());
    EXPECT_EQ(failure.requiresReauth(), c.error.requiresReauth());
  }
}

TEST(PublicFailure, SomeDistinctionsEndAtTheBoundary) {
  // A quota problem leaves the auth group and becomes a failure of its own, so code that handles
  // auth failures will not see it there.
  EXPECT_NE(publicFailure(AgentError::auth(AuthFailure::quota("m"))),
            AgentFailure::auth(AuthFailure::quota("m")));
  // Two sources merge into one provider failure, and the next check does the same for internal
  // errors, so the origin cannot be recovered from the result.
  EXPECT_EQ(publicFailure(AgentError::providerInvalid("m")),
            publicFailure(AgentError::streamProtocol("m")));
  EXPECT_EQ(publicFailure(AgentError::extensionFailure("m")),
            publicFailure(AgentError::internalError("m")));
  // Before the mapping the messages still tell the sources apart; "Invalid request: m" becomes
  // "Provider error: m" afterwards.
  EXPECT_EQ(AgentError::providerInvalid("m").displayMessage(), "Invalid request: m");
  EXPECT_EQ(AgentError::extensionFailure("m").displayMessage(), "Extension failure: m");
}

TEST(PublicFailure, ThrownErrorsInOrder) {
  // Wraps a copy of the error in an exception pointer under its own static type, so each call
  // below exercises the handling of that type.
  const auto failureOf = [](auto error) { return publicFailure(std::make_exception_ptr(error)); };
  // A value that is already a public failure passes through unchanged.
  EXPECT_EQ(failureOf(AgentFailure::invalidCommand("r")), AgentFailure::invalidCommand("r"));
  EXPECT_EQ(failureOf(AgentError::auth(AuthFailure::quota("q"))), AgentFailure::quota("q"));
  // For a standard exception the text of what() becomes the internal error's message.
  EXPECT_EQ(failureOf(std::runtime_error("disk on fire")),
            AgentFailure::internalError("disk on fire"));
  // Cancellation keeps its own outcome and must not end up as an internal error.
  EXPECT_EQ(failureOf(platform::CancellationError()), AgentFailure::cancelled());
  // An int is no exception class and has no message to take, so the fixed text is used.
  EXPECT_EQ(failureOf(42), AgentFailure::internalError("unknown error"));
  // A null pointer gets the same fixed text. It has to be caught before any rethrow, because
  // std::rethrow_exception requires a non-null pointer.
  EXPECT_EQ(publicFailure(std::exception_ptr()), AgentFailure::internalError("unknown error"));
}

}  // namespace
}  // namespace brivel::agent
