#pragma once

#include <map>
#include <string>
#include <vector>

#include "app_runtime/models/models_cache_entry.hpp"
#include "platform/json_fwd.hpp"

namespace brivel::runtime {

/// The models of one route source, as fetched at `fetchedAt` (whole seconds since the epoch,
/// in decimal).
struct ModelsCacheSource {
  std::string fetchedAt{};
  std::vector<ModelsCacheEntry> models{};

  bool operator==(const ModelsCacheSource&) const = default;
};

/// The root of the catalogue cache and of its seed: model records grouped by the route
/// source that reaches them ("brivel", "anthropic", "openai-codex", ...).
struct ModelsCacheFile {
  std::map<std::string, ModelsCacheSource> sources{};

  bool operator==(const ModelsCacheFile&) const = default;
};

void to_json(Json& json, const ModelsCacheSource& source);
void from_json(const Json& json, ModelsCacheSource& source);
/// One bad entry anywhere fails the whole document.
void to_json(Json& json, const ModelsCacheFile& file);
void from_json(const Json& json, ModelsCacheFile& file);

}  // namespace brivel::runtime
