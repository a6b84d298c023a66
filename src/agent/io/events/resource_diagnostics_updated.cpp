/*
 * Converts the list of resource problems to and from a one-key object.
 */
#include "agent/io/events/resource_diagnostics_updated.hpp"

#include "platform/json_coding.hpp"

namespace brivel::agent {

void to_json(Json& json, const ResourceDiagnosticsUpdated& payload) {
  json = Json::object();
  // Written for an empty list too, since reading requires the key.
  platform::set(json, "diagnostics", payload.diagnostics);
}

void from_json(const Json& json, ResourceDiagnosticsUpdated& payload) {
  platform::requireObject(json);
  payload.diagnostics = platform::required<std::vector<ResourceDiagnostic>>(json, "diagnostics");
}

}  // namespace brivel::agent
