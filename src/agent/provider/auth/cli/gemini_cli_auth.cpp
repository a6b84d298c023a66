/*
 * Turns the Gemini login file into an oauth credential and renews its tokens with a form-encoded
 * POST to the Google token endpoint. As with the Codex login, CLILoginFile::freshText drives the
 * renewal through an inspect and a refresh callback, and the resulting text goes through the same
 * parse as load. The file states its expiry in milliseconds, so the expiry check and the merge
 * work in milliseconds, and only parse converts to the seconds a credential carries.
 */
#include "agent/provider/auth/cli/gemini_cli_auth.hpp"

#include <chrono>
#include <limits>
#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

#include "agent/config/cli_login_settings.hpp"
#include "agent/config/paths.hpp"
#include "agent/errors/agent_error.hpp"
#include "agent/provider/auth/cli/cli_http_reply.hpp"
#include "agent/provider/auth/cli/cli_login_file.hpp"
#include "platform/clock.hpp"
#include "platform/http/http_client.hpp"
#include "platform/http/http_request.hpp"
#include "platform/json_coding.hpp"

namespace brivel::agent {
namespace {

// Lifetime assumed when the answer has no "expires_in".
constexpr int64_t kGeminiDefaultExpiresInSeconds = 3600;

struct GeminiCreds {
  std::string accessToken;
  std::string refreshToken;
  // Milliseconds since 1970, compared directly with platform::currentTimeMs().
  int64_t expiryDate = 0;
};

// Only the access token is required: an answer without one is a decode error, so the merge can
// overwrite the old token unconditionally.
struct GeminiTokenResponse {
  std::string accessToken;
  std::optional<std::string> refreshToken;
  std::optional<std::string> tokenType;
  std::optional<int64_t> expiresIn;
  std::optional<std::string> scope;
  std::optional<std::string> idToken;
};

AgentError geminiRejected(std::string message) {
  return AgentError::auth(AuthFailure::rejected(std::move(message)));
}

// The three members sit at the root of the file, and "expiry_date" is as mandatory as the tokens:
// without it the file counts as malformed, not as expired.
GeminiCreds decodeGeminiCreds(std::string_view text) {
  try {
    const auto root = platform::parseJson(text);
    platform::requireObject(root);
    return {platform::required<std::string>(root, "access_token"),
            platform::required<std::string>(root, "refresh_token"),
            platform::required<int64_t>(root, "expiry_date")};
  } catch (const platform::JsonDecodingError&) {
    throw geminiRejected("Gemini CLI credentials malformed");
  }
}

GeminiTokenResponse decodeGeminiTokenResponse(std::string_view body) {
  try {
    const auto root = platform::parseJson(body);
    platform::requireObject(root);
    return {platform::required<std::string>(root, "access_token"),
            platform::optional<std::string>(root, "refresh_token"),
            platform::optional<std::string>(root, "token_type"),
            platform::optional<int64_t>(root, "expires_in"),
            platform::optional<std::string>(root, "scope"),
            platform::optional<std::string>(root, "id_token")};
  } catch (const platform::JsonDecodingError&) {
    throw geminiRejected("Google OAuth refresh decode error");
  }
}

GeminiTokenResponse requestGeminiRefresh(platform::HttpClient& http,
                                         const CLILoginSettings& settings,
                                         const std::string& refreshToken) {
  platform::HttpRequest request;
  request.method = platform::HttpMethod::post;
  request.url = settings.googleTokenURL;
  request.headers = {{"Content-Type", "application/x-www-form-urlencoded"},
                     {"Accept", "application/json"}};
  // The values are encoded because a raw "&" or "=" in a token or secret would split or alter the
  // form's fields.
  request.body =
      "grant_type=refresh_token&refresh_token=" + GeminiCLIAuth::formEncode(refreshToken) +
      "&client_id=" + GeminiCLIAuth::formEncode(settings.geminiClientID) +
      "&client_secret=" + GeminiCLIAuth::formEncode(settings.geminiClientSecret);
  request.timeouts.idle = std::chrono::seconds(60);

  return decodeGeminiTokenResponse(
      CLIHttpReply::sendRefresh(http, request, "Google OAuth refresh"));
}

// now + seconds, in milliseconds, held within the signed 64-bit range whatever the server sent.
int64_t geminiExpiryDate(int64_t nowMs, int64_t expiresInSeconds) {
  constexpr int64_t kMsPerSecond = 1000;
  // The limit follows the sign of the lifetime: an overflowing positive one means "far in the
  // future", an overflowing negative one "long past".
  const auto saturated = expiresInSeconds < 0 ? std::numeric_limits<int64_t>::min()
                                              : std::numeric_limits<int64_t>::max();
  int64_t lifetimeMs = 0;
  int64_t expiryDate = 0;
  // With now at 1000000 ms and 3600 s, the lifetime is 3600000 ms and the expiry 4600000. The
  // builtins report overflow instead of running into undefined signed arithmetic; the product is
  // checked first because the sum uses it.
  if (__builtin_mul_overflow(expiresInSeconds, kMsPerSecond, &lifetimeMs) ||
      __builtin_add_overflow(nowMs, lifetimeMs, &expiryDate)) {
    return saturated;
  }
  return expiryDate;
}

std::string mergeGeminiRefresh(std::string_view original, const std::string& fileRefreshToken,
                               const GeminiTokenResponse& refreshed) {
  // The whole document is parsed and only the members below are set, so unrelated members of the
  // file are kept.
  auto root = nlohmann::json::parse(original);
  if (!root.is_object()) throw geminiRejected("malformed credentials");
  root["access_token"] = refreshed.accessToken;
  // When the answer brings no new refresh token, the one just presented is written back, so the
  // file still holds one for the next renewal.
  root["refresh_token"] = refreshed.refreshToken.value_or(fileRefreshToken);
  // Unlike "scope" and "id_token", which stay as they were when absent from the answer, the type
  // is reset to "Bearer".
  root["token_type"] = refreshed.tokenType.value_or("Bearer");
  if (refreshed.scope) root["scope"] = *refreshed.scope;
  if (refreshed.idToken) root["id_token"] = *refreshed.idToken;
  // The lifetime counts from the moment of the merge, after the answer has arrived.
  root["expiry_date"] = geminiExpiryDate(
      platform::currentTimeMs(), refreshed.expiresIn.value_or(kGeminiDefaultExpiresInSeconds));
  // Dumping throws type_error for a string that is not valid UTF-8; freshText writes only after
  // this function returns, so the old file stays.
  try {
    return root.dump(2) + "\n";
  } catch (const nlohmann::json::type_error&) {
    throw geminiRejected("credentials encode error");
  }
}

// Bytes that may stand unescaped in a form value. "&", "=", "+", "%" and the space are not among
// them, since a form decoder gives the first four a meaning of their own and a space must not
// appear raw.
bool isGeminiFormSafe(unsigned char byte) {
  if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9'))
    return true;
  return std::string_view("-._~!$'()*,;:@/?").find(static_cast<char>(byte)) !=
         std::string_view::npos;
}

}  // namespace

std::filesystem::path GeminiCLIAuth::defaultPath() { return defaultPath(Paths::homeDir()); }

std::filesystem::path GeminiCLIAuth::defaultPath(const std::filesystem::path& home) {
  return home / ".gemini" / "oauth_creds.json";
}

Credential GeminiCLIAuth::fresh(platform::HttpClient& http, const CLILoginSettings& settings,
                                const std::filesystem::path& path, bool forceRefresh) {
  const auto text = CLILoginFile::freshText(
      path, forceRefresh,
      [](std::string_view fileText) {
        auto creds = decodeGeminiCreds(fileText);
        // The expiry comes from the file and not from the token, so the access token is treated as
        // opaque and never decoded here.
        return CLILoginFile::Tokens{std::move(creds.accessToken), std::move(creds.refreshToken),
                                    isExpiring(creds.expiryDate, platform::currentTimeMs())};
      },
      [&http, &settings](std::string_view fileText, const std::string& refreshToken) {
        return mergeGeminiRefresh(fileText, refreshToken,
                                  requestGeminiRefresh(http, settings, refreshToken));
      });
  return parse(text);
}

Credential GeminiCLIAuth::load(const std::filesystem::path& path) {
  return parse(CLILoginFile::read(path));
}

Credential GeminiCLIAuth::parse(std::string_view text) {
  auto creds = decodeGeminiCreds(text);
  // Integer division drops the fraction: 4600999 ms becomes 4600 s, never later than the file's
  // own expiry for times after 1970.
  return Credential::oauth(std::move(creds.accessToken), std::move(creds.refreshToken),
                           creds.expiryDate / 1000);
}

bool GeminiCLIAuth::isExpiring(int64_t expiryDateMs, int64_t nowMs) {
  // Tested by subtraction because the sum below would overflow for such a clock, which is
  // undefined for signed integers.
  if (nowMs > std::numeric_limits<int64_t>::max() - kRefreshSkewMs) return true;
  return nowMs + kRefreshSkewMs >= expiryDateMs;
}

std::string GeminiCLIAuth::formEncode(std::string_view text) {
  constexpr std::string_view kHexDigits = "0123456789ABCDEF";
  std::string encoded;
  encoded.reserve(text.size());
  for (const char character : text) {
    // Where char is signed, bytes from 0x80 up are negative, and shifting them would give a wrong
    // index into the digit table.
    const auto byte = static_cast<unsigned char>(character);
    if (isGeminiFormSafe(byte)) {
      encoded += character;
      continue;
    }
    // High four bits first, then the low four: "+" is 0x2B and becomes "%2B", a space becomes
    // "%20". A multi-byte UTF-8 character is escaped byte by byte.
    encoded += '%';
    encoded += kHexDigits[byte >> 4];
    encoded += kHexDigits[byte & 0x0F];
  }
  return encoded;
}

}  // namespace brivel::agent
