/*
 * Turns two observables into what the sheet shows: a change in either one runs render(), which
 * hands the frame a complete new state. The frame calls back for a login panel when it needs
 * content, and that panel's layout requests pass through eventFilter() to growToFit().
 */
#include "app/signin/sign_in_sheet.hpp"

#include <QEvent>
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
        // Each new panel has to be watched afresh, or the sheet would not grow with it.
        panel_ = new LoginPanelView(services_, host);
        panel_->installEventFilter(this);
        return panel_.data();
      },
      this);
  column->addWidget(frame_);
  handlingToken_ = services_.isHandlingAuthCallback->subscribe([this](bool) { render(); });
  userToken_ = services_.currentUser->subscribe([this](const auto&) { render(); });
  render();
}

SignInSheet::~SignInSheet() {
  // The callbacks hold a bare pointer to the sheet and the observables outlive it, so both
  // subscriptions must end here.
  services_.isHandlingAuthCallback->unsubscribe(handlingToken_);
  services_.currentUser->unsubscribe(userToken_);
}

LoginPanelView* SignInSheet::loginPanel() const { return panel_.data(); }

bool SignInSheet::eventFilter(QObject* watched, QEvent* event) {
  // Only the panel is watched.
  // A window keeps its size when its content grows, as when the panel shows an error that
  // wraps onto lines of its own: once the panel has laid itself out, the sheet grows in height
  // so that nothing overlaps.
  if (event->type() == QEvent::LayoutRequest) {
    // The filter runs before the panel handles the event; the queued call comes after, and is
    // dropped if the sheet is destroyed first.
    QMetaObject::invokeMethod(
        this, [this] { growToFit(); }, Qt::QueuedConnection);
  }
  return QDialog::eventFilter(watched, event);
}

void SignInSheet::growToFit() {
  // Drops the cached sizes so that the height below is measured from the panel's present content.
  layout()->invalidate();
  layout()->activate();
  const int needed = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width())
                                                   : layout()->totalSizeHint().height();
  // The sheet only grows: at a height of 240, a need of 300 resizes it and a need of 200 leaves it
  // alone.
  if (needed > height()) resize(width(), needed);
}

bool SignInSheet::isLoading() const {
  // A signed-in user counts as loading too, so the login panel does not come back between the end
  // of the callback and the closing of the sheet.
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
