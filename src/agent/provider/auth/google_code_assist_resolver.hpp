#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "agent/ai/credential.hpp"
#include "agent/config/cli_login_settings.hpp"
#include "agent/provider/auth/google_code_assist_session.hpp"

namespace brivel::platform {
class HttpClient;
}

namespace brivel::agent {

class AuthStorageProtocol;

/// Resolves the access token and cloud project of one Code Assist request. The token comes
/// from the Gemini command-line login (renewed when near expiry), else from the credential
/// store's key; the project from "GOOGLE_CLOUD_PROJECT" (or, only when that is unset,
/// "GOOGLE_CLOUD_PROJECT_ID"), else from the project cached in the credential store, else from
/// the discovery call, whose answer is then cached. A discovery refused with 401 causes one
/// forced renewal of the login and one more discovery.
///
/// The cached project is a record of its own in the credential store, under the provider id
/// followed by ".project": an oauth credential with no tokens whose metadata "project_id" holds
/// the project. No token is ever copied into the store, so a short-lived access token cannot
/// outlive its login there and shadow it.
///
/// Stateless: nothing is held between calls. Resolutions may run at once from any thread; each
/// may discover and cache, and the last write wins.
class GoogleCodeAssistResolver final {
 public:
  static constexpr std::string_view kDefaultProviderID = "google-code-assist";
  /// Appended to the provider id to name the record of the cached project.
  static constexpr std::string_view kProjectRecordSuffix = ".project";

  /// The process environment as a map; called once per resolution.
  using Environment = std::function<std::map<std::string, std::string>()>;
  /// The login's credential, renewed when the flag demands it; throws on failure.
  using FreshCredential = std::function<Credential(bool forceRefresh)>;
  /// The project of an access token; throws on failure (see
  /// GoogleCodeAssistDiscovery::isUnauthorized for how a refused token is recognised).
  using DiscoverProjectID = std::function<std::string(const std::string& accessToken)>;

  /// Everything a resolution uses besides the credential store. Every operation must be
  /// callable from any thread.
  struct Options {
    std::string providerID = std::string(kDefaultProviderID);
    Environment environment = &GoogleCodeAssistResolver::processEnvironment;
    FreshCredential freshCredential;
    DiscoverProjectID discoverProjectID;
  };

  GoogleCodeAssistResolver() = delete;

  /// The defaults: the Gemini command-line login at its default path and the discovery at
  /// `settings.codeAssistURL`, both over `http`, which the options keep alive.
  [[nodiscard]] static Options defaultOptions(std::shared_ptr<platform::HttpClient> http,
                                              CLILoginSettings settings = {});

  /// The session of one request. Errors of the login, the store and the discovery pass through
  /// unchanged: a stored key hides a failing unforced login; after a 401 the renewal's or the
  /// second discovery's error replaces it. A failing cache write is ignored.
  [[nodiscard]] static GoogleCodeAssistSession resolveSession(AuthStorageProtocol& authStorage,
                                                              const Options& options);

  /// Every variable of the current process environment.
  [[nodiscard]] static std::map<std::string, std::string> processEnvironment();
};

}  // namespace brivel::agent
