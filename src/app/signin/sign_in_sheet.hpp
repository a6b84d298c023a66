#pragma once

#include <QDialog>
#include <QPointer>
#include <cstdint>

#include "app/signin/sign_in_services.hpp"

namespace brivel::app {

class LoginPanelView;
class SignInModalScaffold;

/// The modal sheet in which the user signs in: the login panel in the sign-in frame, turning
/// into a short wait while the app completes the sign-in the browser handed back, and staying
/// in it once a user is signed in. Cancel closes it (reject()) without stopping a sign-in that
/// is being completed. It keeps no state of its own; its presenter closes it when the user
/// arrives. Main thread.
class SignInSheet : public QDialog {
 public:
  /// Borrows the observables of `services`, which outlive the sheet.
  explicit SignInSheet(SignInServices services, QWidget* parent = nullptr);
  ~SignInSheet() override;

  [[nodiscard]] SignInModalScaffold* frame() const noexcept { return frame_; }
  /// The login panel now shown; none while waiting.
  [[nodiscard]] LoginPanelView* loginPanel() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  [[nodiscard]] bool isLoading() const;
  void render();
  void growToFit();

  SignInServices services_;
  std::uint64_t handlingToken_ = 0;
  std::uint64_t userToken_ = 0;
  SignInModalScaffold* frame_ = nullptr;
  // Goes with the frame's content while the sheet waits.
  QPointer<LoginPanelView> panel_;
};

}  // namespace brivel::app
