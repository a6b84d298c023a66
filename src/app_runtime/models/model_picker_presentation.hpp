#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_runtime/models/available_model.hpp"
#include "app_runtime/models/model_picker_section.hpp"
#include "app_runtime/models/model_selection.hpp"

namespace brivel::runtime {

/// The model picker's search and its split into sections. Stateless.
class ModelPickerPresentation final {
 public:
  ModelPickerPresentation() = delete;

  /// The sections to show, in order: "current" (only with an empty query, for a selected
  /// model that is no favourite), "favorites" in key order, then one "vendor:<vendor>" per
  /// vendor by code point. Empty when no model matches the trimmed query.
  [[nodiscard]] static std::vector<ModelPickerSection> sections(
      const std::vector<AvailableModel>& models, std::string_view query,
      const std::vector<std::string>& favoriteKeys,
      const std::optional<ModelSelection>& selectedModel);

  /// Whether every white-space-separated token of `query` occurs, without regard to case, in
  /// the model's labels, ids, vendor, route ids or reasoning labels. An empty query matches.
  [[nodiscard]] static bool matches(const AvailableModel& model, std::string_view query);
};

}  // namespace brivel::runtime
