#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "agent/ai/credential.hpp"

namespace brivel::platform {
class HttpClient;
}

namespace brivel::agent {

struct CLILoginSettings;

/// The login that Google's Gemini command-line tool keeps in `~/.gemini/oauth_creds.json`,
/// used for the provider id "google-code-assist". Reads the file afresh on every call, renews
/// the access token at Google's OAuth 2.0 token endpoint when it expires within 60,000 ms (its
/// "expiry_date" is in milliseconds), and writes the new tokens back into the same file,
/// keeping every key it does not own. Stateless; callable from any thread. Nothing is logged.
///
/// Failures are AgentError values: auth(missing) when there is no readable file, auth(rejected)
/// "Gemini CLI credentials malformed" when the file is no login, and the refresh and
/// write-back failures of `fresh`.
class GeminiCLIAuth final {
 public:
  /// A token that expires within this many milliseconds is renewed.
  static constexpr int64_t kRefreshSkewMs = 60000;

  GeminiCLIAuth() = delete;

  /// `<home>/.gemini/oauth_creds.json` of the current user.
  [[nodiscard]] static std::filesystem::path defaultPath();
  [[nodiscard]] static std::filesystem::path defaultPath(const std::filesystem::path& home);

  /// The login's credential, renewed first when `forceRefresh` is set or the token is expiring
  /// (see CLILoginFile::freshText for how concurrent renewals are kept to one). The refresh is
  /// one form-encoded POST to `settings.googleTokenURL` with the client id and secret of
  /// `settings`, waiting at most 60 seconds for more of the answer. The file then gets the new
  /// "access_token", "refresh_token" (the old one when the answer has none), "token_type"
  /// ("Bearer" when the answer has none), "expiry_date" (now + "expires_in", default 3600 s),
  /// and "scope" and "id_token" when the answer has them.
  ///
  /// Refresh failures: network(unknown) with the transfer's description; auth(rejected)
  /// "Google OAuth refresh HTTP <status>" for an unsuccessful status and "Google OAuth refresh
  /// decode error" for an answer without a string "access_token" or with a mistyped member;
  /// providerInvalid when the URL is not https (or http to this computer). Merge:
  /// auth(rejected) "malformed credentials" or "credentials encode error". Write-back:
  /// storage(writeFailed). After any failure the file is as it was.
  [[nodiscard]] static Credential fresh(platform::HttpClient& http,
                                        const CLILoginSettings& settings,
                                        const std::filesystem::path& path = defaultPath(),
                                        bool forceRefresh = false);

  /// The file's credential as it stands, never renewed.
  [[nodiscard]] static Credential load(const std::filesystem::path& path);
  /// The credential of the file text `text`: an oauth credential with the file's tokens,
  /// "expiry_date" / 1000 truncated toward zero as its expiry, and no metadata.
  [[nodiscard]] static Credential parse(std::string_view text);

  /// True when `nowMs` + kRefreshSkewMs reaches `expiryDateMs`.
  [[nodiscard]] static bool isExpiring(int64_t expiryDateMs, int64_t nowMs);

  /// `text` percent-encoded for a form body: ASCII letters and digits and - . _ ~ ! $ ' ( ) * ,
  /// ; : @ / ? stay, every other byte becomes "%" and two upper-case hexadecimal digits.
  [[nodiscard]] static std::string formEncode(std::string_view text);
};

}  // namespace brivel::agent
