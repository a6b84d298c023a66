/*
 * Pins what callers can learn from an agent failure: its text, whether it can be retried or needs
 * a new sign-in, its JSON form and its equality. The larger tests are tables of failures made by
 * the factory functions, some of them wrapping an auth, network or storage failure whose own JSON
 * is nested in the result. Optional values run through several tests: an unset one must stay
 * distinct from zero in text, JSON and comparison. The failure is also an exception, so its text
 * must be the same through what().
 */
#include "agent/io/agent_failure.hpp"

#include <gtest/gtest.h>

#include <exception>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "agent/errors/failure_test_support.hpp"
#include "platform/json_coding.hpp"

namespace brivel::agent {
namespace {

using Kind = platform::JsonDecodingError::Kind;

// What is absent shapes the text. Context overflow shows its counts only if both are known, a
// provider's code appears whenever it is set, 0 and -1 included, and a corrupt session without a
// line number gets a colon in place of the dash.
TEST(AgentFailure, DisplayMessageOfEveryCase) {
  const struct {
    AgentFailure failure;
    // A wait is cut to whole seconds, not rounded: 2.9 gives "2s" and 0.4 gives "0s", which still
    // differs from the text without a wait.
    std::string text;
  } cases[] = {
      {AgentFailure::cancelled(), "Cancelled"},
      {AgentFailure::auth(AuthFailure::missing()), "Authentication required"},
      {AgentFailure::auth(AuthFailure::expired()), "Session expired \u2014 sign in again"},
      {AgentFailure::auth(AuthFailure::rejected("bad key")), "Authentication rejected: bad key"},
      {AgentFailure::auth(AuthFailure::quota("q")), "Quota exceeded: q"},
      {AgentFailure::network(NetworkFailure::timeout()), "Request timed out"},
      {AgentFailure::network(NetworkFailure::connectionLost()), "Connection lost"},
      {AgentFailure::network(NetworkFailure::dnsFailure("nx")), "DNS failure: nx"},
      {AgentFailure::network(NetworkFailure::serverError(503, "body")),
       "Server error (HTTP 503): body"},
      {AgentFailure::network(NetworkFailure::unknown("x")), "Network error: x"},
      {AgentFailure::rateLimited(std::nullopt), "Rate limited"},
      {AgentFailure::rateLimited(30), "Rate limited \u2014 retry in 30s"},
      {AgentFailure::rateLimited(2.9), "Rate limited \u2014 retry in 2s"},
      {AgentFailure::rateLimited(0.4), "Rate limited \u2014 retry in 0s"},
      {AgentFailure::quota("q"), "Quota exceeded: q"},
      {AgentFailure::contextOverflow(210000, 200000), "Context overflow (210000/200000 tokens)"},
      {AgentFailure::contextOverflow(210000, std::nullopt), "Context overflow"},
      {AgentFailure::contextOverflow(std::nullopt, 200000), "Context overflow"},
      {AgentFailure::provider("m", std::nullopt), "Provider error: m"},
      {AgentFailure::provider("m", 0), "Provider error (0): m"},
      {AgentFailure::provider("m", 503), "Provider error (503): m"},
      {AgentFailure::provider("m", -1), "Provider error (-1): m"},
      {AgentFailure::tool("bash", "exit 1"), "Tool bash failed: exit 1"},
      {AgentFailure::tool("", "x"), "Tool  failed: x"},
      {AgentFailure::invalidCommand("r"), "Invalid command: r"},
      {AgentFailure::invalidCommand(""), "Invalid command: "},
      {AgentFailure::storage(StorageFailure::sessionNotFound("p")), "Session not found: p"},
      {AgentFailure::storage(StorageFailure::sessionCorrupt("p", 3, "r")),
       "Session corrupt at p:3 \u2014 r"},
      {AgentFailure::storage(StorageFailure::sessionCorrupt("p", std::nullopt, "r")),
       "Session corrupt at p: r"},
      {AgentFailure::storage(StorageFailure::readFailed("p", "r")), "Read failed at p: r"},
      {AgentFailure::storage(StorageFailure::writeFailed("p", "r")), "Write failed at p: r"},
      {AgentFailure::storage(StorageFailure::migrationFailed(1, "x")),
       "Session migration from v1 failed: x"},
      {AgentFailure::internalError("boom"), "Internal error: boom"},
      {AgentFailure::internalError(""), "Internal error: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.failure.displayMessage(), c.text);
    // The inherited text must be the display message itself, since code that catches a
    // std::exception sees nothing else.
    EXPECT_EQ(std::string(c.failure.what()), c.text);
  }
}

// The two facts are separate. Auth failures need a new sign-in except for quota, and no row has
// both set.
TEST(AgentFailure, FactsOfEveryCase) {
  const struct {
    AgentFailure failure;
    // A server error is judged by its status: 503 and 408 may be retried, 403 may not. A provider
    // failure is not retryable even with 503, so the case counts and not the number alone. Context
    // overflow is retryable, with or without a new sign-in playing any part.
    bool isRetryable;
    bool requiresReauth;
  } cases[] = {
      {AgentFailure::cancelled(), false, false},
      {AgentFailure::auth(AuthFailure::missing()), false, true},
      {AgentFailure::auth(AuthFailure::expired()), false, true},
      {AgentFailure::auth(AuthFailure::rejected("m")), false, true},
      {AgentFailure::auth(AuthFailure::quota("m")), false, false},
      {AgentFailure::network(NetworkFailure::timeout()), true, false},
      {AgentFailure::network(NetworkFailure::serverError(503, "b")), true, false},
      {AgentFailure::network(NetworkFailure::serverError(408, std::nullopt)), true, false},
      {AgentFailure::network(NetworkFailure::serverError(403, "b")), false, false},
      {AgentFailure::rateLimited(std::nullopt), true, false},
      {AgentFailure::rateLimited(5), true, false},
      {AgentFailure::quota("m"), false, false},
      {AgentFailure::contextOverflow(std::nullopt, std::nullopt), true, false},
      {AgentFailure::provider("m", 503), false, false},
      {AgentFailure::provider("m", std::nullopt), false, false},
      {AgentFailure::tool("t", "m"), false, false},
      {AgentFailure::invalidCommand("r"), false, false},
      {AgentFailure::storage(StorageFailure::sessionNotFound("p")), false, false},
      {AgentFailure::internalError("m"), false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failure.displayMessage());
    EXPECT_EQ(c.failure.isRetryable(), c.isRetryable);
    EXPECT_EQ(c.failure.requiresReauth(), c.requiresReauth);
  }
}

// Rows that differ only in an optional value keep the unset form apart from zero: context overflow
// has all four combinations of its two counts, a rate limit has no wait, 2.5 and 0.0, and a
// provider failure has no code and 0.
TEST(AgentFailure, FixtureHoldsTheStoredFormOfEveryCase) {
  test::expectFixtureRoundTrip<AgentFailure>(
      "agent_failure.json",
      {
          AgentFailure::cancelled(),
          AgentFailure::auth(AuthFailure::missing()),
          AgentFailure::auth(AuthFailure::expired()),
          AgentFailure::auth(AuthFailure::rejected("invalid x-api-key")),
          AgentFailure::auth(AuthFailure::quota("q")),
          AgentFailure::network(NetworkFailure::timeout()),
          AgentFailure::network(NetworkFailure::serverError(503, std::nullopt)),
          AgentFailure::network(NetworkFailure::serverError(503, "overloaded")),
          AgentFailure::rateLimited(std::nullopt),
          AgentFailure::rateLimited(2.5),
          AgentFailure::rateLimited(0.0),
          AgentFailure::quota("q"),
          AgentFailure::contextOverflow(std::nullopt, std::nullopt),
          AgentFailure::contextOverflow(210000, std::nullopt),
          AgentFailure::contextOverflow(std::nullopt, 200000),
          AgentFailure::contextOverflow(210000, 200000),
          AgentFailure::provider("Invalid request: model not found", std::nullopt),
          AgentFailure::provider("m", 0),
          AgentFailure::tool("bash", "exit status 1"),
          AgentFailure::invalidCommand("no user turn available to retry"),
          AgentFailure::storage(StorageFailure::sessionNotFound("p")),
          AgentFailure::storage(StorageFailure::sessionCorrupt("p", 3, "r")),
          AgentFailure::internalError("no provider configured"),
      });
}

TEST(AgentFailure, ReadingIgnoresWhatTheCaseDoesNotName) {
  // `rewritten` shows what is left after reading: null and an absent optional are the same, and
  // neither is written back. The wait is held as a floating-point number, so 30 comes back as
  // 30.0.
  const struct {
    std::string input;
    AgentFailure expected;
    std::string rewritten;
  } cases[] = {
      {R"({"cancelled":{"x":1}})", AgentFailure::cancelled(), R"({"cancelled":{}})"},
      {R"({"rateLimited":{"retryAfter":null}})", AgentFailure::rateLimited(std::nullopt),
       R"({"rateLimited":{}})"},
      {R"({"rateLimited":{"retryAfter":30}})", AgentFailure::rateLimited(30),
       R"({"rateLimited":{"retryAfter":30.0}})"},
      {R"({"auth":{"_0":{"missing":{}},"note":1},"other":2})",
       AgentFailure::auth(AuthFailure::missing()), R"({"auth":{"_0":{"missing":{}}}})"},
      {R"({"provider":{"message":"m","statusCode":null}})",
       AgentFailure::provider("m", std::nullopt), R"({"provider":{"message":"m"}})"},
      {R"({"contextOverflow":{"used":null,"limit":5}})",
       AgentFailure::contextOverflow(std::nullopt, 5), R"({"contextOverflow":{"limit":5}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    const auto failure = platform::decode<AgentFailure>(platform::parseJson(c.input));
    EXPECT_EQ(failure, c.expected);
    EXPECT_EQ(platform::dumpJson(platform::encode(failure)), c.rewritten);
  }
}

// The path of a nested failure starts with the keys around it, as in
// "network._0.serverError.status". An integer member refuses a fraction: 503.5 is a wrong type and
// is not cut to 503. Case names are matched exactly, so "Quota" counts as no known key.
TEST(AgentFailure, BadJsonGivesTypedDecodingErrors) {
  const struct {
    std::string input;
    Kind kind;
    std::string codingPath;
    // Left unset where only the kind and the path are checked.
    std::optional<std::string> description;
  } cases[] = {
      {R"({})", Kind::typeMismatch, "", test::kKeyCountDescription},
      {R"({"quota":{"message":"a"},"tool":{"name":"n","message":"m"}})", Kind::typeMismatch, "",
       test::kKeyCountDescription},
      {R"({"Quota":{"message":"a"}})", Kind::typeMismatch, "", test::kKeyCountDescription},
      {R"({"auth":{"_0":{}}})", Kind::typeMismatch, "auth._0", test::kKeyCountDescription},
      {R"({"auth":{}})", Kind::keyNotFound, "auth._0", std::nullopt},
      {R"({"cancelled":null})", Kind::valueNotFound, "cancelled", std::nullopt},
      {R"({"invalidCommand":"x"})", Kind::typeMismatch, "invalidCommand", std::nullopt},
      {R"({"invalidCommand":{"_0":5}})", Kind::typeMismatch, "invalidCommand._0", std::nullopt},
      {R"({"internalError":{"_0":null}})", Kind::valueNotFound, "internalError._0", std::nullopt},
      {R"({"tool":{"name":"n"}})", Kind::keyNotFound, "tool.message", std::nullopt},
      {R"({"quota":{}})", Kind::keyNotFound, "quota.message", std::nullopt},
      {R"({"provider":{"message":"m","statusCode":"503"}})", Kind::typeMismatch,
       "provider.statusCode", std::nullopt},
      {R"({"provider":{"message":"m","statusCode":503.5}})", Kind::typeMismatch,
       "provider.statusCode", std::nullopt},
      {R"({"rateLimited":{"retryAfter":"30"}})", Kind::typeMismatch, "rateLimited.retryAfter",
       std::nullopt},
      {R"({"contextOverflow":{"used":1.5}})", Kind::typeMismatch, "contextOverflow.used",
       std::nullopt},
      {R"({"network":{"_0":{"serverError":{}}}})", Kind::keyNotFound,
       "network._0.serverError.status", std::nullopt},
      {R"({"storage":{"_0":{"readFailed":{"path":"p"}}}})", Kind::keyNotFound,
       "storage._0.readFailed.reason", std::nullopt},
      {R"(["cancelled"])", Kind::typeMismatch, "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    const auto error = test::decodingError<AgentFailure>(platform::parseJson(c.input));
    // Ends the test if decoding succeeded, since the lines below use the error.
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), c.kind) << error->what();
    EXPECT_EQ(error->codingPath(), c.codingPath);
    if (c.description) {
      EXPECT_EQ(error->description(), *c.description);
    }
  }
}

// The wait of a stored or freshly made failure comes from a server; one that has no whole
// number of seconds, or is negative, is dropped so that neither the text nor the stored JSON
// (which has no form for infinities) can fail.
TEST(AgentFailure, UnusableRetryAfterCountsAsNoWait) {
  // The values are unusable in different ways: one is negative, two are not finite, and 1e300 is
  // finite but far beyond any built-in integer type.
  for (const double wait : {-1.5, std::numeric_limits<double>::quiet_NaN(),
                            std::numeric_limits<double>::infinity(), 1e300}) {
    SCOPED_TRACE(wait);
    const auto failure = AgentFailure::rateLimited(wait);
    // Equality with a failure that never had a wait shows that the value is dropped when the
    // failure is made, not merely left out of the text.
    EXPECT_EQ(failure, AgentFailure::rateLimited(std::nullopt));
    EXPECT_EQ(failure.displayMessage(), "Rate limited");
    // The key is left out, not written as null.
    EXPECT_EQ(platform::dumpJson(platform::encode(failure)), R"({"rateLimited":{}})");
  }
  // A stored wait too long for whole seconds is dropped on reading as well.
  for (const auto* input :
       {R"({"rateLimited":{"retryAfter":-5}})", R"({"rateLimited":{"retryAfter":1e300}})"}) {
    SCOPED_TRACE(input);
    // Reading does not throw here: a number is accepted and then dropped, unlike a wait given as a
    // string, which is a type error.
    const auto failure = platform::decode<AgentFailure>(platform::parseJson(input));
    EXPECT_EQ(failure.displayMessage(), "Rate limited");
  }
}

TEST(AgentFailure, EqualityComparesCaseAndPayload) {
  // The same message can belong to two cases. A quota failure and an auth failure for quota read
  // alike yet are unequal, and they are also stored differently.
  EXPECT_NE(AgentFailure::quota("m"), AgentFailure::auth(AuthFailure::quota("m")));
  EXPECT_EQ(AgentFailure::quota("m").displayMessage(),
            AgentFailure::auth(AuthFailure::quota("m")).displayMessage());
  // Unset is not zero, for a wait as for a code.
  EXPECT_NE(AgentFailure::rateLimited(std::nullopt), AgentFailure::rateLimited(0));
  EXPECT_NE(AgentFailure::provider("m", std::nullopt), AgentFailure::provider("m", 0));
  EXPECT_NE(AgentFailure::invalidCommand("m"), AgentFailure::internalError("m"));
  // The two names are the same word in precomposed and decomposed form, U+00E9 against "e" with
  // U+0301, so text is compared by canonical equivalence and not byte by byte.
  EXPECT_EQ(AgentFailure::tool("caf\u00e9", "x"), AgentFailure::tool("cafe\u0301", "x"));
  // A default-made failure is a cancelled one, not an empty state.
  EXPECT_EQ(AgentFailure(), AgentFailure::cancelled());
}

TEST(AgentFailure, CanBeThrownAndCaughtAsAnError) {
  try {
    throw AgentFailure::invalidCommand("no user turn available to retry");
  } catch (const std::exception& error) {
    // Caught by reference to the base class, so the object is not sliced: what() still gives the
    // failure's own text and the cast can get the whole failure back.
    EXPECT_STREQ(error.what(), "Invalid command: no user turn available to retry");
    const auto* failure = dynamic_cast<const AgentFailure*>(&error);
    ASSERT_NE(failure, nullptr);
    EXPECT_EQ(failure->kind(), AgentFailure::Kind::invalidCommand);
  }
}

}  // namespace
}  // namespace brivel::agent
