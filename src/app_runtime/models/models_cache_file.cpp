/*
 * Writes and reads the cache document, a root object whose "sources" member maps a source name to
 * its fetch time and models. Conversion nests from the root through each source to the model
 * records.
 */
#include "app_runtime/models/models_cache_file.hpp"

#include "platform/json_coding.hpp"

namespace brivel::runtime {

void to_json(Json& json, const ModelsCacheSource& source) {
  json = Json::object();
  platform::set(json, "fetched_at", source.fetchedAt);
  platform::set(json, "models", source.models);
}

void from_json(const Json& json, ModelsCacheSource& source) {
  platform::requireObject(json);
  source.fetchedAt = platform::required<std::string>(json, "fetched_at");
  source.models = platform::required<std::vector<ModelsCacheEntry>>(json, "models");
}

void to_json(Json& json, const ModelsCacheFile& file) {
  json = Json::object();
  platform::set(json, "sources", file.sources);
}

void from_json(const Json& json, ModelsCacheFile& file) {
  platform::requireObject(json);
  // Replaces the whole map; sources already held by the target are not merged with those read.
  file.sources = platform::required<std::map<std::string, ModelsCacheSource>>(json, "sources");
}

}  // namespace brivel::runtime
