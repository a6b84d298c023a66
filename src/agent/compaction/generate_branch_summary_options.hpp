#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "agent/ai/model.hpp"
#include "agent/ai/stream_fn.hpp"
#include "agent/compaction/model_key_resolver.hpp"

namespace brivel::platform {
class CancellationSignal;
}  // namespace brivel::platform

namespace brivel::agent {

/// How a branch summary is requested. A plain value.
struct GenerateBranchSummaryOptions {
  static constexpr int64_t kDefaultReserveTokens = 16384;

  /// Writes the summary; its context window sets the token budget.
  Model model;
  StreamFn streamFn;
  ModelKeyResolver auth;
  /// Handed to the provider with the request; never null.
  std::shared_ptr<platform::CancellationSignal> signal;
  /// Added after the standard instructions, or in their place with `replaceInstructions`.
  std::optional<std::string> customInstructions{};
  bool replaceInstructions = false;
  /// Subtracted from the context window to give the budget of the summarised entries.
  int64_t reserveTokens = kDefaultReserveTokens;
};

}  // namespace brivel::agent
