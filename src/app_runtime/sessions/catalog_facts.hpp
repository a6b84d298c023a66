#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "app_runtime/models/model_catalog_entry.hpp"
#include "app_runtime/models/model_selection.hpp"
#include "app_runtime/sessions/session_models.hpp"

namespace brivel::runtime {

/// What sessions need of the model catalogue when they resolve a model: each model's facts
/// (reasoning support first of all: a model resolved without them never thinks) and the
/// default model. The catalogue lives on the main thread, while harnesses resolve models on
/// their own; this keeps a copy that the app replaces on the main thread whenever the
/// catalogue reloads, and that any thread reads. Shared by the app and every SessionModels
/// bound to it.
class CatalogFacts {
 public:
  /// Replaces the facts of every model.
  void setLookup(SessionModels::CatalogLookup lookup);
  /// Replaces the default model; none, or an empty id, is no default.
  void setDefaultModel(std::optional<ModelSelection> defaultModel);

  [[nodiscard]] std::optional<ModelCatalogEntry> entry(const std::string& id) const;
  [[nodiscard]] std::optional<ModelSelection> defaultModel() const;

 private:
  mutable std::mutex mutex_;
  SessionModels::CatalogLookup lookup_;
  std::optional<ModelSelection> defaultModel_;
};

}  // namespace brivel::runtime
