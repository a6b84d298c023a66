/*
 * Finds the cloud project of an access token with one JSON POST and turns transfer, status and
 * decoding failures into AgentError values. discoverProjectID sends the request, checks the status
 * before it looks at the body, and leaves the body to decodeCompanionProject. isUnauthorized
 * recognises a refused token afterwards by the text of the thrown message, so that wording links
 * the two methods. No state is kept between calls.
 */
#include "agent/provider/auth/cli/google_code_assist_discovery.hpp"

#include <optional>
#include <utility>

#include "agent/ai/provider_error_mapping.hpp"
#include "agent/ai/redact_secret.hpp"
#include "agent/config/cli_login_settings.hpp"
#include "agent/errors/agent_error.hpp"
#include "agent/provider/auth/cli/cli_http_reply.hpp"
#include "platform/http/http_client.hpp"
#include "platform/http/http_request.hpp"
#include "platform/http/http_request_error.hpp"
#include "platform/http/network_error.hpp"
#include "platform/json_coding.hpp"
#include "platform/unicode_text.hpp"

namespace brivel::agent {
namespace {

constexpr std::string_view kLoadCodeAssistPath = "/v1internal:loadCodeAssist";
// Must stay a part of the message that discoverProjectID builds for status 401; if either text
// changes alone, a refused token no longer leads to a renewal.
constexpr std::string_view kUnauthorizedText = "loadCodeAssist returned 401";

// The path brings its own leading slash, so "base//" is cut to "base" before the two are joined.
// An empty string ends the loop at once.
std::string trimTrailingSlashes(std::string url) {
  while (url.ends_with('/')) url.pop_back();
  return url;
}

// As for any provider, but a failure of no known kind names the call it failed in.
AgentError codeAssistNetworkError(const platform::NetworkError& error) {
  using Kind = platform::NetworkError::Kind;
  // TLS failures join the unknown ones here, which keeps their description in the message; the
  // other kinds go through the shared mapping.
  if (error.kind() == Kind::tlsFailure || error.kind() == Kind::unknown) {
    return AgentError::network(
        NetworkFailure::unknown(std::string("loadCodeAssist: ") + error.what()));
  }
  return agentErrorFromNetworkError(error);
}

// The project of a 2xx reply; nothing when the member is absent or null.
std::optional<std::string> decodeCompanionProject(std::string_view body) {
  const auto root = platform::parseJson(body);
  platform::requireObject(root);
  const auto* project = platform::findMember(root, "cloudaicompanionProject");
  // Not a decoding error: the caller reports a missing project and a blank one with the same
  // message.
  if (project == nullptr || project->is_null()) return std::nullopt;
  // Both accepted shapes give the same id: "my-proj" and {"id":"my-proj"} each yield my-proj.
  if (project->is_string()) return project->get<std::string>();
  try {
    platform::requireObject(*project);
    return platform::required<std::string>(*project, "id");
  } catch (const platform::JsonDecodingError& error) {
    throw error.within("cloudaicompanionProject");
  }
}

}  // namespace

std::string GoogleCodeAssistDiscovery::discoverProjectID(const std::string& accessToken,
                                                         platform::HttpClient& http,
                                                         const CLILoginSettings& settings) {
  platform::HttpRequest request;
  request.method = platform::HttpMethod::post;
  request.url = trimTrailingSlashes(settings.codeAssistURL) + std::string(kLoadCodeAssistPath);
  request.headers = {{"Authorization", "Bearer " + accessToken},
                     {"Content-Type", "application/json"},
                     {"Accept", "application/json"}};
  request.body =
      R"({"metadata":{"ideType":"IDE_UNSPECIFIED","platform":"PLATFORM_UNSPECIFIED","pluginType":"GEMINI"}})";
  // The shorter limit fills the first two slots; the longer one bounds the whole exchange, so a
  // reply that keeps trickling in ends too.
  request.timeouts = {kConnectTimeout, kConnectTimeout, kTimeout};

  CLIHttpReply reply;
  try {
    reply = CLIHttpReply::send(http, request);
  } catch (const platform::NetworkError& error) {
    throw codeAssistNetworkError(error);
  } catch (const platform::HttpRequestError& error) {
    throw AgentError::network(
        NetworkFailure::unknown(std::string("loadCodeAssist: ") + error.what()));
  }
  // Redirects count as failures as well: a 302 is reported by its status and its body is never
  // decoded.
  if (reply.status < 200 || reply.status > 299) {
    // A service that echoes the token it refused must not put it in an error the user sees.
    const auto bodyText =
        platform::isValidUtf8(reply.body) ? redactSecret(reply.body, accessToken) : std::string();
    throw AgentError::providerInvalid("loadCodeAssist returned " + std::to_string(reply.status) +
                                      ": " + bodyText);
  }
  std::optional<std::string> project;
  try {
    project = decodeCompanionProject(reply.body);
  } catch (const platform::JsonDecodingError& error) {
    throw AgentError::providerInvalid(std::string("loadCodeAssist decode failed: ") +
                                      error.what());
  }
  // Only the trimmed form decides whether there is a project; the id goes back as received.
  if (!project || platform::trimWhitespace(*project).empty()) {
    throw AgentError::providerInvalid("loadCodeAssist returned no cloudaicompanionProject");
  }
  // The explicit move is needed because *project is not a plain local name and would otherwise be
  // copied.
  return std::move(*project);
}

bool GoogleCodeAssistDiscovery::isUnauthorized(const std::exception_ptr& error) {
  if (!error) return false;
  try {
    std::rethrow_exception(error);
  } catch (const AgentError& agentError) {
    const auto* invalid = agentError.getIf<AgentError::ProviderInvalid>();
    // Searched for rather than compared, because the reply's body follows the status in the
    // message.
    return invalid != nullptr &&
           invalid->message.find(kUnauthorizedText) != std::string::npos;
  } catch (...) {
    return false;
  }
}

}  // namespace brivel::agent
