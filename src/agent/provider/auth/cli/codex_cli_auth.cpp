/*
 * Turns the Codex login file into an oauth credential and renews its tokens over HTTP when needed.
 * The fresh path hands CLILoginFile::freshText two callbacks: one decodes the file's tokens and
 * judges their expiry, the other posts the refresh token as JSON and merges the answer into the
 * file's text. freshText does the locking, re-reading and writing, and whatever text it returns
 * goes through the same parse that load uses. The expiry is not a field of the file; it is dug out
 * of the access token itself.
 */
#include "agent/provider/auth/cli/codex_cli_auth.hpp"

#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "agent/config/cli_login_settings.hpp"
#include "agent/config/paths.hpp"
#include "agent/errors/agent_error.hpp"
#include "agent/provider/auth/cli/cli_http_reply.hpp"
#include "agent/provider/auth/cli/cli_login_file.hpp"
#include "platform/base64.hpp"
#include "platform/clock.hpp"
#include "platform/http/http_client.hpp"
#include "platform/http/http_request.hpp"
#include "platform/json_coding.hpp"

namespace brivel::agent {
namespace {

struct CodexFileTokens {
  std::string accessToken;
  std::string refreshToken;
};

// What the token endpoint answered; a member it left out (or sent as null) stays absent.
struct CodexTokenResponse {
  std::optional<std::string> idToken;
  std::optional<std::string> accessToken;
  std::optional<std::string> refreshToken;
};

AgentError codexRejected(std::string message) {
  return AgentError::auth(AuthFailure::rejected(std::move(message)));
}

// Both tokens must be present as strings. Broken JSON, a root or "tokens" that is no object, and a
// missing token all surface as the same rejected error, which differs from the missing error of an
// unreadable file.
CodexFileTokens decodeCodexAuthFile(std::string_view text) {
  try {
    const auto root = platform::parseJson(text);
    platform::requireObject(root);
    const auto* tokens = platform::findMember(root, "tokens");
    // findMember reports absence by a null pointer; throwing the decoder's own error type here
    // lets the catch below treat it like the other malformed cases.
    if (tokens == nullptr) throw platform::JsonDecodingError::keyNotFound("tokens");
    platform::requireObject(*tokens);
    return {platform::required<std::string>(*tokens, "access_token"),
            platform::required<std::string>(*tokens, "refresh_token")};
  } catch (const platform::JsonDecodingError&) {
    throw codexRejected("Codex CLI credentials malformed");
  }
}

// Absent members are legal here, but a member of the wrong type or a root that is no object is a
// decode error.
CodexTokenResponse decodeCodexTokenResponse(std::string_view body) {
  try {
    const auto root = platform::parseJson(body);
    platform::requireObject(root);
    return {platform::optional<std::string>(root, "id_token"),
            platform::optional<std::string>(root, "access_token"),
            platform::optional<std::string>(root, "refresh_token")};
  } catch (const platform::JsonDecodingError&) {
    throw codexRejected("OAuth refresh decode error");
  }
}

CodexTokenResponse requestCodexRefresh(platform::HttpClient& http, const CLILoginSettings& settings,
                                       const std::string& refreshToken) {
  platform::HttpRequest request;
  request.method = platform::HttpMethod::post;
  request.url = settings.codexTokenURL;
  request.headers = {{"Content-Type", "application/json"}, {"Accept", "application/json"}};
  auto body = Json::object();
  platform::set(body, "client_id", settings.codexClientID);
  platform::set(body, "grant_type", std::string("refresh_token"));
  platform::set(body, "refresh_token", refreshToken);
  request.body = platform::dumpJson(body);
  request.timeouts.idle = std::chrono::seconds(60);

  return decodeCodexTokenResponse(CLIHttpReply::sendRefresh(http, request, "OAuth refresh"));
}

// The file's JSON with the answer's tokens put into "tokens"; everything else is kept. Written
// anew, pretty-printed with keys sorted at every level (the plain json type keeps members in a
// std::map).
std::string mergeCodexRefresh(std::string_view original, const CodexTokenResponse& refreshed) {
  // freshText has already run the inspect callback on this same text, so a file that is no login
  // is turned away before the token request is made.
  auto root = nlohmann::json::parse(original);
  if (!root.is_object()) throw codexRejected("malformed credentials");
  // Works on a copy of the old "tokens" object, so members this code does not know survive when
  // the copy is put back below.
  auto tokens = root.contains("tokens") && root["tokens"].is_object() ? root["tokens"]
                                                                      : nlohmann::json::object();
  // A token the answer left out keeps its old value; a service that does not rotate the refresh
  // token therefore leaves the file's one in place.
  if (refreshed.idToken) tokens["id_token"] = *refreshed.idToken;
  if (refreshed.accessToken) tokens["access_token"] = *refreshed.accessToken;
  if (refreshed.refreshToken) tokens["refresh_token"] = *refreshed.refreshToken;
  root["tokens"] = std::move(tokens);
  // The json library's dump throws type_error when a string is not valid UTF-8. The file has not
  // been written yet at this point.
  try {
    return root.dump(2) + "\n";
  } catch (const nlohmann::json::type_error&) {
    throw codexRejected("credentials encode error");
  }
}

}  // namespace

std::filesystem::path CodexCLIAuth::defaultPath() { return defaultPath(Paths::homeDir()); }

std::filesystem::path CodexCLIAuth::defaultPath(const std::filesystem::path& home) {
  return home / ".codex" / "auth.json";
}

Credential CodexCLIAuth::fresh(platform::HttpClient& http, const CLILoginSettings& settings,
                               const std::filesystem::path& path, bool forceRefresh) {
  // Both callbacks run inside freshText, which does not keep them, so capturing http and settings
  // by reference is sound.
  const auto text = CLILoginFile::freshText(
      path, forceRefresh,
      [](std::string_view fileText) {
        auto tokens = decodeCodexAuthFile(fileText);
        // Read before the token is moved out on the next line. An unreadable expiry becomes 0,
        // which isExpiring takes as due, so such a token is renewed.
        const auto expiresAt = jwtExpClaim(tokens.accessToken).value_or(0);
        return CLILoginFile::Tokens{std::move(tokens.accessToken), std::move(tokens.refreshToken),
                                    isExpiring(expiresAt, nowSeconds())};
      },
      [&http, &settings](std::string_view fileText, const std::string& refreshToken) {
        return mergeCodexRefresh(fileText, requestCodexRefresh(http, settings, refreshToken));
      });
  return parse(text);
}

Credential CodexCLIAuth::load(const std::filesystem::path& path) {
  return parse(CLILoginFile::read(path));
}

Credential CodexCLIAuth::parse(std::string_view text) {
  auto tokens = decodeCodexAuthFile(text);
  // Must precede the call below, which moves the access token away.
  const auto expiresAt = jwtExpClaim(tokens.accessToken).value_or(0);
  return Credential::oauth(std::move(tokens.accessToken), std::move(tokens.refreshToken),
                           expiresAt);
}

std::optional<int64_t> CodexCLIAuth::jwtExpClaim(std::string_view token) {
  const auto firstDot = token.find('.');
  if (firstDot == std::string_view::npos) return std::nullopt;
  // For "h.p.s" this leaves "p.s" and the next line cuts it to "p". With no second dot, as in
  // "h.p", find gives npos and the whole rest is kept.
  auto payloadText = token.substr(firstDot + 1);
  payloadText = payloadText.substr(0, payloadText.find('.'));
  const auto bytes = platform::decodeBase64Url(payloadText);
  if (!bytes) return std::nullopt;
  const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  // Nesting depth is checked before parsing. The parse is told not to throw, so bad JSON yields a
  // discarded value, which the is_object test then turns into no expiry.
  if (!platform::isWithinJsonDepthLimit(text)) return std::nullopt;
  const auto payload = nlohmann::json::parse(text, nullptr, false);
  if (!payload.is_object()) return std::nullopt;
  const auto exp = payload.find("exp");
  if (exp == payload.end()) return std::nullopt;
  // The library stores non-negative integers as unsigned, and is_number_integer is true for those
  // too, so this case has to come first to catch values above the int64 maximum.
  if (exp->is_number_unsigned()) {
    const auto value = exp->get<uint64_t>();
    if (value > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
    return static_cast<int64_t>(value);
  }
  if (exp->is_number_integer()) return exp->get<int64_t>();
  if (!exp->is_number_float()) return std::nullopt;
  // Range-checked before the conversion, which is undefined for values beyond int64.
  constexpr double kInt64Bound = 9223372036854775808.0;
  // 1700000000.9 becomes 1700000000. The bound is 2 to the 63rd, which a double holds exactly: the
  // lower end is included, the upper is not. The negated test below also rejects NaN.
  const double value = std::trunc(exp->get<double>());
  if (!(value >= -kInt64Bound && value < kInt64Bound)) return std::nullopt;
  return static_cast<int64_t>(value);
}

bool CodexCLIAuth::isExpiring(int64_t expiresAt, int64_t nowSeconds) {
  // Saturating: a clock near the end of the range must not wrap into "far from expiry".
  if (nowSeconds > std::numeric_limits<int64_t>::max() - kRefreshSkewSeconds) return true;
  // With expiresAt 1000, a clock of 939 gives 999 and the token is kept; 940 gives 1000 and it is
  // renewed.
  return nowSeconds + kRefreshSkewSeconds >= expiresAt;
}

int64_t CodexCLIAuth::nowSeconds() { return platform::currentTimeMs() / 1000; }

}  // namespace brivel::agent
