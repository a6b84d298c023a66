/*
 * Sends one token-bearing request and gathers its streamed body into a single string. sendRefresh
 * builds on send: it folds the transport's two exception types into one network error and turns a
 * status outside 200 to 299 into an auth error, so a caller that gets a body back can go straight
 * to decoding it.
 */
#include "agent/provider/auth/cli/cli_http_reply.hpp"

#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "agent/errors/agent_error.hpp"
#include "platform/cancellation_signal.hpp"
#include "platform/http/credential_safe_url.hpp"
#include "platform/http/http_client.hpp"
#include "platform/http/http_request.hpp"
#include "platform/http/http_request_error.hpp"
#include "platform/http/network_error.hpp"

namespace brivel::agent {

CLIHttpReply CLIHttpReply::send(platform::HttpClient& http, const platform::HttpRequest& request) {
  if (!platform::isCredentialSafeUrl(request.url)) {
    throw AgentError::providerInvalid(
        "A login endpoint must use https (plain http only to this computer): refusing to send "
        "the token");
  }
  CLIHttpReply reply;
  platform::HttpResponseHandler handler;
  handler.onChunk = [&reply](std::string_view chunk) {
    // Checked before the append, so the body never grows past the limit: exactly kMaxBodyBytes is
    // accepted, one byte more throws.
    if (reply.body.size() + chunk.size() > kMaxBodyBytes) {
      throw platform::NetworkError::unknown(
          fmt::format("the reply is larger than {} bytes", kMaxBodyBytes));
    }
    reply.body.append(chunk);
  };
  platform::CancellationSignal neverCancelled;
  reply.status = http.send(request, handler, neverCancelled).status;
  return reply;
}

std::string CLIHttpReply::sendRefresh(platform::HttpClient& http,
                                      const platform::HttpRequest& request,
                                      std::string_view service) {
  CLIHttpReply reply;
  try {
    reply = send(http, request);
  } catch (const platform::NetworkError& error) {
    throw AgentError::network(NetworkFailure::unknown(error.what()));
  } catch (const platform::HttpRequestError& error) {
    throw AgentError::network(NetworkFailure::unknown(error.what()));
  }
  if (reply.status < 200 || reply.status > 299) {
    throw AgentError::auth(AuthFailure::rejected(fmt::format("{} HTTP {}", service, reply.status)));
  }
  // The body is a member, not a local variable of its own, so a plain return would copy it.
  return std::move(reply.body);
}

}  // namespace brivel::agent
