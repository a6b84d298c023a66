#pragma once

#include <optional>
#include <string>
#include <vector>

#include "agent/harness/agent_runtime_diagnostic.hpp"
#include "agent/io/resource_diagnostic.hpp"
#include "agent/session/session_library_diagnostic.hpp"
#include "app/core/connection_banner_state.hpp"

namespace brivel::app {

/// Everything a window's diagnostics are derived from: the app-level error texts (start-up,
/// credentials, app, model catalogue, the window's failed session creation), the session
/// library's listing problems, and the runtime and resource problems of the session the window
/// shows (none on the welcome screen).
struct ConnectionDiagnosticSources {
  std::optional<std::string> bootstrapError;
  std::optional<std::string> credentialError;
  std::optional<std::string> appError;
  std::optional<std::string> catalogError;
  /// Why the last prompt of the welcome screen made no session ("create failed: …").
  std::optional<std::string> createFailure;
  std::vector<agent::SessionLibraryDiagnostic> sessionDiagnostics;
  std::optional<agent::AgentRuntimeDiagnostic> runtimeDiagnostic;
  std::vector<agent::ResourceDiagnostic> resourceDiagnostics;

  /// The banner state: the first app-level text present (even an empty one) with no lines;
  /// else the session, runtime and resource lines with their summary; none when there is
  /// nothing to report.
  [[nodiscard]] std::optional<ConnectionBannerState> bannerState() const;

  [[nodiscard]] std::vector<ConnectionDiagnosticDetail> sessionDiagnosticDetails() const;
  [[nodiscard]] std::vector<ConnectionDiagnosticDetail> runtimeDiagnosticDetails() const;
  [[nodiscard]] std::vector<ConnectionDiagnosticDetail> resourceDiagnosticDetails() const;

  /// "2 session issues, 1 runtime issue"; the empty text when all counts are 0.
  [[nodiscard]] static std::string diagnosticSummary(std::size_t sessionCount,
                                                     std::size_t runtimeCount,
                                                     std::size_t resourceCount);
  /// The headline of a runtime problem: by its suggested action, else by its source.
  [[nodiscard]] static std::string runtimeDiagnosticTitle(
      const agent::AgentRuntimeDiagnostic& diagnostic);
  /// A severity text with the first letter of each word upper-case and the rest lower-case.
  [[nodiscard]] static std::string capitalizedSeverity(const std::string& severity);
};

}  // namespace brivel::app
