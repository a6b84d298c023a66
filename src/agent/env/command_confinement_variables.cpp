#include "agent/env/command_confinement.hpp"

#include <algorithm>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

// Which inherited variables a confined command goes without.
namespace brivel::agent {

namespace {

// The variables a confined command goes without whatever they hold: ways out of the sandbox
// (proxies, the buses and agents, the display) and credentials named otherwise than below.
// Upper case, as names are compared without regard to case.
constexpr std::string_view kWithheldNames[] = {
    "HTTP_PROXY", "HTTPS_PROXY", "FTP_PROXY", "ALL_PROXY", "NO_PROXY",
    "DBUS_SESSION_BUS_ADDRESS", "DBUS_SYSTEM_BUS_ADDRESS", "SSH_AUTH_SOCK", "GPG_AGENT_INFO",
    "GNOME_KEYRING_CONTROL", "XDG_RUNTIME_DIR", "DISPLAY", "WAYLAND_DISPLAY", "SESSION_MANAGER",
    "BW_SESSION", "GIT_CONFIG"};
// What a credential's variable is called, as a word of its name anywhere in it ("API_KEY_PROD",
// "GITHUB_TOKEN2", "openaiApiKey"), also with a plural "S" ("API_KEYS", "SECRETS").
constexpr std::string_view kSecretWords[] = {"KEY", "PASS", "PAT", "AUTH",
                                             "AUTHORIZATION", "JWT", "CRED", "DSN"};
// The longer words also end a word ("PGPASSWORD", "GHTOKEN"): no other word ends so, while a
// word only starts with one ("TOKENIZERS_PARALLELISM" is no token's).
constexpr std::string_view kSecretWordEndings[] = {"TOKEN",      "SECRET", "PASSWORD", "PASSWD",
                                                   "PASSPHRASE", "APIKEY", "CREDENTIAL"};
// A name written as one word ("SECRETKEY", "dbpass", "SSHPASS") keeps its credential's word at
// its end, after a word that says what the credential opens or what kind it is. The short
// words end far more words than credentials ("MONKEY", "TURKEY", "BYPASS", "COMPASS"), so
// only these qualifiers make them one: a word ending in a qualifier and a short word counts.
constexpr std::string_view kRunTogetherQualifiers[] = {
    "API",    "ACCESS",  "AUTH",    "SECRET",  "PRIVATE", "MASTER",  "SIGNING", "ENCRYPTION",
    "CLIENT", "APP",     "SERVICE", "ACCOUNT", "SESSION", "LICENSE", "DEPLOY",  "ADMIN",
    "ROOT",   "USER",    "LOGIN",   "BOT",     "SSH",     "GPG",     "PGP",     "DB",
    "SQL",    "PG",      "REDIS",   "SMTP",    "MAIL",    "LDAP",    "FTP"};
constexpr std::string_view kRunTogetherSecretWords[] = {"KEY", "PASS", "PW", "PWD", "CRED"};
// A password's short forms, which as a name's first word mean something else: PWD and OLDPWD
// are the shell's folders, PW_ starts Playwright's settings.
constexpr std::string_view kPasswordShortForms[] = {"PWD", "PW"};
// Families of variables named after an account (OP_SESSION_my), and git's settings from the
// environment, which can carry a header with a token (GIT_CONFIG_KEY_0=http.extraHeader).
constexpr std::string_view kSecretPrefixes[] = {"OP_SESSION_", "GIT_CONFIG_"};
// A webhook's address is its secret, held in its path.
constexpr std::string_view kWebhookWord = "WEBHOOK";

bool isLower(char character) { return character >= 'a' && character <= 'z'; }
bool isUpper(char character) { return character >= 'A' && character <= 'Z'; }
char upperCased(char character) {
  return isLower(character) ? static_cast<char>(character - 'a' + 'A') : character;
}

// The words of a name, upper-cased: split at every character that is no letter (underscores,
// digits, dashes, dots), where lower case turns to upper ("apiKey") and before the last capital
// of a run that a lower-case letter follows ("APIKey": "API", "Key").
std::vector<std::string> wordsOf(std::string_view name) {
  std::vector<std::string> words;
  std::string word;
  for (std::size_t index = 0; index < name.size(); ++index) {
    const char character = name[index];
    if (!isLower(character) && !isUpper(character)) {
      if (!word.empty()) words.push_back(std::move(word));
      word.clear();
      continue;
    }
    const bool startsWord =
        index > 0 && isUpper(character) &&
        (isLower(name[index - 1]) ||
         (isUpper(name[index - 1]) && index + 1 < name.size() && isLower(name[index + 1])));
    if (startsWord && !word.empty()) {
      words.push_back(std::move(word));
      word.clear();
    }
    word.push_back(upperCased(character));
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

bool endsInRunTogetherSecret(std::string_view word) {
  for (const auto secretWord : kRunTogetherSecretWords) {
    if (!word.ends_with(secretWord)) continue;
    const auto before = word.substr(0, word.size() - secretWord.size());
    if (std::any_of(std::begin(kRunTogetherQualifiers), std::end(kRunTogetherQualifiers),
                    [before](std::string_view qualifier) { return before.ends_with(qualifier); })) {
      return true;
    }
  }
  return false;
}

bool isSecretWord(std::string_view word) {
  const auto matches = [](std::string_view candidate) {
    return std::find(std::begin(kSecretWords), std::end(kSecretWords), candidate) !=
               std::end(kSecretWords) ||
           std::any_of(
               std::begin(kSecretWordEndings), std::end(kSecretWordEndings),
               [candidate](std::string_view ending) { return candidate.ends_with(ending); }) ||
           endsInRunTogetherSecret(candidate);
  };
  return matches(word) ||
         (word.size() > 1 && word.ends_with('S') && matches(word.substr(0, word.size() - 1)));
}

bool isPasswordShortForm(std::string_view word) {
  return std::find(std::begin(kPasswordShortForms), std::end(kPasswordShortForms), word) !=
         std::end(kPasswordShortForms);
}

bool isSecretName(std::string_view name) {
  const auto words = wordsOf(name);
  for (std::size_t index = 0; index < words.size(); ++index) {
    if (isSecretWord(words[index]) || (index > 0 && isPasswordShortForm(words[index]))) {
      return true;
    }
    if (words[index] == "CONNECTION" && index + 1 < words.size() && words[index + 1] == "STRING") {
      return true;
    }
  }
  std::string upper(name);
  std::transform(upper.begin(), upper.end(), upper.begin(), upperCased);
  return std::find(std::begin(kWithheldNames), std::end(kWithheldNames), upper) !=
             std::end(kWithheldNames) ||
         std::any_of(std::begin(kSecretPrefixes), std::end(kSecretPrefixes),
                     [&upper](std::string_view prefix) { return upper.starts_with(prefix); }) ||
         upper.find(kWebhookWord) != std::string::npos;
}

// Whether `value` holds a URL with a user part (`postgres://user:password@host`,
// `https://key@sentry.example/1`): what stands there is a credential, a password or a key.
// Every URL in the value counts, as some variables hold a list of them.
bool holdsURLWithUser(std::string_view value) {
  for (auto found = value.find("://"); found != std::string_view::npos;
       found = value.find("://", found + 3)) {
    const auto authority = value.substr(found + 3);
    const auto end = std::min(authority.find_first_of("/?#, \t\n"), authority.size());
    if (authority.substr(0, end).find('@') != std::string_view::npos) return true;
  }
  return false;
}

bool isSettingNameCharacter(char character) {
  return isLower(character) || isUpper(character) || (character >= '0' && character <= '9') ||
         character == '_' || character == '.' || character == '-';
}

bool isBlank(char character) {
  return character == ' ' || character == '\t' || character == '\r' || character == '\n';
}

// Whether `value` sets a credential by name: a URL's query or parameters
// (`jdbc:postgresql://db/app?user=app&password=…`, `jdbc:sqlserver://db;password=…`), a
// connection string (`host=db password=…`, `Server=db; Pwd = …`), a program's option
// (`--password=…`, `-Ddb.password=…`), a JSON or other member (`{"private_key": …}`, also
// pretty-printed as `"api_key" : …`, in single quotes, or escaped in a string as `\"token\":`),
// YAML's `password: …` or a header's `Authorization: Bearer …`. The setting's name ends at
// `=`, or at `:` when it is quoted or a blank follows (so `jdbc:oracle:` and `/usr/bin:/bin`
// set nothing), with blanks between; it stands at the value's start or after a blank or one
// of `?&;,({"'`, and ends in a credential's word: one that only holds such a word
// (`StrictHostKeyChecking=no`) is left.
bool holdsCredentialSetting(std::string_view value) {
  for (std::size_t index = 0; index < value.size(); ++index) {
    const char sign = value[index];
    if (sign != '=' && sign != ':') continue;
    auto end = index;
    while (end > 0 && isBlank(value[end - 1])) --end;
    const bool quoted = end > 0 && (value[end - 1] == '"' || value[end - 1] == '\'');
    if (quoted) {
      --end;
      if (end > 0 && value[end - 1] == '\\') --end;
    }
    if (sign == ':' && !quoted && (index + 1 == value.size() || !isBlank(value[index + 1]))) {
      continue;
    }
    auto start = end;
    while (start > 0 && isSettingNameCharacter(value[start - 1])) --start;
    if (start == end) continue;
    if (start > 0 &&
        std::string_view(" \t\r\n?&;,({\"'").find(value[start - 1]) == std::string_view::npos) {
      continue;
    }
    const auto words = wordsOf(value.substr(start, end - start));
    if (!words.empty() && (isSecretWord(words.back()) || isPasswordShortForm(words.back()))) {
      return true;
    }
  }
  return false;
}

// Whether `value` holds an Oracle JDBC URL with a login (`jdbc:oracle:thin:app/password@db`),
// whose password stands before the host without a scheme's "//".
bool holdsOracleLogin(std::string_view value) {
  constexpr std::string_view kOracleScheme = "jdbc:oracle:";
  for (auto found = value.find(kOracleScheme); found != std::string_view::npos;
       found = value.find(kOracleScheme, found + 1)) {
    const auto rest = value.substr(found + kOracleScheme.size());
    const auto at = rest.find('@');
    if (at != std::string_view::npos && rest.substr(0, at).find('/') != std::string_view::npos) {
      return true;
    }
  }
  return false;
}

}  // namespace

bool CommandConfinement::isWithheldVariable(std::string_view name, std::string_view value) {
  return isSecretName(name) || holdsURLWithUser(value) || holdsCredentialSetting(value) ||
         holdsOracleLogin(value);
}

}  // namespace brivel::agent
