#pragma once

#include <optional>
#include <string>

namespace brivel::runtime {

/// What the app knows of one command-line tool's login. A plain value.
struct CLIIntegrationStatus {
  /// Detected and not switched off: the only field that decides whether routes are offered.
  bool connected = false;
  /// The tool's credential file holds a login, whatever the switch says.
  bool detected = false;
  /// The user switched the integration off.
  bool disabled = false;
  std::optional<std::string> accountEmail;
  /// The plan, found for Codex only.
  std::optional<std::string> tierLabel;

  /// Nothing detected, nothing switched off.
  static CLIIntegrationStatus disconnected() { return {}; }

  bool operator==(const CLIIntegrationStatus&) const = default;
};

}  // namespace brivel::runtime
