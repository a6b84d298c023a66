/*
 * Checks which requests checkHttpRequest accepts or refuses, and pins the exact wording of the
 * refusals. Accept-or-refuse cases go through refusal(), which turns a thrown HttpRequestError
 * into an optional kind, so both outcomes compare in a single EXPECT_EQ. The wording is read from
 * what(), on a caught error or on one built by a factory function.
 */
#include "platform/http/http_request.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/http/http_request_error.hpp"

namespace brivel::platform {
namespace {

// Gives nullopt for an accepted request. Another exception type is not caught here and fails the
// calling test.
std::optional<HttpRequestError::Kind> refusal(const HttpRequest& request) {
  try {
    checkHttpRequest(request);
    return std::nullopt;
  } catch (const HttpRequestError& error) {
    return error.kind();
  }
}

TEST(HttpRequest, AcceptsOnlyWebAddresses) {
  using Kind = HttpRequestError::Kind;
  const struct {
    std::string url;
    std::optional<Kind> refusal;
  } cases[] = {
      {"https://api.example.com/v1/messages", std::nullopt},
      {"http://127.0.0.1:8080/", std::nullopt},
      {"HTTPS://API.EXAMPLE.COM/", std::nullopt},
      {"file:///etc/passwd", Kind::invalidUrl},
      {"ftp://example.com/", Kind::invalidUrl},
      {"", Kind::invalidUrl},
      {"example.com", Kind::invalidUrl},
      {"https://example.com/\r\nX-Injected: 1", Kind::invalidUrl},
  };
  for (const auto& c : cases) {
    // The rows share one assertion, so the trace tells which URL failed.
    SCOPED_TRACE(c.url);
    EXPECT_EQ(refusal(HttpRequest{.url = c.url}), c.refusal);
  }
}

TEST(HttpRequest, RefusalTextsNameTheHeaderButNotTheValue) {
  HttpRequest request{.url = "https://example.com/"};
  request.headers = {{"x-api-key", "sk-secret\n"}};
  try {
    checkHttpRequest(request);
    // Without this, a request that was wrongly accepted would skip the catch block and the test
    // would pass.
    FAIL() << "a line break in a value must be refused";
  } catch (const HttpRequestError& error) {
    EXPECT_STREQ(error.what(),
                 "The request header \"x-api-key\" has a value containing a line break or a null "
                 "character, so the request was not sent.");
  }
  EXPECT_STREQ(HttpRequestError::invalidHeaderName().what(),
               "A request header has a name that HTTP does not allow, so the request was not "
               "sent.");
  EXPECT_STREQ(HttpRequestError::invalidUrl().what(),
               "The request address is not a valid http:// or https:// address.");
}

TEST(HttpRequest, RefusesAZeroChunkSize) {
  // The URL is valid, leaving the chunk size as the only ground for refusal.
  HttpRequest request{.url = "https://example.com/", .maxChunkBytes = 0};
  EXPECT_EQ(refusal(request), HttpRequestError::Kind::invalidChunkSize);
  EXPECT_STREQ(HttpRequestError::invalidChunkSize().what(),
               "The response chunk size must be at least one byte.");
}

TEST(HttpRequest, AcceptsEmptyValuesAndTabs) {
  HttpRequest request{.url = "https://example.com/"};
  // A tab is a control character too, but unlike a line break it may stand in a value.
  request.headers = {{"X-Empty", ""}, {"X-Tab", "a\tb"}, {"x-custom_name.v2~", "ok"}};
  EXPECT_EQ(refusal(request), std::nullopt);
}

}  // namespace
}  // namespace brivel::platform
