#pragma once

#include <optional>
#include <string>

#include "agent/io/resource_diagnostic_severity.hpp"
#include "platform/json_fwd.hpp"

namespace brivel::agent {

/// One problem met while loading a harness resource (a skill, a prompt template, a context
/// file). Loaders skip what they cannot use and report it with one of these instead of
/// failing. A plain value; texts compare by canonical equivalence.
struct ResourceDiagnostic {
  ResourceDiagnosticSeverity severity = ResourceDiagnosticSeverity::warning;
  /// The kind of resource whose loader reported the problem ("skills", "context", ...).
  std::string source;
  /// The file or directory concerned; an empty path is still a present one.
  std::optional<std::string> path;
  /// The problem in words, as shown to the user.
  std::string message;

  friend bool operator==(const ResourceDiagnostic& left, const ResourceDiagnostic& right);
};

void to_json(Json& json, const ResourceDiagnostic& diagnostic);
void from_json(const Json& json, ResourceDiagnostic& diagnostic);

}  // namespace brivel::agent
