/*
 * Works out what a composer shows at first, for a new chat or a reopened session. Both factories
 * settle the model before the reasoning level, because the default level is derived from the
 * chosen model.
 */
#include "app_runtime/models/composer_selection.hpp"

#include "app_runtime/models/reasoning_level_choices.hpp"

namespace brivel::runtime {
namespace {

// Two passes let an exact match of id and route anywhere in the list win over an earlier entry
// that shares only the id. The result points into `models`, so it is valid only while that vector
// lives unchanged; it is null when no id matches.
const AvailableModel* composerModelFor(const std::optional<ModelSelection>& selection,
                                       const std::vector<AvailableModel>& models) {
  if (!selection) return nullptr;
  for (const auto& model : models) {
    if (model.matches(selection)) return &model;
  }
  for (const auto& model : models) {
    if (model.modelId == selection->id) return &model;
  }
  return nullptr;
}

agent::ReasoningLevel composerDefaultReasoning(const std::optional<ModelSelection>& selection,
                                               const std::vector<AvailableModel>& models) {
  return defaultEffort(composerModelFor(selection, models));
}

}  // namespace

ComposerSelection ComposerSelection::welcome(const std::optional<ModelSelection>& defaultModel,
                                             const std::vector<AvailableModel>& availableModels) {
  const auto* chosen = composerModelFor(defaultModel, availableModels);
  if (chosen == nullptr && !availableModels.empty()) chosen = &availableModels.front();
  ComposerSelection result;
  if (chosen != nullptr) result.model = chosen->selection();
  result.reasoning = composerDefaultReasoning(result.model, availableModels);
  return result;
}

ComposerSelection ComposerSelection::session(
    const std::optional<std::string>& storedModel, const std::optional<std::string>& storedRoute,
    std::optional<agent::ReasoningLevel> storedReasoning,
    std::optional<SandboxMode> storedSandboxMode,
    const std::vector<AvailableModel>& availableModels,
    const std::optional<ModelSelection>& defaultModel) {
  ComposerSelection result;
  if (storedModel && storedRoute) {
    result.model = ModelSelection{*storedModel, *storedRoute};
  } else if (defaultModel) {
    result.model = defaultModel;
  } else if (!availableModels.empty()) {
    result.model = availableModels.front().selection();
  }
  // A stored model that the list does not hold gives a null model here, and defaultEffort then
  // chooses without one. The default is computed even when a stored level wins, since value_or
  // evaluates its argument first.
  result.reasoning =
      storedReasoning.value_or(composerDefaultReasoning(result.model, availableModels));
  result.sandboxMode = storedSandboxMode.value_or(SandboxMode::fullAccess);
  return result;
}

}  // namespace brivel::runtime
