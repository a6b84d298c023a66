#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "agent/ai/model.hpp"

namespace brivel::runtime {

/// The catalogue's facts about one model, handed to ModelResolver so the resolved model
/// carries them instead of the defaults. A plain value.
struct ModelCatalogEntry {
  std::string id{};
  std::string name{};
  bool supportsReasoning = false;
  std::vector<std::string> input{};
  int64_t contextWindow = 0;
  int64_t maxOutputTokens = 0;
  agent::Model::Cost cost{};

  bool operator==(const ModelCatalogEntry&) const = default;
};

}  // namespace brivel::runtime
