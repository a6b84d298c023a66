#pragma once

#include <QWidget>
#include <cstdint>
#include <optional>
#include <string>

#include "app/signin/sign_in_services.hpp"

class QLabel;
class QVBoxLayout;

namespace brivel::app {

class CrossFade;
class SignInProviderButton;

/// The panel that starts a sign-in through the browser: "Sign in with Apple" and "Sign in with
/// Google", the provider used last on top with its badge and a caption, a banner while the app
/// completes a sign-in, a note with a spinner while the user signs in in the browser it opened,
/// and the error of the last start or callback as plain text. Only the switch between the
/// banner and the buttons cross-fades. It closes nothing: its host decides what follows a
/// sign-in. Main thread.
class LoginPanelView : public QWidget {
 public:
  /// Borrows the observables of `services`, which outlive the panel.
  explicit LoginPanelView(SignInServices services, QWidget* parent = nullptr);
  ~LoginPanelView() override;

  [[nodiscard]] SignInProviderButton* appleButton() const noexcept { return apple_; }
  [[nodiscard]] SignInProviderButton* googleButton() const noexcept { return google_; }
  [[nodiscard]] QLabel* caption() const noexcept { return caption_; }
  [[nodiscard]] QWidget* banner() const noexcept { return banner_; }
  [[nodiscard]] QLabel* errorLabel() const noexcept { return error_; }
  /// The note shown once the browser was asked to open the sign-in page.
  [[nodiscard]] QWidget* browserNote() const noexcept { return browserNote_; }
  /// The cross-fade between the banner and the buttons.
  [[nodiscard]] CrossFade& handlingFade() const noexcept { return *handlingFade_; }
  /// The panel's items from top to bottom, hidden ones left out.
  [[nodiscard]] QWidgetList shownItems() const;

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void render();
  void start(runtime::LastSignInProvider provider);
  void finishStart(runtime::LastSignInProvider provider);

  SignInServices services_;
  bool appleSubmitting_ = false;
  bool googleSubmitting_ = false;
  std::optional<std::string> errorMessage_;
  // The browser was asked to open the sign-in page; the panel waits for its callback.
  bool isWaitingForBrowser_ = false;
  std::uint64_t handlingToken_ = 0;
  std::uint64_t failureToken_ = 0;
  QVBoxLayout* stack_ = nullptr;
  SignInProviderButton* apple_ = nullptr;
  SignInProviderButton* google_ = nullptr;
  QLabel* caption_ = nullptr;
  QWidget* banner_ = nullptr;
  QLabel* error_ = nullptr;
  QWidget* browserNote_ = nullptr;
  CrossFade* handlingFade_ = nullptr;
};

}  // namespace brivel::app
