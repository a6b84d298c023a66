#include "app/signin/sign_in_sheet_presenter.hpp"

#include <utility>

#include "app/signin/sign_in_sheet.hpp"

namespace brivel::app {

namespace {

constexpr int kSignInSheetMinimumWidth = 360;
constexpr int kSignInSheetMinimumHeight = 240;

std::optional<std::string> idOf(const std::optional<runtime::MeUserDTO>& user) {
  if (!user) return std::nullopt;
  return user->id;
}

}  // namespace

SignInSheetPresenter::SignInSheetPresenter(SignInServices services, QWidget& host)
    : services_(std::move(services)), host_(host) {
  if (!services_.isOffered()) return;
  // The user present when the host appears closes nothing; only a new one does.
  lastUserId_ = idOf(services_.currentUser->value());
  userToken_ = services_.currentUser->subscribe([this](const auto& user) {
    const auto id = idOf(user);
    if (id && id != lastUserId_ && sheet_) sheet_->accept();
    lastUserId_ = id;
  });
}

SignInSheetPresenter::~SignInSheetPresenter() {
  if (services_.isOffered()) services_.currentUser->unsubscribe(userToken_);
  // The sheet belongs to the host's window, which may outlive the host.
  delete sheet_.data();
}

SignInSheet* SignInSheetPresenter::sheet() const { return sheet_.data(); }

void SignInSheetPresenter::open() {
  if (sheet_ || !services_.isOffered()) return;
  sheet_ = new SignInSheet(services_, host_.window());
  sheet_->setMinimumSize(kSignInSheetMinimumWidth, kSignInSheetMinimumHeight);
  sheet_->setAttribute(Qt::WA_DeleteOnClose);
  sheet_->setWindowModality(Qt::WindowModal);
  sheet_->open();
}

}  // namespace brivel::app
