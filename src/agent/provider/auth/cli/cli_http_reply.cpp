#include "agent/provider/auth/cli/cli_http_reply.hpp"

#include <string_view>

#include <fmt/format.h>

#include "agent/errors/agent_error.hpp"
#include "platform/cancellation_signal.hpp"
#include "platform/http/credential_safe_url.hpp"
#include "platform/http/http_client.hpp"
#include "platform/http/http_request.hpp"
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

}  // namespace brivel::agent
