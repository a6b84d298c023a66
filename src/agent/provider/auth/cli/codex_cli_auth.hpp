#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "agent/ai/credential.hpp"

namespace brivel::platform {
class HttpClient;
}

namespace brivel::agent {

struct CLILoginSettings;

/// The login that OpenAI's Codex command-line tool keeps in `~/.codex/auth.json`, used for the
/// provider id "openai-codex". Reads the file afresh on every call, takes the access token's
/// expiry from its "exp" claim, renews the tokens at the OpenAI token endpoint when they expire
/// within a minute, and writes them back into the same file, keeping everything else in it.
/// Stateless; callable from any thread. Nothing is logged.
///
/// Failures are AgentError values: auth(missing) when there is no readable file (the user has
/// no such login), auth(rejected) "Codex CLI credentials malformed" when the file is no login,
/// and the refresh and write-back failures of `fresh`.
class CodexCLIAuth final {
 public:
  /// A token that expires within this many seconds is renewed.
  static constexpr int64_t kRefreshSkewSeconds = 60;

  CodexCLIAuth() = delete;

  /// `<home>/.codex/auth.json` of the current user.
  [[nodiscard]] static std::filesystem::path defaultPath();
  [[nodiscard]] static std::filesystem::path defaultPath(const std::filesystem::path& home);

  /// The login's credential, renewed first when `forceRefresh` is set or the access token is
  /// expiring (see CLILoginFile::freshText for how concurrent renewals are kept to one). The
  /// refresh is one POST to `settings.codexTokenURL` as the client `settings.codexClientID`,
  /// waiting at most 60 seconds for more of the answer. Refresh failures: network(unknown) with
  /// the transfer's description, or "non-HTTP response"; auth(rejected) "OAuth refresh HTTP
  /// <status>" for an unsuccessful status and "OAuth refresh decode error" for an answer that
  /// is no token document; providerInvalid when the URL is not https (or http to this
  /// computer). Merge: auth(rejected) "malformed credentials" or "credentials encode error".
  /// Write-back: storage(writeFailed). After any failure the file is as it was.
  [[nodiscard]] static Credential fresh(platform::HttpClient& http,
                                        const CLILoginSettings& settings,
                                        const std::filesystem::path& path = defaultPath(),
                                        bool forceRefresh = false);

  /// The file's credential as it stands, never renewed.
  [[nodiscard]] static Credential load(const std::filesystem::path& path);
  /// The credential of the file text `text`: an oauth credential with the file's tokens, the
  /// access token's "exp" (0 when unreadable) and no metadata.
  [[nodiscard]] static Credential parse(std::string_view text);

  /// The "exp" claim of a JSON Web Token's payload, which is neither verified nor otherwise
  /// read: an integer, or a number with a fraction truncated toward zero. Nothing when the
  /// token has no second piece, that piece is not strict base64url of a JSON object, or "exp"
  /// is absent, not a number or beyond the signed 64-bit range.
  [[nodiscard]] static std::optional<int64_t> jwtExpClaim(std::string_view token);
  /// True when `nowSeconds` + kRefreshSkewSeconds reaches `expiresAt` (an unreadable expiry, 0,
  /// always does).
  [[nodiscard]] static bool isExpiring(int64_t expiresAt, int64_t nowSeconds);
  /// The wall clock in whole seconds since 1970, truncated.
  [[nodiscard]] static int64_t nowSeconds();
};

}  // namespace brivel::agent
