/*
 * Turns an AnthropicCall into the HTTP POST that carries it. The final URL is tested before the
 * key is put into a header, so a refused address yields no request at all. The call's own headers
 * are then merged over the fixed ones, and the merged set is checked before the body is encoded.
 * Both refusals surface as AgentError.
 */
#include "agent/ai/anthropic/anthropic_http_request.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <string>

#include "agent/errors/agent_error.hpp"
#include "platform/http/http_request_error.hpp"
#include "platform/json_coding.hpp"
#include "platform/unicode_case.hpp"

namespace brivel::agent {
namespace {

constexpr std::string_view kMessagesPath = "/messages";
constexpr auto kIdleTimeout = std::chrono::seconds(60);
constexpr auto kTotalTimeout = std::chrono::seconds(300);

std::string trimSlash(std::string_view url) {
  while (url.ends_with('/')) url.remove_suffix(1);
  return std::string(url);
}

bool isLoopbackIPv4(std::string_view host) {
  int parts = 0;
  int first = -1;
  while (true) {
    const auto dot = host.find('.');
    const auto part = host.substr(0, dot);
    int value = 0;
    const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
    // from_chars stops without an error at the first non-digit, so "1a" is caught only by
    // comparing end with the end of the part.
    if (part.empty() || error != std::errc() || end != part.data() + part.size() || value > 255) {
      return false;
    }
    if (first < 0) first = value;
    ++parts;
    if (dot == std::string_view::npos) break;
    host.remove_prefix(dot + 1);
  }
  return parts == 4 && first == 127;
}

// The host of an http(s) URL after its "scheme://", as written; empty when there is none.
std::string_view hostOf(std::string_view authorityAndPath) {
  auto authority = authorityAndPath.substr(0, authorityAndPath.find_first_of("/?#"));
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  // An IPv6 literal contains colons itself, so it is cut after its bracket: "[::1]:8080" gives
  // "[::1]", the bracketed form isKeySafeUrl compares with.
  if (authority.starts_with('[')) {
    const auto close = authority.find(']');
    return close == std::string_view::npos ? std::string_view() : authority.substr(0, close + 1);
  }
  return authority.substr(0, authority.find(':'));
}

// With https any non-empty host will do; plain http needs a loopback host, and any other scheme is
// refused.
bool isKeySafeUrl(std::string_view url) {
  constexpr std::string_view kHttps = "https://";
  constexpr std::string_view kHttp = "http://";
  if (url.size() >= kHttps.size() &&
      platform::equalsIgnoringAsciiCase(url.substr(0, kHttps.size()), kHttps)) {
    return !hostOf(url.substr(kHttps.size())).empty();
  }
  if (url.size() < kHttp.size() ||
      !platform::equalsIgnoringAsciiCase(url.substr(0, kHttp.size()), kHttp)) {
    return false;
  }
  const auto host = hostOf(url.substr(kHttp.size()));
  return platform::equalsIgnoringAsciiCase(host, "localhost") || host == "[::1]" ||
         isLoopbackIPv4(host);
}

bool isProtectedHeader(std::string_view name) {
  return platform::equalsIgnoringAsciiCase(name, "x-api-key") ||
         platform::equalsIgnoringAsciiCase(name, "anthropic-version");
}

// Names match without regard to case, so "accept" replaces the value of "Accept" in place, keeping
// the first spelling, instead of adding a second header.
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

platform::HttpRequest makeAnthropicHttpRequest(const AnthropicCall& call) {
  platform::HttpRequest request;
  request.method = platform::HttpMethod::post;
  request.url = trimSlash(call.baseUrl) + std::string(kMessagesPath);
  if (!isKeySafeUrl(request.url)) {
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
    // Dropped silently, so a configured header cannot replace the call's key or the API version.
    if (isProtectedHeader(header.name)) continue;
    setHeader(request.headers, header);
  }
  try {
    platform::checkHttpRequest(request);
  } catch (const platform::HttpRequestError& error) {
    // The text names the header but never repeats its value, which may be the key.
    throw AgentError::providerInvalid(error.what());
  }
  request.body = platform::dumpJson(platform::encode(call.request));
  request.timeouts.idle = kIdleTimeout;
  request.timeouts.total = kTotalTimeout;
  return request;
}

}  // namespace brivel::agent
