/*
 * Turns a settings document into JSON and back, lays one document over another, and supplies the
 * default provider and model. Absence is carried through every step: an unset field writes no key,
 * a merge falls through it to the base document, and only the two getters replace it with a
 * default.
 */
#include "agent/config/settings.hpp"

#include "platform/json_coding.hpp"

namespace brivel::agent {
namespace {

// Tests presence, not content, so an empty string in `other` still wins. The result refers to one
// of the arguments; merging copies it at once.
template <class T>
const std::optional<T>& preferOther(const std::optional<T>& base, const std::optional<T>& other) {
  return other ? other : base;
}

}  // namespace

std::string Settings::provider() const {
  return defaultProvider.value_or(std::string(defaultProviderID));
}

std::string Settings::model() const { return defaultModel.value_or(std::string(defaultModelID)); }

// If this document has retry {max_retries: 3} and `other` has retry {base_delay_ms: 500}, the
// result has only base_delay_ms.
Settings Settings::merging(const Settings& other) const {
  return Settings{
      .defaultProvider = preferOther(defaultProvider, other.defaultProvider),
      .defaultModel = preferOther(defaultModel, other.defaultModel),
      .defaultAgent = preferOther(defaultAgent, other.defaultAgent),
      .compaction = preferOther(compaction, other.compaction),
      .retry = preferOther(retry, other.retry),
      .ui = preferOther(ui, other.ui),
      .cliLogins = preferOther(cliLogins, other.cliLogins),
  };
}

void to_json(Json& json, const Settings& settings) {
  // An unset field must leave no key, since the file writer removes from the file each owned key
  // it does not find here.
  json = Json::object();
  platform::setIfPresent(json, "default_provider", settings.defaultProvider);
  platform::setIfPresent(json, "default_model", settings.defaultModel);
  platform::setIfPresent(json, "default_agent", settings.defaultAgent);
  platform::setIfPresent(json, "compaction", settings.compaction);
  platform::setIfPresent(json, "retry", settings.retry);
  platform::setIfPresent(json, "ui", settings.ui);
  platform::setIfPresent(json, "cli_logins", settings.cliLogins);
}

void from_json(const Json& json, Settings& settings) {
  platform::requireObject(json);
  settings.defaultProvider = platform::optional<std::string>(json, "default_provider");
  settings.defaultModel = platform::optional<std::string>(json, "default_model");
  settings.defaultAgent = platform::optional<std::string>(json, "default_agent");
  settings.compaction = platform::optional<CompactionSettings>(json, "compaction");
  settings.retry = platform::optional<RetrySettings>(json, "retry");
  settings.ui = platform::optional<UiSettings>(json, "ui");
  settings.cliLogins = platform::optional<CLILoginSettings>(json, "cli_logins");
}

}  // namespace brivel::agent
