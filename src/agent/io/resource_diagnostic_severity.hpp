#pragma once

#include <optional>
#include <string_view>

#include "platform/json_fwd.hpp"

namespace brivel::agent {

/// How serious a problem met while loading a harness resource is. Stored and shown by its
/// raw text ("warning" or "error").
enum class ResourceDiagnosticSeverity { warning, error };

[[nodiscard]] std::string_view toString(ResourceDiagnosticSeverity severity);
/// The severity whose raw text is exactly `text` (case-sensitive); none for any other text.
[[nodiscard]] std::optional<ResourceDiagnosticSeverity> resourceDiagnosticSeverityFromString(
    std::string_view text);

void to_json(Json& json, ResourceDiagnosticSeverity severity);
void from_json(const Json& json, ResourceDiagnosticSeverity& severity);

}  // namespace brivel::agent
