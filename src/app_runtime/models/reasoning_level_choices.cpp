/*
 * Turns a model's listed reasoning levels into the composer's choices, starting value and display
 * texts. A null model and one with an empty list take the same early return in both functions, so
 * the default is one of the levels offered.
 */
#include "app_runtime/models/reasoning_level_choices.hpp"

#include <algorithm>

#include "app_runtime/models/available_model.hpp"

namespace brivel::runtime {

using agent::ReasoningLevel;

std::string_view label(ReasoningLevel level) {
  switch (level) {
    case ReasoningLevel::off:
      return "Off";
    case ReasoningLevel::low:
      return "Low";
    case ReasoningLevel::medium:
      return "Medium";
    case ReasoningLevel::high:
      return "High";
    case ReasoningLevel::max:
      return "Max";
  }
  // Reached only by a value that no case names.
  return "Off";
}

std::vector<ReasoningLevel> supportedCases(const AvailableModel* model) {
  if (model == nullptr || model->reasoning.empty()) return {ReasoningLevel::off};
  std::vector<ReasoningLevel> levels;
  for (const auto level : agent::kAllReasoningLevels) {
    const bool isListed =
        std::find(model->reasoning.begin(), model->reasoning.end(), level) != model->reasoning.end();
    // Walking the engine's list, not the model's, sets the order and drops repeats: a model
    // listing only `high` gets `off`, `medium` and `high`.
    if (level == ReasoningLevel::off || level == ReasoningLevel::medium || isListed) {
      levels.push_back(level);
    }
  }
  return levels;
}

ReasoningLevel defaultEffort(const AvailableModel* model) {
  if (model == nullptr || model->reasoning.empty()) return ReasoningLevel::off;
  return ReasoningLevel::medium;
}

}  // namespace brivel::runtime
