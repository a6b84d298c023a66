#pragma once

#include <optional>
#include <string>

#include "platform/json_fwd.hpp"

namespace brivel::runtime {

/// The prices of one model as the catalogue gives them: each an optional decimal text, the
/// price in US dollars of one token. A plain value.
struct ModelPricing {
  std::optional<std::string> input{};
  std::optional<std::string> output{};
  std::optional<std::string> inputCacheRead{};
  std::optional<std::string> inputCacheWrite{};

  /// "$<input> / $<output> per 1M tokens", or none when either price is missing or is not
  /// one floating-point literal. Cache prices play no part.
  [[nodiscard]] std::optional<std::string> displayLabel() const;

  bool operator==(const ModelPricing&) const = default;
};

/// Keys "input", "output", "input_cache_read", "input_cache_write"; each optional, but a
/// present value must be a string (a number fails the document).
void to_json(Json& json, const ModelPricing& pricing);
void from_json(const Json& json, ModelPricing& pricing);

}  // namespace brivel::runtime
