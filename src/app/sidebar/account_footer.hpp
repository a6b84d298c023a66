#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>

#include "app/signin/sign_in_services.hpp"

class QToolButton;

namespace brivel::app {

class ElidedLabel;
class FooterSignInButton;
class SignInSheetPresenter;

/// The bar at the foot of the sidebar: the gear button that opens the settings window on its
/// General tab and, where the app offers sign-in, the account: "Sign in", which opens the
/// sign-in sheet, while nobody is signed in, else the signed-in user's e-mail as plain text.
class AccountFooter : public QWidget {
 public:
  /// `openSettings` opens (or raises) the settings window on General. Borrows the observables
  /// of `signIn`, which outlive the footer.
  AccountFooter(std::function<void()> openSettings, SignInServices signIn,
                QWidget* parent = nullptr);
  ~AccountFooter() override;

  [[nodiscard]] QToolButton* settingsButton() const noexcept { return settings_; }
  [[nodiscard]] FooterSignInButton* signInButton() const noexcept { return signIn_; }
  [[nodiscard]] ElidedLabel* accountLabel() const noexcept { return account_; }
  [[nodiscard]] SignInSheetPresenter& signInSheets() noexcept { return *sheets_; }

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void refreshIcon();
  void showAccount();

  SignInServices signInServices_;
  std::uint64_t userToken_ = 0;
  QToolButton* settings_ = nullptr;
  FooterSignInButton* signIn_ = nullptr;
  ElidedLabel* account_ = nullptr;
  std::unique_ptr<SignInSheetPresenter> sheets_;
};

}  // namespace brivel::app
