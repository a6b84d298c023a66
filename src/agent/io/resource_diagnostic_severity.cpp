/*
 * Maps the severities to their raw texts and back, and codes them as JSON strings through the same
 * two functions. The two mappings must change together, or a written severity could not be read
 * again.
 */
#include "agent/io/resource_diagnostic_severity.hpp"

#include <string>

#include "platform/json_coding.hpp"

namespace brivel::agent {

std::string_view toString(ResourceDiagnosticSeverity severity) {
  switch (severity) {
    case ResourceDiagnosticSeverity::warning:
      return "warning";
    case ResourceDiagnosticSeverity::error:
      return "error";
  }
  // Reached only for a value outside the enumerators, such as one made by a cast.
  return "error";
}

std::optional<ResourceDiagnosticSeverity> resourceDiagnosticSeverityFromString(
    std::string_view text) {
  if (text == "warning") return ResourceDiagnosticSeverity::warning;
  if (text == "error") return ResourceDiagnosticSeverity::error;
  return std::nullopt;
}

void to_json(Json& json, ResourceDiagnosticSeverity severity) {
  json = std::string(toString(severity));
}

void from_json(const Json& json, ResourceDiagnosticSeverity& severity) {
  const auto text = platform::decodeString(json);
  const auto parsed = resourceDiagnosticSeverityFromString(text);
  // The dereference below relies on this call throwing for an unknown text.
  if (!parsed) platform::throwUnknownCase("ResourceDiagnosticSeverity", text);
  severity = *parsed;
}

}  // namespace brivel::agent
