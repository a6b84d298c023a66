/*
 * Works out from files under the home folder whether the Codex and Gemini command-line tools are
 * logged in, and combines that with the user's off switch. refresh, verify and setDisabled all go
 * through computeStatus, which runs the tool's detector, and then store, which publishes the new
 * status map. The switched-off set is not cached but parsed from the preferences whenever it is
 * needed. A credential file that is missing or malformed ends as "not detected", not as an error.
 * setDisabled alone also writes the preference and starts the change callback.
 */
#include "app_runtime/accounts/cli_integrations.hpp"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "app_runtime/support/preferences.hpp"
#include "app_runtime/support/preferences_error.hpp"
#include "platform/base64.hpp"
#include "platform/file/file_contents.hpp"
#include "platform/json_coding.hpp"

namespace brivel::runtime {
namespace {

namespace fs = std::filesystem;

// The tools' credential files are a few kilobytes; anything far larger is not one of them.
constexpr std::size_t kMaxCLICredentialFileBytes = 1024 * 1024;

// What a detector found, before the user's switch is applied. The email and plan may stay empty
// while detected is true, because they come from data a login can lack.
struct DetectionResult {
  bool detected = false;
  std::optional<std::string> accountEmail;
  std::optional<std::string> tierLabel;
};

// The file's top-level JSON object; nothing when it is missing, unreadable, too large or holds
// anything else.
std::optional<Json> readCLIJsonObject(const fs::path& file) {
  std::optional<std::string> bytes;
  try {
    bytes = platform::readFileIfExists(file, kMaxCLICredentialFileBytes);
  } catch (const fs::filesystem_error&) {
    return std::nullopt;  // unreadable counts as no login
  }
  // The nesting check runs on the raw bytes, so text nested too deeply never reaches the parser.
  if (!bytes || !platform::isWithinJsonDepthLimit(*bytes)) return std::nullopt;
  // With exceptions turned off, malformed text yields a discarded value. That is not an object
  // either, so the next check covers both cases.
  auto document = Json::parse(*bytes, nullptr, false);
  if (!document.is_object()) return std::nullopt;
  return document;
}

// The member's text, when it is present and a JSON string.
std::optional<std::string> textMember(const Json& object, const std::string& key) {
  // Callers may pass a member whose type they have not checked, such as the profile claim; one
  // that is no object simply has no text.
  if (!object.is_object()) return std::nullopt;
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

// The claims of a JWT, read without checking its signature: they only label the account.
std::optional<Json> decodeJwtClaims(std::string_view token) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  // Splits at the dots and drops empty pieces: "a.b.c" gives three, "a..c" gives two and is
  // refused below. Without a further dot, end becomes the text's size and start then moves one
  // past it, which ends the loop.
  while (start <= token.size()) {
    const auto end = std::min(token.find('.', start), token.size());
    if (end > start) pieces.push_back(token.substr(start, end - start));
    start = end + 1;
  }
  if (pieces.size() != 3) return std::nullopt;
  std::string payload(pieces[1]);
  // JWTs use the URL-safe Base64 alphabet, so its two special characters are mapped back to the
  // standard ones before decoding.
  std::replace(payload.begin(), payload.end(), '-', '+');
  std::replace(payload.begin(), payload.end(), '_', '/');
  // JWTs also leave out the padding. A payload of 10 characters has remainder 2 and gets two "=",
  // which makes 12, a multiple of four.
  if (const auto remainder = payload.size() % 4; remainder > 0) {
    payload.append(4 - remainder, '=');
  }
  const auto bytes = platform::decodeBase64(payload);
  if (!bytes) return std::nullopt;
  // Only a view into the decoded bytes, so it must not outlive them.
  const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  if (!platform::isWithinJsonDepthLimit(text)) return std::nullopt;
  auto claims = Json::parse(text, nullptr, false);
  if (!claims.is_object()) return std::nullopt;
  return claims;
}

// Each word's first character upper-cased and the rest lower-cased; words are split by
// spaces, tabs and line ends only.
std::string capitalizedPlanLabel(std::string_view text) {
  std::string result(text);
  // Starts as true so that the first word is capitalized without a space before it: "PRO plan"
  // becomes "Pro Plan". A character that is no letter also ends the word start, so "5X" becomes
  // "5x".
  bool isWordStart = true;
  for (auto& character : result) {
    if (character == ' ' || character == '\t' || character == '\n' || character == '\r') {
      isWordStart = true;
      continue;
    }
    if (isWordStart && character >= 'a' && character <= 'z') {
      character = static_cast<char>(character - 'a' + 'A');
    } else if (!isWordStart && character >= 'A' && character <= 'Z') {
      character = static_cast<char>(character - 'A' + 'a');
    }
    isWordStart = false;
  }
  return result;
}

// The login is settled by the access token alone, before its claims are read. A token that cannot
// be decoded as a JWT therefore still counts as detected, only without email and plan.
DetectionResult detectCodexLogin(const fs::path& home, const std::string& claimsOrigin) {
  const auto auth = readCLIJsonObject(home / ".codex" / "auth.json");
  if (!auth) return {};
  const auto tokens = auth->find("tokens");
  if (tokens == auth->end() || !tokens->is_object()) return {};
  const auto accessToken = textMember(*tokens, "access_token");
  if (!accessToken) return {};
  DetectionResult result;
  result.detected = true;
  const auto claims = decodeJwtClaims(*accessToken);
  if (!claims) return result;
  if (const auto profile = claims->find(claimsOrigin + "/profile"); profile != claims->end()) {
    result.accountEmail = textMember(*profile, "email");
  }
  if (const auto plan = claims->find(claimsOrigin + "/auth"); plan != claims->end()) {
    if (const auto planType = textMember(*plan, "chatgpt_plan_type")) {
      result.tierLabel = capitalizedPlanLabel(*planType);
    }
  }
  return result;
}

// The token and the account's email live in separate files. Only the first decides about the
// login; without the second the email stays empty.
DetectionResult detectGeminiLogin(const fs::path& home) {
  const auto credentials = readCLIJsonObject(home / ".gemini" / "oauth_creds.json");
  if (!credentials || !textMember(*credentials, "access_token")) return {};
  DetectionResult result;
  result.detected = true;
  if (const auto accounts = readCLIJsonObject(home / ".gemini" / "google_accounts.json")) {
    result.accountEmail = textMember(*accounts, "active");
  }
  return result;
}

}  // namespace

// Both tools get an entry here, so either can be looked up in the map before the first refresh.
CLIIntegrations::CLIIntegrations(Options options, std::shared_ptr<Preferences> preferences,
                                 MainExecutor main)
    : options_(std::move(options)),
      preferences_(std::move(preferences)),
      main_(std::move(main)),
      statuses_({{CLIIntegrationProvider::codex, CLIIntegrationStatus::disconnected()},
                 {CLIIntegrationProvider::gemini, CLIIntegrationStatus::disconnected()}}) {}

std::set<CLIIntegrationProvider> CLIIntegrations::disabledProviders() const {
  // A missing preference reads as empty text, whose single empty piece names no tool. Unknown
  // names are skipped and repeated ones collapse in the set: "codex,other,codex" gives just Codex.
  const auto raw = preferences_->string(disabledStorageKey).value_or("");
  std::set<CLIIntegrationProvider> disabled;
  std::size_t start = 0;
  while (start <= raw.size()) {
    const auto end = std::min(raw.find(',', start), raw.size());
    if (const auto provider =
            cliIntegrationProviderFromString(std::string_view(raw).substr(start, end - start))) {
      disabled.insert(*provider);
    }
    start = end + 1;
  }
  return disabled;
}

void CLIIntegrations::refresh() {
  // Read once, so both statuses rest on the same stored switches. Each store publishes on its own,
  // so observers briefly see the new Codex status beside the previous Gemini one.
  const auto disabled = disabledProviders();
  for (const auto provider : allCLIIntegrationProviders) {
    store(provider, computeStatus(provider, disabled.contains(provider)));
  }
}

CLIIntegrationStatus CLIIntegrations::verify(CLIIntegrationProvider provider) {
  auto status = computeStatus(provider, disabledProviders().contains(provider));
  store(provider, status);
  return status;
}

void CLIIntegrations::setDisabled(CLIIntegrationProvider provider, bool disabled) {
  // Starts from the stored set so that the other tool's switch survives. Names the parser skipped
  // are not in it and disappear with the next write.
  auto providers = disabledProviders();
  if (disabled) {
    providers.insert(provider);
  } else {
    providers.erase(provider);
  }
  std::vector<std::string_view> rawValues;
  for (const auto each : providers) rawValues.push_back(toString(each));
  // Sorting by text makes the stored form depend only on which tools are off, not on the order of
  // the enum: both off is "codex,gemini".
  std::sort(rawValues.begin(), rawValues.end());
  std::string raw;
  for (const auto rawValue : rawValues) {
    if (!raw.empty()) raw += ',';
    raw += rawValue;
  }
  try {
    // Once the last tool is switched back on, the key is removed instead of holding empty text;
    // both read back as nothing disabled.
    if (raw.empty()) {
      preferences_->remove(disabledStorageKey);
    } else {
      preferences_->setString(disabledStorageKey, raw);
    }
  } catch (const PreferencesError&) {
    // The switch still takes effect for this run through the status below; only its memory
    // across restarts is lost, and the switch has no place to show an error.
  }
  store(provider, computeStatus(provider, disabled));
  if (onConfigChanged_) {
    // The callback is copied into the task, so replacing it later does not change which one this
    // task runs. It gets an empty completion because nothing here waits for it to finish.
    main_.post([callback = onConfigChanged_] { callback([] {}); });
  }
}

CLIIntegrationStatus CLIIntegrations::computeStatus(CLIIntegrationProvider provider,
                                                    bool disabled) const {
  // Detection runs whatever the switch says. A tool that is logged in but switched off thus ends
  // with detected true and connected false, and keeps its email and plan.
  DetectionResult result;
  switch (provider) {
    case CLIIntegrationProvider::codex:
      result = detectCodexLogin(options_.home, options_.codexClaimsOrigin);
      break;
    case CLIIntegrationProvider::gemini:
      result = detectGeminiLogin(options_.home);
      break;
  }
  return {.connected = result.detected && !disabled,
          .detected = result.detected,
          .disabled = disabled,
          .accountEmail = std::move(result.accountEmail),
          .tierLabel = std::move(result.tierLabel)};
}

void CLIIntegrations::store(CLIIntegrationProvider provider, const CLIIntegrationStatus& status) {
  // Changes a copy and publishes it whole, so the other tool's entry is carried over as it was.
  auto statuses = statuses_.value();
  statuses.insert_or_assign(provider, status);
  statuses_.publish(std::move(statuses));
}

}  // namespace brivel::runtime
