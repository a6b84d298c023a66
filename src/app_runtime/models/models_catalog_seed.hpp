#pragma once

#include <string_view>

namespace brivel::runtime {

/// The catalogue seed shipped inside the program (models_catalog_seed.json beside this
/// header, compiled in by the build): a ModelsCacheFile document, used whenever the cache is
/// missing or empty.
[[nodiscard]] std::string_view modelsCatalogSeed();

}  // namespace brivel::runtime
