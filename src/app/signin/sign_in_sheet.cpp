#include "app/signin/sign_in_sheet.hpp"

#include <QVBoxLayout>
#include <utility>

#include "app/signin/login_panel_view.hpp"
#include "app/signin/sign_in_modal_scaffold.hpp"

namespace brivel::app {

SignInSheet::SignInSheet(SignInServices services, QWidget* parent)
    : QDialog(parent), services_(std::move(services)) {
  setWindowTitle(tr("Sign in to Brivel"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  frame_ = new SignInModalScaffold(
      {}, [this] { reject(); },
      [this](QWidget* host) {
        panel_ = new LoginPanelView(services_, host);
        return panel_.data();
      },
      this);
  column->addWidget(frame_);
  handlingToken_ = services_.isHandlingAuthCallback->subscribe([this](bool) { render(); });
  userToken_ = services_.currentUser->subscribe([this](const auto&) { render(); });
  render();
}

SignInSheet::~SignInSheet() {
  services_.isHandlingAuthCallback->unsubscribe(handlingToken_);
  services_.currentUser->unsubscribe(userToken_);
}

LoginPanelView* SignInSheet::loginPanel() const { return panel_.data(); }

bool SignInSheet::isLoading() const {
  return services_.isHandlingAuthCallback->value() || services_.currentUser->value().has_value();
}

void SignInSheet::render() {
  const bool loading = isLoading();
  frame_->setState({.title = loading ? tr("One moment") : tr("Sign in to Brivel"),
                    .subtitle = loading ? tr("Hang tight — almost there.")
                                        : tr("Sign in to use Brivel's hosted models with your "
                                             "account."),
                    .isLoading = loading,
                    .loadingLabel = tr("Signing you in…")});
}

}  // namespace brivel::app
