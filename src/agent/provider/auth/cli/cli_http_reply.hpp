#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace brivel::platform {
class HttpClient;
struct HttpRequest;
}  // namespace brivel::platform

namespace brivel::agent {

/// The whole reply to one request of a command-line login or of the project discovery: small
/// JSON documents, read to their end before anything is decided.
struct CLIHttpReply {
  /// Replies are token documents and short error texts; a reply beyond this is no answer of
  /// these services, and reading it on would only hold memory.
  static constexpr std::size_t kMaxBodyBytes = 1024 * 1024;

  int status = 0;
  std::string body;

  bool operator==(const CLIHttpReply&) const = default;

  /// Sends `request` (which carries a token) once and collects the reply. Throws
  /// AgentError::providerInvalid, before anything is sent, when the URL would carry the token
  /// in the clear (see platform::isCredentialSafeUrl); platform::NetworkError when the
  /// transfer fails, also when the body passes kMaxBodyBytes; platform::HttpRequestError when
  /// the request cannot be sent as it stands. No cancellation: the request ends by its
  /// time-outs.
  [[nodiscard]] static CLIHttpReply send(platform::HttpClient& http,
                                         const platform::HttpRequest& request);

  /// Sends a login's token-refresh `request` and gives the body of its 2xx reply. Throws
  /// AgentError network(unknown) when the transfer fails, and auth(rejected("<service> HTTP
  /// <status>")) for any other status; errors of `send` otherwise.
  [[nodiscard]] static std::string sendRefresh(platform::HttpClient& http,
                                               const platform::HttpRequest& request,
                                               std::string_view service);
};

}  // namespace brivel::agent
