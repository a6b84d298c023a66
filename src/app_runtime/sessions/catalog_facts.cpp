#include "app_runtime/sessions/catalog_facts.hpp"

#include <utility>

namespace brivel::runtime {

void CatalogFacts::setLookup(SessionModels::CatalogLookup lookup) {
  std::scoped_lock lock(mutex_);
  lookup_ = std::move(lookup);
}

void CatalogFacts::setDefaultModel(std::optional<ModelSelection> defaultModel) {
  if (defaultModel && defaultModel->id.empty()) defaultModel.reset();
  std::scoped_lock lock(mutex_);
  defaultModel_ = std::move(defaultModel);
}

std::optional<ModelCatalogEntry> CatalogFacts::entry(const std::string& id) const {
  SessionModels::CatalogLookup lookup;
  {
    std::scoped_lock lock(mutex_);
    lookup = lookup_;
  }
  // Called outside the lock: a lookup is a snapshot of its own and needs none.
  return lookup ? lookup(id) : std::nullopt;
}

std::optional<ModelSelection> CatalogFacts::defaultModel() const {
  std::scoped_lock lock(mutex_);
  return defaultModel_;
}

}  // namespace brivel::runtime
