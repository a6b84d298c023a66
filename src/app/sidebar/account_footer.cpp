/*
 * Builds a row of a settings button, a sign-in button and an account label, and switches the last
 * two by the current user's value. When sign-in is offered, a subscription reruns showAccount() on
 * each change of the user; otherwise both stay hidden and the user observable is never touched.
 * Colours are taken from the palette when refreshIcon() runs, so a palette change runs it again.
 */
#include "app/sidebar/account_footer.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QToolButton>

#include "app/platform/keyboard_focus.hpp"
#include "app/platform/symbol_icon.hpp"
#include "app/platform/tokens.hpp"
#include "app/sidebar/footer_sign_in_button.hpp"
#include "app/signin/sign_in_sheet_presenter.hpp"
#include "app/windows/elided_label.hpp"
#include "app/windows/label_style.hpp"

namespace brivel::app {

namespace {

constexpr int kGearFrame = 22;
constexpr int kGearSize = 14;
constexpr int kAccountPixelSize = 12;

}  // namespace

AccountFooter::AccountFooter(std::function<void()> openSettings, SignInServices signIn,
                             QWidget* parent)
    : QWidget(parent), signInServices_(std::move(signIn)) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(10, 4, 10, 4);
  row->setSpacing(8);
  settings_ = new QToolButton(this);
  settings_->setAutoRaise(true);
  settings_->setFixedSize(kGearFrame, kGearFrame);
  settings_->setIconSize(QSize(kGearSize, kGearSize));
  settings_->setToolTip(tr("Settings"));
  settings_->setAccessibleName(tr("Settings"));
  connect(settings_, &QToolButton::clicked, this, [openSettings = std::move(openSettings)] {
    // Calling an empty std::function throws, so a footer built without a callback ignores the
    // click.
    if (openSettings) openSettings();
  });
  row->addWidget(settings_);

  // Uses the member because the `signIn` parameter has already been moved from.
  sheets_ = std::make_unique<SignInSheetPresenter>(signInServices_, *this);
  signIn_ = new FooterSignInButton(this);
  signIn_->setObjectName("footerSignIn");
  connect(signIn_, &QAbstractButton::clicked, this, [this] { sheets_->open(); });
  row->addWidget(signIn_);
  // The e-mail comes from the backend: shown as its characters, never as markup.
  account_ = new ElidedLabel(Qt::ElideMiddle, this);
  account_->setObjectName("footerAccount");
  account_->setFont(chromeFont(kAccountPixelSize, QFont::Normal));
  // The e-mail takes the free width; with none shown, the space keeps the controls leading.
  row->addWidget(account_, 1);
  row->addStretch(0);
  // The destructor tests the same condition, so userToken_ is given back only where one was taken.
  if (signInServices_.isOffered()) {
    userToken_ = signInServices_.currentUser->subscribe([this](const auto&) { showAccount(); });
  }
  // Sets the first state directly; without offered sign-in this is the only call, and it hides
  // both account widgets.
  showAccount();
  refreshIcon();
}

AccountFooter::~AccountFooter() {
  if (signInServices_.isOffered()) signInServices_.currentUser->unsubscribe(userToken_);
}

// Three outcomes: not offered shows neither widget, offered without a user shows the button,
// offered with a user shows the label.
void AccountFooter::showAccount() {
  const bool isOffered = signInServices_.isOffered();
  const auto* user = isOffered && signInServices_.currentUser->value()
                         ? &*signInServices_.currentUser->value()
                         : nullptr;
  signIn_->setVisible(isOffered && user == nullptr);
  account_->setVisible(user != nullptr);
  // The id stands in for a missing e-mail: a user with id "u1" and no e-mail is shown as "u1".
  account_->setFullText(user ? QString::fromStdString(user->email.value_or(user->id)) : QString());
}

void AccountFooter::changeEvent(QEvent* event) {
  if (event->type() == QEvent::PaletteChange) refreshIcon();
  QWidget::changeEvent(event);
}

// The icon is made for one colour and would keep it after a theme change, so the icon, the focus
// marking and the label colour are all set anew from the current palette.
void AccountFooter::refreshIcon() {
  settings_->setIcon(
      symbolIcon(Symbol::gear, Tokens::Transcript::secondaryText(palette()), kGearSize));
  markToolButtonFocus(*settings_, palette());
  setTextColor(account_, Tokens::Transcript::secondaryText(palette()));
}

}  // namespace brivel::app
