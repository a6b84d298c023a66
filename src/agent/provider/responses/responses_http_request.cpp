#include "agent/provider/responses/responses_http_request.hpp"

#include <chrono>
#include <string>
#include <vector>

#include "agent/errors/agent_error.hpp"
#include "platform/http/credential_safe_url.hpp"
#include "platform/http/http_request_error.hpp"
#include "platform/json_coding.hpp"
#include "platform/json_decoding_error.hpp"
#include "platform/unicode_case.hpp"

namespace brivel::agent {
namespace {

constexpr std::string_view kResponsesPath = "/responses";
// Only a silence this long ends a reply: a thinking model may say nothing for minutes, and a
// long reply may stream for longer still, so no limit applies to the whole (a reply cut at a
// fixed total would be retried and cut again).
constexpr auto kResponsesIdleTimeout = std::chrono::seconds(300);

std::string trimTrailingSlashes(std::string_view url) {
  while (url.ends_with('/')) url.remove_suffix(1);
  return std::string(url);
}

void setResponsesHeader(std::vector<platform::HttpHeader>& headers, const std::string& name,
                        const std::string& value) {
  for (auto& existing : headers) {
    if (!platform::equalsIgnoringAsciiCase(existing.name, name)) continue;
    existing.value = value;
    return;
  }
  headers.push_back({name, value});
}

}  // namespace

platform::HttpRequest makeResponsesHttpRequest(const ResponsesCall& call) {
  const auto& endpoint = call.endpoint;
  platform::HttpRequest request;
  request.method = platform::HttpMethod::post;
  request.url = trimTrailingSlashes(endpoint.baseUrl) + std::string(kResponsesPath);
  const bool sendsToken = endpoint.authHeader && endpoint.authToken;
  if (sendsToken && !platform::isCredentialSafeUrl(request.url)) {
    throw AgentError::providerInvalid(
        "The Responses base URL must use https (plain http only to this computer): refusing to "
        "send the credential");
  }
  if (sendsToken) request.headers.push_back({"Authorization", "Bearer " + *endpoint.authToken});
  request.headers.push_back({"Content-Type", "application/json"});
  request.headers.push_back({"Accept", "text/event-stream"});
  for (const auto& header : endpoint.headers) {
    if (platform::equalsIgnoringAsciiCase(header.first, "authorization")) continue;
    setResponsesHeader(request.headers, header.first, header.second);
  }
  try {
    platform::checkHttpRequest(request);
  } catch (const platform::HttpRequestError& error) {
    // The text names the header but never repeats its value, which may be the token.
    throw AgentError::providerInvalid(error.what());
  }
  try {
    request.body = platform::dumpJson(platform::encode(call.request));
  } catch (const platform::JsonEncodingError& error) {
    throw AgentError::providerInvalid(std::string("request encode: ") + error.what());
  }
  request.timeouts.idle = kResponsesIdleTimeout;
  return request;
}

}  // namespace brivel::agent
