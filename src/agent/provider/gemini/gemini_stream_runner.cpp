#include "agent/provider/gemini/gemini_stream_runner.hpp"

#include <charconv>
#include <chrono>
#include <cmath>
#include <utility>

#include "agent/ai/lossy_utf8.hpp"
#include "agent/ai/provider_error_mapping.hpp"
#include "agent/ai/redact_secret.hpp"
#include "agent/ai/sse_pump.hpp"
#include "agent/ai/streamed_reply.hpp"
#include "agent/ai/utf8_split.hpp"
#include "agent/errors/agent_error.hpp"
#include "platform/cancellation_signal.hpp"
#include "platform/http/credential_safe_url.hpp"
#include "platform/http/http_client.hpp"
#include "platform/http/http_request_error.hpp"
#include "platform/json_coding.hpp"
#include "platform/unicode_case.hpp"

namespace brivel::agent {
namespace {

// Only a silence this long ends a reply: a thinking model may say nothing for minutes, and a
// long reply may stream for longer still, so no limit applies to the whole (a reply cut at a
// fixed total would be retried and cut again).
constexpr auto kGeminiIdleTimeout = std::chrono::seconds(300);
constexpr int kGeminiTooManyRequests = 429;

void geminiSetHeader(std::vector<platform::HttpHeader>& headers,
                     const platform::HttpHeader& header) {
  for (auto& existing : headers) {
    if (platform::equalsIgnoringAsciiCase(existing.name, header.name)) {
      existing.value = header.value;
      return;
    }
  }
  headers.push_back(header);
}

bool geminiHasHeader(const std::vector<platform::HttpHeader>& headers, std::string_view name) {
  for (const auto& header : headers) {
    if (platform::equalsIgnoringAsciiCase(header.name, name)) return true;
  }
  return false;
}

// The wait of a google.rpc.RetryInfo detail ("retryDelay": "37s" or "1.5s"), the way Google
// services say how long to hold off when they send no Retry-After.
std::optional<std::string> geminiRetryDelaySeconds(std::string_view body) {
  Json json;
  try {
    json = platform::parseJson(body);
  } catch (const platform::JsonDecodingError&) {
    return std::nullopt;
  }
  if (!json.is_object() || !json.contains("error") || !json["error"].is_object()) {
    return std::nullopt;
  }
  const auto& error = json["error"];
  if (!error.contains("details") || !error["details"].is_array()) return std::nullopt;
  for (const auto& detail : error["details"]) {
    if (!detail.is_object() || !detail.contains("@type") || !detail["@type"].is_string() ||
        !detail["@type"].get<std::string>().ends_with("google.rpc.RetryInfo") ||
        !detail.contains("retryDelay") || !detail["retryDelay"].is_string()) {
      continue;
    }
    auto delay = detail["retryDelay"].get<std::string>();
    if (!delay.ends_with('s')) continue;
    delay.pop_back();
    double seconds = 0;
    const auto [end, status] = std::from_chars(delay.data(), delay.data() + delay.size(), seconds);
    if (status != std::errc() || end != delay.data() + delay.size()) continue;
    return delay;
  }
  return std::nullopt;
}

AgentError geminiErrorOfReply(const platform::HttpResponseHead& head, const std::string& bytes,
                              const std::string& credential) {
  // The cut at the limit may split a character: only what is whole is kept, and a bad byte
  // inside does not cost the rest of the server's explanation.
  const auto text =
      redactSecret(decodeUTF8Lossy(splitTrailingPartialUTF8(bytes).complete), credential);
  auto headers = head.headers;
  if (head.status == kGeminiTooManyRequests && !geminiHasHeader(headers, "retry-after")) {
    if (auto delay = geminiRetryDelaySeconds(text)) headers.push_back({"Retry-After", *delay});
  }
  return agentErrorFromHTTP(head.status, text, headers);
}

}  // namespace

platform::HttpRequest makeGeminiHttpRequest(std::string url, const platform::HttpHeader& credential,
                                            const std::vector<platform::HttpHeader>& extraHeaders,
                                            std::string body, std::string_view refusal,
                                            std::string_view invalidUrl) {
  if (!platform::isCredentialSafeUrl(url)) throw AgentError::providerInvalid(std::string(refusal));
  platform::HttpRequest request;
  request.method = platform::HttpMethod::post;
  request.url = std::move(url);
  request.headers = {
      {"Content-Type", "application/json"},
      {"Accept", "text/event-stream"},
      credential,
  };
  for (const auto& header : extraHeaders) {
    if (platform::equalsIgnoringAsciiCase(header.name, credential.name)) continue;
    geminiSetHeader(request.headers, header);
  }
  try {
    platform::checkHttpRequest(request);
  } catch (const platform::HttpRequestError& error) {
    if (error.kind() == platform::HttpRequestError::Kind::invalidUrl) {
      throw AgentError::providerInvalid(std::string(invalidUrl));
    }
    // The text names the header but never repeats its value, which may be the credential.
    throw AgentError::providerInvalid(error.what());
  }
  request.body = std::move(body);
  request.timeouts.idle = kGeminiIdleTimeout;
  return request;
}

void emitGeminiAborted(const GeminiCall& call, const GeminiEventSink& sink) {
  PartialMessageBuilder builder(std::string(kGeminiGenerateContentApi), call.providerId,
                                call.model.id);
  builder.stopReason = StopReason::aborted;
  sink(AssistantMessageEvent::done(StopReason::aborted, builder.snapshot()));
}

void runGeminiStream(const GeminiCall& call, platform::HttpClient& http,
                     const GeminiEventSink& sink, std::optional<GeminiReplyHandler>& handler,
                     platform::CancellationSignal& signal) {
  if (signal.isCancelled()) {
    emitGeminiAborted(call, sink);
    return;
  }

  const auto reply = readStreamedReply(
      http, call.request,
      [&](const platform::HttpResponseHead&) {
        handler.emplace(call.service, call.model, call.providerId, call.wireModelId, sink,
                        call.credential);
        handler->start();
      },
      [&handler](const SSEEvent& event) {
        if (handler) handler->handle(event);
      },
      signal);
  if (reply.failure) {
    throw geminiErrorOfReply(reply.failure->head, reply.failure->body, call.credential);
  }
  const bool isCancelled = reply.isCancelled;
  if (!handler) {
    if (isCancelled) {
      emitGeminiAborted(call, sink);
      return;
    }
    throw AgentError::streamProtocol("Gemini reply ended before its status arrived");
  }
  handler->finish(isCancelled);
}

}  // namespace brivel::agent
