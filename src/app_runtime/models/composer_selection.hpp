#pragma once

#include <optional>
#include <string>
#include <vector>

#include "agent/messages/reasoning_level.hpp"
#include "app_runtime/models/available_model.hpp"
#include "app_runtime/models/model_selection.hpp"
#include "app_runtime/models/sandbox_mode.hpp"

namespace brivel::runtime {

/// The three choices of a composer beside its text: model with route, reasoning level and
/// sandbox mode. A plain value; the two factories fill it when a composer is first shown.
struct ComposerSelection {
  std::optional<ModelSelection> model{};
  agent::ReasoningLevel reasoning = agent::ReasoningLevel::off;
  SandboxMode sandboxMode = SandboxMode::fullAccess;

  /// A new chat: the default model when the list holds it (exactly, else by id), else the
  /// first model, always on that model's primary route; its default level; full access.
  [[nodiscard]] static ComposerSelection welcome(const std::optional<ModelSelection>& defaultModel,
                                                 const std::vector<AvailableModel>& availableModels);

  /// A reopened session, from what its summary stored: model and route only as a pair, kept
  /// as stored whether or not the list holds them; else the default unchecked; else the first
  /// model. A stored level and mode are kept; otherwise the model's default level and full
  /// access.
  [[nodiscard]] static ComposerSelection session(
      const std::optional<std::string>& storedModel, const std::optional<std::string>& storedRoute,
      std::optional<agent::ReasoningLevel> storedReasoning,
      std::optional<SandboxMode> storedSandboxMode,
      const std::vector<AvailableModel>& availableModels,
      const std::optional<ModelSelection>& defaultModel);

  bool operator==(const ComposerSelection&) const = default;
};

}  // namespace brivel::runtime
