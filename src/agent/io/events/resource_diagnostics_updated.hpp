#pragma once

#include <vector>

#include "agent/io/resource_diagnostic.hpp"
#include "platform/json_fwd.hpp"

namespace brivel::agent {

/// Payload of the live-only `resourceDiagnosticsUpdated` event: the whole current list of
/// resource problems, in the order the resource provider returned them. An empty list says
/// that the earlier problems are gone.
struct ResourceDiagnosticsUpdated {
  std::vector<ResourceDiagnostic> diagnostics;

  bool operator==(const ResourceDiagnosticsUpdated&) const = default;
};

void to_json(Json& json, const ResourceDiagnosticsUpdated& payload);
void from_json(const Json& json, ResourceDiagnosticsUpdated& payload);

}  // namespace brivel::agent
