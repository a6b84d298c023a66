#pragma once

#include <optional>
#include <string_view>

#include "app_runtime/models/models_cache_file.hpp"

namespace brivel::runtime {

/// Decodes the catalogue cache straight from its text, without building a JSON document
/// first: a cache of a few thousand models is decoded on the main thread whenever the file
/// changed, and the document alone would cost most of that time.
///
/// It takes only the plain form the catalogue itself writes: the known keys, each once, no
/// null, integers written as integers. Anything else gives none, and the caller decodes the
/// document the strict way, which gives the same value for every file this one accepts and
/// names the fault of a bad one. Pure; any thread.
class ModelsCacheQuickDecoder final {
 public:
  ModelsCacheQuickDecoder() = delete;

  [[nodiscard]] static std::optional<ModelsCacheFile> decode(std::string_view text);
};

}  // namespace brivel::runtime
