/*
 * Maps listing problems and their severity to JSON and back; the two severity functions must know
 * the same texts, or a written diagnostic could not be read again.
 */
#include "agent/session/session_library_diagnostic.hpp"

#include "platform/json_coding.hpp"

namespace brivel::agent {

std::string_view toString(SessionLibraryDiagnosticSeverity value) {
  switch (value) {
    case SessionLibraryDiagnosticSeverity::warning:
      return "warning";
    case SessionLibraryDiagnosticSeverity::error:
      return "error";
  }
  // Reached only by a value cast from outside the enumerators; leaving out a default lets the
  // compiler warn when a new enumerator has no case.
  return "error";
}

std::optional<SessionLibraryDiagnosticSeverity> sessionLibraryDiagnosticSeverityFromString(
    std::string_view text) {
  if (text == "warning") return SessionLibraryDiagnosticSeverity::warning;
  if (text == "error") return SessionLibraryDiagnosticSeverity::error;
  return std::nullopt;
}

void to_json(Json& json, const SessionLibraryDiagnostic& value) {
  json = Json::object();
  platform::set(json, "severity", std::string(toString(value.severity)));
  platform::set(json, "operation", value.operation);
  platform::set(json, "path", value.path);
  platform::set(json, "reason", value.reason);
}

void from_json(const Json& json, SessionLibraryDiagnostic& value) {
  platform::requireObject(json);
  const auto severityText = platform::required<std::string>(json, "severity");
  const auto severity = sessionLibraryDiagnosticSeverityFromString(severityText);
  if (!severity) {
    // throwUnknownCase is given only the type name and the text, so its error is caught here and
    // thrown again with the "severity" key added.
    try {
      platform::throwUnknownCase("SessionLibraryDiagnosticSeverity", severityText);
    } catch (const platform::JsonDecodingError& error) {
      throw error.within("severity");
    }
  }
  value.severity = *severity;
  value.operation = platform::required<std::string>(json, "operation");
  value.path = platform::required<std::string>(json, "path");
  value.reason = platform::required<std::string>(json, "reason");
}

}  // namespace brivel::agent
