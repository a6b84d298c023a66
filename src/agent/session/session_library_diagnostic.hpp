#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/json_fwd.hpp"

namespace brivel::agent {

/// How grave a problem met while listing is. Stored as its exact, case-sensitive text.
enum class SessionLibraryDiagnosticSeverity { warning, error };

[[nodiscard]] std::string_view toString(SessionLibraryDiagnosticSeverity value);
/// The case whose text is exactly `text`; none for any other text, capitalised ones included.
[[nodiscard]] std::optional<SessionLibraryDiagnosticSeverity> sessionLibraryDiagnosticSeverityFromString(
    std::string_view text);

/// One problem met while listing, reported in place of failing the listing. A plain value.
struct SessionLibraryDiagnostic {
  SessionLibraryDiagnosticSeverity severity = SessionLibraryDiagnosticSeverity::error;
  /// What the library was doing, as a short fixed text.
  std::string operation;
  /// The directory concerned.
  std::string path;
  /// The underlying error's description; no caller parses it.
  std::string reason;

  bool operator==(const SessionLibraryDiagnostic&) const = default;
};

/// Writes all four keys.
void to_json(Json& json, const SessionLibraryDiagnostic& value);
/// Requires all four keys and one of the two severity texts; other keys are ignored.
void from_json(const Json& json, SessionLibraryDiagnostic& value);

}  // namespace brivel::agent
