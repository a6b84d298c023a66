/*
 * Compares diagnostics and codes them as JSON objects. The path is the one member that may be
 * missing, and an empty path is still written.
 */
#include "agent/io/resource_diagnostic.hpp"

#include <string_view>

#include "platform/json_coding.hpp"
#include "platform/unicode_text.hpp"

namespace brivel::agent {

// The texts go through textEquals because a defaulted comparison would go by bytes: "é" as one
// code point and as "e" plus a combining accent would then differ.
bool operator==(const ResourceDiagnostic& left, const ResourceDiagnostic& right) {
  return left.severity == right.severity && platform::textEquals(left.source, right.source) &&
         platform::textEquals(left.path, right.path) &&
         platform::textEquals(left.message, right.message);
}

void to_json(Json& json, const ResourceDiagnostic& diagnostic) {
  json = Json::object();
  platform::set(json, "severity", diagnostic.severity);
  platform::set(json, "source", diagnostic.source);
  platform::setIfPresent(json, "path", diagnostic.path);
  platform::set(json, "message", diagnostic.message);
}

// The fields are replaced one after another, so a read that throws leaves the earlier ones already
// changed.
void from_json(const Json& json, ResourceDiagnostic& diagnostic) {
  platform::requireObject(json);
  diagnostic.severity = platform::required<ResourceDiagnosticSeverity>(json, "severity");
  diagnostic.source = platform::required<std::string>(json, "source");
  diagnostic.path = platform::optional<std::string>(json, "path");
  diagnostic.message = platform::required<std::string>(json, "message");
}

}  // namespace brivel::agent
