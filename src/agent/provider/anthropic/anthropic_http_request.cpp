#include "agent/provider/anthropic/anthropic_http_request.hpp"

#include <algorithm>
#include <chrono>
#include <string>

#include "agent/errors/agent_error.hpp"
#include "platform/http/credential_safe_url.hpp"
#include "platform/http/http_request_error.hpp"
#include "platform/json_coding.hpp"
#include "platform/unicode_case.hpp"

namespace brivel::agent {
namespace {

constexpr std::string_view kMessagesPath = "/messages";
// The longest wait for more of the reply, its start included. The reply streams its thinking,
// text and tool input as the model makes them, so a minute without a byte is a stalled
// connection. No limit applies to the whole: a long reply may stream for many minutes, and one
// cut at a fixed total would be retried and cut again at the same point.
constexpr auto kIdleTimeout = std::chrono::seconds(60);

std::string trimSlash(std::string_view url) {
  while (url.ends_with('/')) url.remove_suffix(1);
  return std::string(url);
}

bool isProtectedHeader(std::string_view name) {
  return platform::equalsIgnoringAsciiCase(name, "x-api-key") ||
         platform::equalsIgnoringAsciiCase(name, "anthropic-version");
}

void setHeader(std::vector<platform::HttpHeader>& headers, const platform::HttpHeader& header) {
  for (auto& existing : headers) {
    if (platform::equalsIgnoringAsciiCase(existing.name, header.name)) {
      existing.value = header.value;
      return;
    }
  }
  headers.push_back(header);
}

}  // namespace

platform::HttpRequest makeAnthropicHttpRequest(const AnthropicCall& call,
                                               AnthropicRequestEncoder& encoder) {
  platform::HttpRequest request;
  request.method = platform::HttpMethod::post;
  request.url = trimSlash(call.baseUrl) + std::string(kMessagesPath);
  if (!platform::isCredentialSafeUrl(request.url)) {
    throw AgentError::providerInvalid(
        "The Anthropic base URL must use https (plain http only to this computer): refusing to "
        "send the API key");
  }
  request.headers = {
      {"Content-Type", "application/json"},
      {"Accept", "text/event-stream"},
      {"x-api-key", call.apiKey},
      {"anthropic-version", std::string(anthropicVersion)},
  };
  for (const auto& header : call.headers) {
    if (isProtectedHeader(header.name)) continue;
    setHeader(request.headers, header);
  }
  try {
    platform::checkHttpRequest(request);
  } catch (const platform::HttpRequestError& error) {
    // The text names the header but never repeats its value, which may be the key.
    throw AgentError::providerInvalid(error.what());
  }
  request.body =
      encoder.encode(call.request, call.tools.get(), call.conversation, call.cacheControl);
  request.timeouts.idle = kIdleTimeout;
  return request;
}

}  // namespace brivel::agent
