#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "agent/messages/reasoning_level.hpp"
#include "app_runtime/models/model_pricing.hpp"
#include "platform/json_fwd.hpp"

namespace brivel::runtime {

/// One model as the hosted model list describes it and the catalogue cache stores it.
/// A plain value.
struct ModelsCacheEntry {
  std::string id{};
  /// The vendor id ("openai").
  std::string provider{};
  std::string name{};
  /// The catalogue offers only "language" models.
  std::string type = "language";
  int64_t contextWindow = 0;
  int64_t maxOutputTokens = 0;
  std::vector<agent::ReasoningLevel> reasoning{};
  std::vector<std::string> input{};
  std::optional<int64_t> released{};
  /// The command-line route ids that serve the model ("openai-codex", ...).
  std::vector<std::string> cliRoutes{};
  std::optional<ModelPricing> pricing{};

  bool operator==(const ModelsCacheEntry&) const = default;
};

/// Every key but "released" and "pricing" is required; an unknown reasoning level fails.
void to_json(Json& json, const ModelsCacheEntry& entry);
void from_json(const Json& json, ModelsCacheEntry& entry);

}  // namespace brivel::runtime
