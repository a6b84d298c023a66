#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "agent/config/cli_login_settings.hpp"
#include "agent/config/compaction_settings.hpp"
#include "agent/config/retry_settings.hpp"
#include "agent/config/ui_settings.hpp"
#include "platform/json_fwd.hpp"

namespace brivel::agent {

/// One settings document: the global settings file or a project's. Every field is absent
/// unless the file sets it; `merging` lays a project document over the global one. A plain
/// value; reading it from JSON is strict (any mistyped or out-of-range field rejects the
/// whole document).
struct Settings {
  static constexpr std::string_view defaultProviderID = "brivel";
  static constexpr std::string_view defaultModelID = "openai/gpt-5.5";

  /// The top-level keys this document reads and writes; a settings file may hold others,
  /// which belong to someone else and are kept when the file is rewritten.
  static constexpr std::array<std::string_view, 7> ownedKeys = {
      "default_provider", "default_model", "default_agent", "compaction", "retry", "ui",
      "cli_logins"};

  std::optional<std::string> defaultProvider{};
  std::optional<std::string> defaultModel{};
  std::optional<std::string> defaultAgent{};
  std::optional<CompactionSettings> compaction{};
  std::optional<RetrySettings> retry{};
  std::optional<UiSettings> ui{};
  std::optional<CLILoginSettings> cliLogins{};

  /// `defaultProvider` when present (even when empty), else `defaultProviderID`.
  [[nodiscard]] std::string provider() const;
  /// `defaultModel` when present (even when empty), else `defaultModelID`.
  [[nodiscard]] std::string model() const;

  /// This document laid over by `other`: each top-level field comes from `other` when it has
  /// one. Nested records are taken whole, never combined field by field.
  [[nodiscard]] Settings merging(const Settings& other) const;

  bool operator==(const Settings&) const = default;
};

void to_json(Json& json, const Settings& settings);
void from_json(const Json& json, Settings& settings);

}  // namespace brivel::agent
