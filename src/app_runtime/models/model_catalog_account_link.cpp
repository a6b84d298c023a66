/*
 * Forwards changes of the signed-in user to the model catalogue, with the constructor recording
 * the current id before it subscribes and each later value being reduced to its id and dropped
 * when equal.
 */
#include "app_runtime/models/model_catalog_account_link.hpp"

#include <utility>

#include "app_runtime/accounts/account.hpp"
#include "app_runtime/models/model_catalog.hpp"

namespace brivel::runtime {

ModelCatalogAccountLink::ModelCatalogAccountLink(std::shared_ptr<const Account> account,
                                                 std::shared_ptr<ModelCatalog> catalog)
    : account_(std::move(account)), catalog_(std::move(catalog)) {
  if (const auto& user = account_->currentUser().value()) userId_ = user->id;
  subscription_ = account_->currentUser().subscribe([this](const std::optional<MeUserDTO>& user) {
    userChanged(user ? std::optional<std::string>(user->id) : std::nullopt);
  });
}

ModelCatalogAccountLink::~ModelCatalogAccountLink() {
  // The callback captures this, so the subscription must end before the members go.
  account_->currentUser().unsubscribe(subscription_);
}

void ModelCatalogAccountLink::userChanged(std::optional<std::string> userId) {
  // Only who is signed in decides the hosted route; an e-mail address changing does not.
  if (userId == userId_) return;
  // Stored before the call, so userId_ is already current while the catalogue reacts.
  userId_ = std::move(userId);
  catalog_->accountSessionChanged();
}

}  // namespace brivel::runtime
