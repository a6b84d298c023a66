/*
 * Carries a model change between its struct and JSON, the provider and model lying flat beside the
 * shared entry fields.
 */
#include "agent/session/model_change_entry.hpp"

#include "agent/session/session_entry_fields.hpp"

namespace brivel::agent {

void to_json(Json& json, const ModelChangeEntry& entry) {
  if (!json.is_object()) json = Json::object();
  session_entry_fields::write(json, entry);
  platform::set(json, "provider", entry.provider);
  platform::set(json, "modelId", entry.modelId);
}

void from_json(const Json& json, ModelChangeEntry& entry) {
  session_entry_fields::read(json, entry);
  entry.provider = platform::required<std::string>(json, "provider");
  // A failure here leaves the other fields already overwritten.
  entry.modelId = platform::required<std::string>(json, "modelId");
}

}  // namespace brivel::agent
