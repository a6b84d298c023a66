/*
 * Checks how an API key is validated against a vendor's model list, and which endpoints may
 * receive a key at all. A local server plays the vendor: tests set its answer, call `validateKey`
 * through a real curl client, and compare the result or the headers the server recorded. Input
 * that must be refused early is checked by the server's request count staying at zero. The last
 * tests cover URL parsing and the provider names without any network.
 */
#include "app_runtime/accounts/validate_key.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "app_runtime/accounts/endpoint_url.hpp"
#include "platform/cancellation_signal.hpp"
#include "platform/http/curl_http_client.hpp"
#include "platform/http/local_http_server.hpp"

namespace brivel::runtime {
namespace {

using platform::http_test::LocalHttpServer;

// An absent header is recorded as an empty string, which is how tests check that a header was not
// sent.
struct SeenRequest {
  std::string path;
  std::string apiKey;
  std::string version;
  std::string authorization;
};

class ValidateKeyTest : public ::testing::Test {
 protected:
  // Serves `status` and `body` on every path and records what it was sent.
  void serve(int status, std::string body) {
    // `status` and `body` are captured by value because the handler outlives this call.
    server_.server().Get(
        ".*", [this, status, body](const httplib::Request& request, httplib::Response& response) {
          {
            // The handler runs on a server thread, while `seen()` reads from the test's thread.
            std::scoped_lock lock(mutex_);
            seen_.push_back({request.path, request.get_header_value("x-api-key"),
                             request.get_header_value("anthropic-version"),
                             request.get_header_value("Authorization")});
          }
          response.status = status;
          response.set_content(body, "application/json");
        });
  }

  APIKeyValidation validate(APIKeyProvider provider, std::string_view key,
                            std::optional<std::string> baseUrl) {
    platform::CancellationSignal signal;
    return validateKey(provider, key, baseUrl, http_, signal);
  }

  // Returns a copy taken under the lock, so the caller can inspect it without holding the mutex.
  std::vector<SeenRequest> seen() {
    std::scoped_lock lock(mutex_);
    return seen_;
  }

  LocalHttpServer server_;
  platform::CurlHttpClient http_;
  std::mutex mutex_;
  std::vector<SeenRequest> seen_;
};

TEST_F(ValidateKeyTest, MapsEveryAnswerToItsResult) {
  // A 2xx answer makes the key valid whatever the body holds; the body just supplies model names.
  // An entry gives its `id`, or else its `name`, and `{}` gives nothing. `models` is used when
  // `data` is null but not when `data` is an empty array. A member of the wrong type empties the
  // whole list: `"models":"x"` loses even the `a` in `data`. 401 and 403 reject the key, while
  // 404, 429 and 500 leave it undecided.
  const struct {
    int status;
    std::string body;
    APIKeyValidation expected;
  } cases[] = {
      {200, R"({"data":[{"id":"m1"},{"name":"m2"},{}]})", APIKeyValidation::valid({"m1", "m2"})},
      {200, R"({"data":[],"models":[{"id":"z"}]})", APIKeyValidation::valid({})},
      {200, R"({"data":null,"models":[{"id":"models/z"}]})", APIKeyValidation::valid({"models/z"})},
      {200, R"({"data":[{"id":3}]})", APIKeyValidation::valid({})},
      {200, R"({"data":[{"id":"a"}],"models":"x"})", APIKeyValidation::valid({})},
      {200, "not json", APIKeyValidation::valid({})},
      {204, "", APIKeyValidation::valid({})},
      {401, "", APIKeyValidation::invalid("Vendor rejected the key (401).")},
      {403, "", APIKeyValidation::invalid("Vendor rejected the key (403).")},
      {404, "", APIKeyValidation::unverified("Vendor returned 404; couldn't confirm.")},
      {429, "", APIKeyValidation::unverified("Vendor returned 429; couldn't confirm.")},
      {500, "", APIKeyValidation::unverified("Vendor returned 500; couldn't confirm.")},
  };
  int status = 0;
  std::string body;
  // Registered once and captured by reference, so each round changes the answer by assigning the
  // two variables. Each `validate` call returns before the next assignment.
  server_.server().Get(".*", [&](const httplib::Request&, httplib::Response& response) {
    response.status = status;
    response.set_content(body, "application/json");
  });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body + " " + std::to_string(c.status));
    status = c.status;
    body = c.body;
    EXPECT_EQ(validate(APIKeyProvider::openai, "k", server_.url("/v1")), c.expected);
  }
}

TEST_F(ValidateKeyTest, SendsTheTrimmedKeyInTheVendorsHeadersToTheBaseWithoutSlashes) {
  serve(200, "{}");
  // Whitespace around the key and the slashes ending the base are both stripped: `/v1///` leads to
  // `/v1/models`.
  EXPECT_EQ(validate(APIKeyProvider::anthropic, " \n a-key\t", server_.url("/v1///")),
            APIKeyValidation::valid({}));
  EXPECT_EQ(validate(APIKeyProvider::google, "g-key", server_.url("/v1beta/openai")),
            APIKeyValidation::valid({}));
  const auto requests = seen();
  ASSERT_EQ(requests.size(), 2U);
  EXPECT_EQ(requests[0].path, "/v1/models");
  EXPECT_EQ(requests[0].apiKey, "a-key");
  EXPECT_EQ(requests[0].version, "2023-06-01");
  // The two header styles exclude each other: Anthropic gets `x-api-key` plus a version, Google
  // gets a bearer token.
  EXPECT_EQ(requests[0].authorization, "");
  EXPECT_EQ(requests[1].path, "/v1beta/openai/models");
  EXPECT_EQ(requests[1].authorization, "Bearer g-key");
  EXPECT_EQ(requests[1].apiKey, "");
}

TEST_F(ValidateKeyTest, RefusesWithoutSendingWhatCannotBeChecked) {
  // The server would accept any key, so a request that slipped through would show up as a valid
  // result as well as in the count.
  serve(200, "{}");
  // Whitespace at the ends is trimmed, so `"  \n"` counts as empty, but a control character inside
  // the key is refused, since it could break up the header line. The key with a NUL needs its
  // explicit length of 5; as a plain C string it would end after `sk-`.
  const struct {
    std::string_view key;
    std::optional<std::string> baseUrl;
    APIKeyValidation expected;
  } cases[] = {
      {"  \n", server_.url("/v1"), APIKeyValidation::invalid("Key is empty.")},
      {"sk-one\nsk-two", server_.url("/v1"),
       APIKeyValidation::invalid("Key contains a line break or another control character.")},
      {"sk-\r\nx", server_.url("/v1"),
       APIKeyValidation::invalid("Key contains a line break or another control character.")},
      {std::string_view("sk-\0x", 5), server_.url("/v1"),
       APIKeyValidation::invalid("Key contains a line break or another control character.")},
      {"sk-\x1bx", server_.url("/v1"),
       APIKeyValidation::invalid("Key contains a line break or another control character.")},
      {"k", "not a url", APIKeyValidation::unverified("Invalid endpoint URL.")},
      {"k", "ftp://host/v1", APIKeyValidation::unverified("Invalid endpoint URL.")},
      {"k", "https://exa mple.com/v1", APIKeyValidation::unverified("Invalid endpoint URL.")},
      {"k", "http://example.com/v1",
       APIKeyValidation::unverified("Endpoint must use https (plain http only to this computer).")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " at " + c.baseUrl.value_or("none"));
    EXPECT_EQ(validate(APIKeyProvider::openrouter, c.key, c.baseUrl), c.expected);
  }
  EXPECT_EQ(server_.requestCount(), 0);
}

TEST_F(ValidateKeyTest, EmptyBaseUsesTheVendorDefault) {
  // The default base is the vendor's https host; with a bogus key and no network the check
  // cannot succeed, but it must not be refused as an invalid endpoint.
  platform::CancellationSignal signal;
  // Cancelled before the call, so the outcome doesn't depend on whether the machine has a network.
  signal.cancel();
  const auto result = validateKey(APIKeyProvider::google, "k", std::string(), http_, signal);
  ASSERT_NE(result.getIf<APIKeyValidation::Unverified>(), nullptr);
  EXPECT_NE(result.getIf<APIKeyValidation::Unverified>()->reason, "Invalid endpoint URL.");
}

TEST_F(ValidateKeyTest, StalledServerEndsUnverifiedAtTheTimeLimit) {
  server_.server().Get(".*", [this](const httplib::Request&, httplib::Response& response) {
    server_.stall();
    response.set_content("{}", "application/json");
  });
  platform::CancellationSignal signal;
  // The 200 ms limit is what ends this call, because the handler stays blocked until
  // `releaseStalls`.
  const auto result = validateKey(APIKeyProvider::openai, "k", server_.url("/v1"), http_, signal,
                                  std::chrono::milliseconds(200));
  // Comes before the assertions: a failing `ASSERT` leaves the test at once, and the server would
  // then be torn down with its handler still blocked.
  server_.releaseStalls();
  ASSERT_NE(result.getIf<APIKeyValidation::Unverified>(), nullptr);
  EXPECT_FALSE(result.getIf<APIKeyValidation::Unverified>()->reason.empty());
}

TEST(EndpointURL, SendsKeysOnlyOverHttpsOrToThisComputer) {
  const struct {
    std::string_view text;
    bool isSafe;
  } cases[] = {
      {"https://api.example.com/v1", true},
      {"HTTPS://API.example.com", true},
      {"http://localhost:8080/v1", true},
      {"http://127.0.0.1:9/v1", true},
      {"http://127.1.2.3/v1", true},
      {"http://[::1]:80/v1", true},
      {"http://example.com/v1", false},
      {"http://127.0.0.1.evil.com/", false},
      {"http://localhost.evil.com/", false},
      {"http://user@example.com/", false},
      {"http://localhost@example.com/", false},
      // Spellings the resolver under libcurl reads otherwise: "08" is no octal number, so the
      // whole host goes to DNS (or a proxy); "0127" is 87.
      {"http://127.0.0.08/v1", false},
      {"http://0127.0.0.1/v1", false},
      {"http://127.1/v1", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto endpoint = parseEndpointURL(c.text);
    // Unsafe endpoints still parse; being a URL and being fit for credentials are separate
    // answers.
    ASSERT_TRUE(endpoint);
    EXPECT_EQ(endpoint->isSafeForCredentials(), c.isSafe);
  }
  // None of these yields a host: it is empty, the scheme has no `//` part, or the IPv6 bracket
  // isn't closed.
  for (const std::string_view text : {"", "https://", "https:///v1", "mailto:x", "http://[::1"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(parseEndpointURL(text), std::nullopt);
  }
}

TEST(APIKeyProvider, RawValuesAreExactAndOrdered) {
  std::vector<std::string_view> raw;
  // Collects the names in the array's own order, so the comparison after the loop fixes both
  // spelling and order.
  for (const auto provider : allAPIKeyProviders) {
    raw.push_back(toString(provider));
    EXPECT_EQ(apiKeyProviderFromString(toString(provider)), provider);
    EXPECT_EQ(daemonProviderId(provider), toString(provider));
    EXPECT_FALSE(defaultBaseURL(provider).ends_with('/'));
  }
  EXPECT_EQ(raw, (std::vector<std::string_view>{"anthropic", "openai", "google", "openrouter"}));
  // Matching is case-sensitive.
  EXPECT_EQ(apiKeyProviderFromString("OpenAI"), std::nullopt);
  EXPECT_EQ(displayName(APIKeyProvider::openrouter), "OpenRouter");
  EXPECT_EQ(defaultBaseURL(APIKeyProvider::google),
            "https://generativelanguage.googleapis.com/v1beta/openai");
}

}  // namespace
}  // namespace brivel::runtime
