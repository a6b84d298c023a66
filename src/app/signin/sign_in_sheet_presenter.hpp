#pragma once

#include <QPointer>
#include <cstdint>
#include <optional>
#include <string>

#include "app/signin/sign_in_services.hpp"

class QWidget;

namespace brivel::app {

class SignInSheet;

/// Shows the sign-in sheet modally on a host's window, at least 360 by 240, one at a time, and
/// closes it when a user signs in: when the signed-in user's id changes to another that is not
/// none. Signing out closes nothing. Owned by the host's view; main thread.
class SignInSheetPresenter {
 public:
  /// Borrows `host`, which owns this presenter, and the observables of `services`.
  SignInSheetPresenter(SignInServices services, QWidget& host);
  ~SignInSheetPresenter();
  SignInSheetPresenter(const SignInSheetPresenter&) = delete;
  SignInSheetPresenter& operator=(const SignInSheetPresenter&) = delete;

  /// Shows the sheet, or leaves the one shown as it is.
  void open();
  [[nodiscard]] SignInSheet* sheet() const;

 private:
  SignInServices services_;
  QWidget& host_;
  std::uint64_t userToken_ = 0;
  std::optional<std::string> lastUserId_;
  QPointer<SignInSheet> sheet_;
};

}  // namespace brivel::app
