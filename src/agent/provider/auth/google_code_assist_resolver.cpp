/*
 * Puts together the token and project of a request, stopping at the first project source that
 * answers. resolveSession gets the credential through resolvedCredential, then tries the
 * environment, the cached record and discovery in that order, and writes only a discovered project
 * back. Login, discovery and environment come in through Options; defaultOptions connects the
 * first two to GeminiCLIAuth and GoogleCodeAssistDiscovery. What lasts from one resolution to the
 * next is the project record in the credential store.
 */
#include "agent/provider/auth/google_code_assist_resolver.hpp"

#include <exception>
#include <optional>
#include <utility>

#include "agent/ai/auth_storage_protocol.hpp"
#include "agent/provider/auth/cli/gemini_cli_auth.hpp"
#include "agent/provider/auth/cli/google_code_assist_discovery.hpp"
#include "platform/cancellation_error.hpp"
#include "platform/http/http_client.hpp"
#include "platform/unicode_text.hpp"

// POSIX leaves this declaration to the program. It has to stand at global scope, since inside the
// namespace it would name a different variable.
extern char** environ;

namespace brivel::agent {
namespace {

constexpr std::string_view kProjectIDKey = "project_id";

// Blank text counts as no project: " my-proj " gives "my-proj", while "  " gives nothing. The
// result is a copy and does not depend on the lifetime of `raw`.
std::optional<std::string> trimmedProjectID(std::string_view raw) {
  const auto trimmed = platform::trimWhitespace(raw);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

// "GOOGLE_CLOUD_PROJECT" when it is set at all, even blank; only otherwise the other one.
std::optional<std::string> environmentProjectID(
    const std::map<std::string, std::string>& environment) {
  auto found = environment.find("GOOGLE_CLOUD_PROJECT");
  if (found == environment.end()) found = environment.find("GOOGLE_CLOUD_PROJECT_ID");
  if (found == environment.end()) return std::nullopt;
  // A blank first variable therefore gives nothing, and the resolution goes on to the cached
  // record.
  return trimmedProjectID(found->second);
}

// A missing record, another kind of credential, a missing key and a blank value all read as "not
// cached", so a damaged record leads to a new discovery instead of an error.
std::optional<std::string> cachedProjectID(const std::optional<Credential>& stored) {
  if (!stored) return std::nullopt;
  const auto* oauth = stored->getIf<Credential::OAuth>();
  if (oauth == nullptr) return std::nullopt;
  const auto found = oauth->metadata.find(std::string(kProjectIDKey));
  if (found == oauth->metadata.end()) return std::nullopt;
  return trimmedProjectID(found->second);
}

// "google-code-assist" gives "google-code-assist.project", which keeps the project apart from a
// key stored under the bare id.
std::string projectRecordID(const std::string& providerID) {
  return providerID + std::string(GoogleCodeAssistResolver::kProjectRecordSuffix);
}

void cacheProjectID(const std::string& projectID, AuthStorageProtocol& authStorage,
                    const std::string& providerID) {
  try {
    authStorage.store(Credential::oauth("", "", 0, {{std::string(kProjectIDKey), projectID}}),
                      projectRecordID(providerID));
  } catch (const std::exception&) {
    // The cache only saves the next resolution a discovery; the session stands without it.
  }
}

// The login's credential; when an unforced login fails, the store's key (as a bare oauth
// credential) stands in, and without one the login's error is the answer.
Credential resolvedCredential(AuthStorageProtocol& authStorage,
                              const GoogleCodeAssistResolver::Options& options,
                              bool forceRefresh) {
  // Kept beyond the handler so that the login's own error can still be thrown once the store turns
  // out to have no key.
  std::exception_ptr loginFailure;
  try {
    return options.freshCredential(forceRefresh);
  } catch (const platform::CancellationError&) {
    // A cancelled request must not be taken for a failed login, or it would carry on with the
    // stored key.
    throw;
  } catch (...) {
    // A forced renewal follows a refused token, so its failure is reported and no stored key takes
    // its place.
    if (forceRefresh) throw;
    loginFailure = std::current_exception();
  }
  auto key = authStorage.getApiKey(options.providerID);
  if (!key) std::rethrow_exception(loginFailure);
  return Credential::oauth(std::move(*key), "", 0);
}

}  // namespace

GoogleCodeAssistResolver::Options GoogleCodeAssistResolver::defaultOptions(
    std::shared_ptr<platform::HttpClient> http, CLILoginSettings settings) {
  Options options;
  // Both lambdas hold their own copies of the shared pointer and the settings, so the options may
  // outlive the caller's variables. The default path is worked out anew on each call.
  options.freshCredential = [http, settings](bool forceRefresh) {
    return GeminiCLIAuth::fresh(*http, settings, GeminiCLIAuth::defaultPath(), forceRefresh);
  };
  options.discoverProjectID = [http, settings](const std::string& accessToken) {
    return GoogleCodeAssistDiscovery::discoverProjectID(accessToken, *http, settings);
  };
  return options;
}

GoogleCodeAssistSession GoogleCodeAssistResolver::resolveSession(AuthStorageProtocol& authStorage,
                                                                 const Options& options) {
  // Comes before the project lookup because every session needs a token; without a login or a
  // stored key the resolution ends here.
  auto credential = resolvedCredential(authStorage, options, false);
  std::string accessToken = credential.token();

  // A project from the environment is not cached, so it stops applying once the variable is gone.
  if (auto fromEnvironment = environmentProjectID(options.environment())) {
    return {std::move(accessToken), std::move(*fromEnvironment)};
  }
  if (auto cached = cachedProjectID(authStorage.credential(projectRecordID(options.providerID)))) {
    return {std::move(accessToken), std::move(*cached)};
  }

  std::string projectID;
  bool isRefused = false;
  try {
    projectID = options.discoverProjectID(accessToken);
  } catch (...) {
    // Only a refused token earns a second try; a timeout or an undecodable reply goes straight to
    // the caller.
    if (!GoogleCodeAssistDiscovery::isUnauthorized(std::current_exception())) throw;
    isRefused = true;
  }
  if (isRefused) {
    // One forced renewal and one more try; a second refusal is the answer.
    credential = resolvedCredential(authStorage, options, true);
    // The session must carry the renewed token, not the refused one.
    accessToken = credential.token();
    projectID = options.discoverProjectID(accessToken);
  }
  // Reached only after a successful discovery, so a failed one leaves the stored record untouched.
  cacheProjectID(projectID, authStorage, options.providerID);
  return {std::move(accessToken), std::move(projectID)};
}

std::map<std::string, std::string> GoogleCodeAssistResolver::processEnvironment() {
  std::map<std::string, std::string> variables;
  // The outer null check covers a process whose environment has been cleared.
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    // Splits at the first sign only: "A=b=c" becomes the name "A" with the value "b=c".
    const auto equals = text.find('=');
    if (equals == std::string_view::npos) continue;
    // The first definition wins, as getenv finds it.
    variables.emplace(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
  }
  return variables;
}

}  // namespace brivel::agent
