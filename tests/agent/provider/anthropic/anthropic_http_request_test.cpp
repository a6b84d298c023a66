/*
 * Checks how a call becomes an HTTP POST and which calls are refused before a request exists.
 * callTo gives a small valid call that a test then changes where it needs to, and refusal runs the
 * builder and turns a thrown AgentError into a value. Refused addresses and refused headers share
 * the kind providerInvalid.
 */
#include "agent/provider/anthropic/anthropic_http_request.hpp"

#include <gtest/gtest.h>

#include <string>

#include "agent/errors/agent_error.hpp"

namespace brivel::agent {
namespace {

// The key has a space on both sides, and the header test expects to find them unchanged in
// x-api-key.
AnthropicCall callTo(std::string baseUrl) {
  AnthropicCall call;
  call.request.model = "m";
  call.request.maxTokens = 8;
  call.apiKey = " sk-key ";
  call.baseUrl = std::move(baseUrl);
  call.providerId = "anthropic";
  return call;
}

// Gives nullopt when the request was built. Any exception other than AgentError passes through and
// fails the test.
std::optional<AgentError> refusal(const AnthropicCall& call) {
  try {
    AnthropicRequestEncoder encoder;
    (void)makeAnthropicHttpRequest(call, encoder);
    return std::nullopt;
  } catch (const AgentError& error) {
    return error;
  }
}

TEST(AnthropicHttpRequest, SendsTheKeyOnlyOverHttpsOrToThisComputer) {
  const struct {
    std::string baseUrl;
    bool isSent;
  } cases[] = {
      {"https://api.anthropic.com/v1", true},
      {"HTTPS://proxy.example.com:8443/anthropic/v1", true},
      {"http://127.0.0.1:8080/v1", true},
      {"http://127.45.6.7/v1", true},
      {"http://localhost:9000", true},
      {"http://LocalHost/v1", true},
      {"http://[::1]:8080/v1", true},
      {"http://user@127.0.0.1/v1", true},
      {"http://example.com/v1", false},
      {"http://10.0.0.2/v1", false},
      {"http://127.0.0.1.example.com/v1", false},
      {"http://127.0.0.1@example.com/v1", false},
      {"http://128.0.0.1/v1", false},
      {"http://127.0.0/v1", false},
      {"http://[::2]/v1", false},
      {"ftp://127.0.0.1/v1", false},
      {"api.anthropic.com/v1", false},
      {"https:///v1", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.baseUrl);
    const auto error = refusal(callTo(c.baseUrl));
    EXPECT_EQ(!error.has_value(), c.isSent);
    if (error) {
      EXPECT_EQ(error->kind(), AgentError::Kind::providerInvalid);
    }
  }
}

// All trailing slashes go before "/messages" is added. Header names match without regard to case:
// the caller's accept value takes over the fixed Accept entry in its place, the two protected
// names are dropped, and x-extra follows at the end.
TEST(AnthropicHttpRequest, BuildsThePostWithFixedHeadersFirst) {
  auto call = callTo("https://api.example.com/v1///");
  call.headers = {{"accept", "application/x-test"},
                  {"x-API-key", "other"},
                  {"Anthropic-Version", "0"},
                  {"x-extra", "1"}};
  AnthropicRequestEncoder encoder;
  const auto request = makeAnthropicHttpRequest(call, encoder);
  EXPECT_EQ(request.method, platform::HttpMethod::post);
  EXPECT_EQ(request.url, "https://api.example.com/v1/messages");
  const std::vector<platform::HttpHeader> expected = {
      {"Content-Type", "application/json"},
      {"Accept", "application/x-test"},
      {"x-api-key", " sk-key "},
      {"anthropic-version", "2023-06-01"},
      {"x-extra", "1"},
  };
  EXPECT_EQ(request.headers, expected);
  EXPECT_EQ(request.body, R"({"model":"m","max_tokens":8,"messages":[]})");
  // A minute without a byte ends a streamed reply; a long answer may take as long as it needs.
  EXPECT_EQ(request.timeouts.idle, std::chrono::seconds(60));
  EXPECT_EQ(request.timeouts.total, std::nullopt);
}

// A line break would end one header and begin another, here a second x-api-key. Name, value and
// key are all checked. The string with the NUL needs its explicit length of 3, since a plain
// literal would stop after "a".
TEST(AnthropicHttpRequest, RefusesHeadersThatWouldInjectMore) {
  const struct {
    std::string name;
    std::string value;
    std::string apiKey;
  } cases[] = {
      {"x-extra", "a\r\nx-api-key: b", "sk"},
      {"x-extra", std::string("a\0b", 3), "sk"},
      {"x-bad\nname", "v", "sk"},
      {"x-extra", "v", "sk\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + "=" + c.value);
    auto call = callTo("https://api.example.com/v1");
    call.apiKey = c.apiKey;
    call.headers = {{c.name, c.value}};
    const auto error = refusal(call);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->kind(), AgentError::Kind::providerInvalid);
    // The text never repeats a value, which may be the key.
    EXPECT_EQ(std::string(error->what()).find("sk"), std::string::npos);
  }
}

}  // namespace
}  // namespace brivel::agent
