/*
 * Checks how the three failure types are stored as JSON and compared, and which network failures
 * are worth a retry. A stored failure is an object in which one key names the case and that key's
 * value holds the payload. Inputs go through parseJson and decode, and the result is compared with
 * a value from the factories; for bad input, test::decodingError hands back the error so that its
 * kind and coding path can be checked. Each test builds its own inputs, so their order does not
 * matter.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "agent/errors/auth_failure.hpp"
#include "agent/errors/failure_test_support.hpp"
#include "agent/errors/network_failure.hpp"
#include "agent/errors/storage_failure.hpp"
#include "platform/json_coding.hpp"

namespace brivel::agent {
namespace {

using Kind = platform::JsonDecodingError::Kind;

TEST(FailureDetails, FixturesHoldTheStoredFormOfEveryCase) {
  test::expectFixtureRoundTrip<AuthFailure>(
      "auth_failure.json",
      {AuthFailure::missing(), AuthFailure::expired(), AuthFailure::rejected("invalid x-api-key"),
       AuthFailure::rejected(""), AuthFailure::quota("Your credit balance is too low")});
  // The server errors cover an absent body, a filled one and an empty one, which must stay three
  // different values through the round trip.
  test::expectFixtureRoundTrip<NetworkFailure>(
      "network_failure.json",
      {NetworkFailure::timeout(), NetworkFailure::connectionLost(),
       NetworkFailure::dnsFailure("A server with the specified hostname could not be found."),
       NetworkFailure::serverError(503, std::nullopt),
       NetworkFailure::serverError(500, "{\"error\":\"overloaded\"}"),
       NetworkFailure::serverError(502, ""), NetworkFailure::unknown("TLS handshake failed")});
  test::expectFixtureRoundTrip<StorageFailure>(
      "storage_failure.json",
      {StorageFailure::sessionNotFound("/home/u/.brivel/sessions/a.jsonl"),
       StorageFailure::sessionCorrupt("segment-0001.jsonl", 7, "unexpected end of line"),
       StorageFailure::sessionCorrupt("segment-0001.jsonl", 0, "empty"),
       StorageFailure::sessionCorrupt("manifest.json", std::nullopt, "not an object"),
       StorageFailure::readFailed("index.json", "permission denied"),
       StorageFailure::writeFailed("AgentEventLog", "append failed: disk full"),
       StorageFailure::migrationFailed(1, "unknown entry kind")});
}

// Unknown keys are skipped both inside the payload and beside the case key, and null in an
// optional field reads as absent. Skipping has a limit: a second key that names a case of the same
// type is refused, as the next test shows.
TEST(FailureDetails, ReadingIgnoresWhatTheCaseDoesNotName) {
  EXPECT_EQ(platform::decode<AuthFailure>(platform::parseJson(R"({"expired":{"x":1}})")),
            AuthFailure::expired());
  EXPECT_EQ(platform::decode<NetworkFailure>(platform::parseJson(R"({"timeout":{},"x":1})")),
            NetworkFailure::timeout());
  EXPECT_EQ(platform::decode<NetworkFailure>(
                platform::parseJson(R"({"serverError":{"status":503,"body":null}})")),
            NetworkFailure::serverError(503, std::nullopt));
  EXPECT_EQ(platform::decode<StorageFailure>(platform::parseJson(
                R"({"sessionCorrupt":{"path":"p","line":null,"reason":"r","extra":[]}})")),
            StorageFailure::sessionCorrupt("p", std::nullopt, "r"));
  // A whole number written with a fraction is still that integer.
  EXPECT_EQ(platform::decode<StorageFailure>(
                platform::parseJson(R"({"migrationFailed":{"fromVersion":2.0,"reason":"x"}})")),
            StorageFailure::migrationFailed(2, "x"));

  // An absent body is written back without the key, never as null.
  const auto reread = platform::decode<NetworkFailure>(
      platform::parseJson(R"({"serverError":{"status":503,"body":null}})"));
  EXPECT_EQ(platform::dumpJson(platform::encode(reread)), R"({"serverError":{"status":503}})");
}

// Only keys that name a case of the type being read are counted, and letter case matters, so
// "Timeout" counts as none. Every input goes through all three types: for timeout with
// connectionLost, NetworkFailure finds two keys and the others find none, yet all report the same
// error. The count comes before the payload: the empty readFailed object is not reported for its
// lacking fields.
TEST(FailureDetails, NotExactlyOneCaseKeyIsRefused) {
  const std::vector<std::string> inputs = {R"({})",
                                           R"({"timeout":{},"connectionLost":{}})",
                                           R"({"Timeout":{}})",
                                           R"({"missing":{},"expired":{}})",
                                           R"({"sessionNotFound":{"path":"a"},"readFailed":{}})",
                                           R"({"other":{}})"};
  for (const auto& input : inputs) {
    SCOPED_TRACE(input);
    const auto json = platform::parseJson(input);
    for (const auto& error :
         {test::decodingError<AuthFailure>(json), test::decodingError<NetworkFailure>(json),
          test::decodingError<StorageFailure>(json)}) {
      // Guards the dereferences below. A failed ASSERT returns from the whole test, so later
      // inputs are then not tried.
      ASSERT_TRUE(error);
      EXPECT_EQ(error->kind(), Kind::typeMismatch);
      EXPECT_EQ(error->description(), test::kKeyCountDescription);
    }
  }
}

TEST(FailureDetails, MalformedPayloadsFailAtTheOffendingValue) {
  // One row shape for all three tables. Each type still needs its own loop, since the type to
  // decode is a template argument fixed at compile time.
  struct Case {
    std::string input;
    Kind kind;
    // Keys from the root down, joined by dots; empty when the root value itself is wrong. A
    // missing key is reported at the path it would have had.
    std::string codingPath;
  };
  // A null payload counts as a value not found, while an array is a value of the wrong type.
  const std::vector<Case> authCases = {
      {R"({"missing":null})", Kind::valueNotFound, "missing"},
      {R"({"expired":[]})", Kind::typeMismatch, "expired"},
      {R"({"rejected":{}})", Kind::keyNotFound, "rejected.message"},
      {R"({"quota":{"message":7}})", Kind::typeMismatch, "quota.message"},
      {R"("missing")", Kind::typeMismatch, ""},
  };
  for (const auto& c : authCases) {
    SCOPED_TRACE(c.input);
    const auto error = test::decodingError<AuthFailure>(platform::parseJson(c.input));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), c.kind) << error->what();
    EXPECT_EQ(error->codingPath(), c.codingPath);
  }
  // 1e19 is a whole number but exceeds the int64_t maximum of about 9.22e18, hence corrupted data
  // rather than a type mismatch. A null message fails where a null body is accepted, because the
  // message is required.
  const std::vector<Case> networkCases = {
      {R"({"serverError":{"status":"503"}})", Kind::typeMismatch, "serverError.status"},
      {R"({"serverError":{"body":"x"}})", Kind::keyNotFound, "serverError.status"},
      {R"({"serverError":{"status":1e19}})", Kind::dataCorrupted, "serverError.status"},
      {R"({"serverError":{"status":503,"body":5}})", Kind::typeMismatch, "serverError.body"},
      {R"({"dnsFailure":{"message":null}})", Kind::valueNotFound, "dnsFailure.message"},
  };
  for (const auto& c : networkCases) {
    SCOPED_TRACE(c.input);
    const auto error = test::decodingError<NetworkFailure>(platform::parseJson(c.input));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), c.kind) << error->what();
    EXPECT_EQ(error->codingPath(), c.codingPath);
  }
  // 1.5 is refused where 2.0 was read as 2: only a zero fraction makes an integer. Digits in a
  // string are not converted either.
  const std::vector<Case> storageCases = {
      {R"({"migrationFailed":{"fromVersion":1.5,"reason":"x"}})", Kind::typeMismatch,
       "migrationFailed.fromVersion"},
      {R"({"sessionCorrupt":{"path":"p","line":"7","reason":"r"}})", Kind::typeMismatch,
       "sessionCorrupt.line"},
      {R"({"readFailed":{"path":"p"}})", Kind::keyNotFound, "readFailed.reason"},
      {R"({"writeFailed":{"reason":"r"}})", Kind::keyNotFound, "writeFailed.path"},
  };
  for (const auto& c : storageCases) {
    SCOPED_TRACE(c.input);
    const auto error = test::decodingError<StorageFailure>(platform::parseJson(c.input));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), c.kind) << error->what();
    EXPECT_EQ(error->codingPath(), c.codingPath);
  }
}

TEST(FailureDetails, EqualityKeepsCasesAndPresenceApart) {
  EXPECT_NE(AuthFailure::rejected("m"), AuthFailure::quota("m"));
  // An absent body and an empty one differ, matching the stored form, which leaves out the key
  // only for the absent body.
  EXPECT_NE(NetworkFailure::serverError(503, std::nullopt), NetworkFailure::serverError(503, ""));
  EXPECT_NE(NetworkFailure::serverError(503, "a"), NetworkFailure::serverError(502, "a"));
  EXPECT_NE(StorageFailure::sessionCorrupt("p", std::nullopt, "r"),
            StorageFailure::sessionCorrupt("p", 0, "r"));
  EXPECT_NE(StorageFailure::readFailed("p", "r"), StorageFailure::writeFailed("p", "r"));
  // Texts compare by canonical equivalence: a composed and a decomposed "é".
  EXPECT_EQ(AuthFailure::rejected("caf\u00e9"), AuthFailure::rejected("cafe\u0301"));
  EXPECT_EQ(StorageFailure::sessionNotFound("caf\u00e9"),
            StorageFailure::sessionNotFound("cafe\u0301"));
}

// Retryable statuses are 408, 429 and the 5xx range. The rows 499, 500, 599 and 600 pin both edges
// of that range, and 0 and -1 show that numbers outside HTTP's statuses are accepted but not
// retried.
TEST(NetworkFailure, OnlyFailuresThatMayPassAreRetryable) {
  const struct {
    int64_t status;
    bool isRetryable;
  } replies[] = {{400, false}, {401, false}, {403, false}, {404, false}, {408, true},
                 {413, false}, {429, true},  {499, false}, {500, true},  {503, true},
                 {599, true},  {600, false}, {0, false},   {-1, false}};
  for (const auto& reply : replies) {
    SCOPED_TRACE(reply.status);
    EXPECT_EQ(NetworkFailure::serverError(reply.status, "body").isRetryable(), reply.isRetryable);
  }
  // These cases carry no status to judge by and count as passing troubles, whatever their message.
  EXPECT_TRUE(NetworkFailure::timeout().isRetryable());
  EXPECT_TRUE(NetworkFailure::connectionLost().isRetryable());
  EXPECT_TRUE(NetworkFailure::dnsFailure("x").isRetryable());
  EXPECT_TRUE(NetworkFailure::unknown("x").isRetryable());
}

}  // namespace
}  // namespace brivel::agent
