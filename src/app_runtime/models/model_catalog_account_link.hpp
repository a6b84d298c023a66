#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app_runtime/accounts/me_user_dto.hpp"
#include "app_runtime/support/observable.hpp"

namespace brivel::runtime {

class Account;
class ModelCatalog;

/// Keeps the catalogue's hosted models in step with the account. A cache refreshed while
/// nobody was signed in holds no hosted models, so a sign-in, a sign-out or a change of user
/// tells the catalogue at once (ModelCatalog::accountSessionChanged), which reloads and
/// refreshes it. A renewed token of the same user changes nothing.
///
/// Owned by the composition root beside the account and the catalogue; holds both alive while
/// it lives. Main thread only, like both of them.
class ModelCatalogAccountLink {
 public:
  ModelCatalogAccountLink(std::shared_ptr<const Account> account,
                          std::shared_ptr<ModelCatalog> catalog);
  ~ModelCatalogAccountLink();

  ModelCatalogAccountLink(const ModelCatalogAccountLink&) = delete;
  ModelCatalogAccountLink& operator=(const ModelCatalogAccountLink&) = delete;

 private:
  void userChanged(std::optional<std::string> userId);

  std::shared_ptr<const Account> account_;
  std::shared_ptr<ModelCatalog> catalog_;
  // The user the catalogue was last told of; none while signed out.
  std::optional<std::string> userId_;
  Observable<std::optional<MeUserDTO>>::Token subscription_ = 0;
};

}  // namespace brivel::runtime
