#pragma once

#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/signin/sign_in_services.hpp"
#include "app/signin/sign_in_sheet_presenter.hpp"
#include "app_runtime/accounts/me_user_dto.hpp"
#include "app_runtime/support/observable.hpp"

class QLabel;
class QMessageBox;
class QPushButton;

namespace brivel::app {

class IdentityRow;

/// What the Account tab reads of the account holder and asks of it.
struct AccountBinding {
  /// Borrowed from the account holder, which outlives the settings window.
  const runtime::Observable<std::optional<runtime::MeUserDTO>>* currentUser = nullptr;
  const runtime::Observable<std::optional<std::string>>* lastRefreshError = nullptr;
  /// Signs out; `done` runs on the main thread whatever the outcome.
  std::function<void(std::function<void()> done)> signOut;
  /// The sign-in the identity row opens while nobody is signed in; not offered where the app
  /// offers none.
  SignInServices signIn;
};

/// The Account tab: who is signed in (or an invitation to sign in), sign-out after a
/// confirmation, and the account holder's last error. Everything shown follows the account
/// holder; the tab keeps only whether a sign-out runs and which dialog is up.
class AccountSettingsView : public QWidget {
 public:
  explicit AccountSettingsView(AccountBinding account, QWidget* parent = nullptr);
  ~AccountSettingsView() override;

  [[nodiscard]] SignInSheet* signInSheet() const { return signInSheets_.sheet(); }
  [[nodiscard]] bool isSigningOut() const { return isSigningOut_; }

  void openSignIn() { signInSheets_.open(); }

 private:
  void render();
  void confirmSignOut();

  AccountBinding account_;
  std::uint64_t userToken_ = 0;
  std::uint64_t errorToken_ = 0;
  bool isSigningOut_ = false;
  IdentityRow* identity_ = nullptr;
  QLabel* title_ = nullptr;
  QLabel* subtitle_ = nullptr;
  QLabel* chevron_ = nullptr;
  QWidget* accountSection_ = nullptr;
  QPushButton* signOutButton_ = nullptr;
  QWidget* errorSection_ = nullptr;
  QLabel* error_ = nullptr;
  SignInSheetPresenter signInSheets_;
  QPointer<QMessageBox> confirmation_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace brivel::app
