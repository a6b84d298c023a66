/*
 * Shows the account holder's state and starts sign-in and sign-out. The constructor builds the
 * widgets once, then subscribes to the user and the last error; a change in either leads to
 * render(), which rewrites texts, visibility and enabled states from the current values. Sign-out
 * goes from the button through a confirmation box to the binding's signOut, with isSigningOut_
 * keeping the button disabled until the callback runs. currentUser, lastRefreshError and signOut
 * must be set, as they are used without a check.
 */
#include "app/settings/account_settings_view.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/platform/tokens.hpp"
#include "app/settings/account_identity.hpp"
#include "app/settings/identity_row.hpp"
#include "app/settings/settings_form.hpp"
#include "app/settings/settings_style.hpp"
#include "app/windows/label_style.hpp"

namespace brivel::app {
namespace {

constexpr int kAvatarSize = 52;

}  // namespace

// account_ is declared before signInSheets_ and so is initialised first; the presenter takes its
// services from the member, as the parameter has been moved from by then.
AccountSettingsView::AccountSettingsView(AccountBinding account, QWidget* parent)
    : QWidget(parent), account_(std::move(account)), signInSheets_(account_.signIn, *this) {
  SettingsForm form(this);
  form.beginSection({});
  std::function<void()> openSignIn;
  // Left empty where no sign-in is offered, so the row gets no action to run.
  if (account_.signIn.isOffered()) openSignIn = [this] { this->openSignIn(); };
  identity_ = new IdentityRow(std::move(openSignIn), this);
  auto* identity = identity_;
  auto* row = new QHBoxLayout(identity);
  // Room at the sides for the focus ring, clear of the avatar and the chevron.
  row->setContentsMargins(8, 4, 8, 4);
  row->setSpacing(14);
  row->addWidget(personAvatar(Tokens::Chrome::accentText(palette()), kAvatarSize, identity));
  auto* titles = new QVBoxLayout;
  titles->setSpacing(2);
  title_ = plainLabel({}, 15, QFont::DemiBold, identity);
  title_->setObjectName("identityTitle");
  subtitle_ = plainLabel({}, kCalloutPixelSize, QFont::Normal, identity);
  subtitle_->setObjectName("identitySubtitle");
  setTextColor(subtitle_, Tokens::Transcript::secondaryText(palette()));
  titles->addWidget(title_);
  titles->addWidget(subtitle_);
  row->addLayout(titles, 1);
  chevron_ = plainLabel(QStringLiteral("›"), 16, QFont::DemiBold, identity);
  chevron_->setObjectName("signInChevron");
  setTextColor(chevron_, Tokens::Transcript::tertiaryText(palette()));
  row->addWidget(chevron_);
  form.addRow(identity);
  form.endSection();

  accountSection_ = new QWidget(this);
  {
    SettingsForm section(accountSection_);
    section.beginSection(QStringLiteral("Account"));
    signOutButton_ = new QPushButton(QStringLiteral("Sign Out"), accountSection_);
    signOutButton_->setObjectName("signOutButton");
    QPalette red = signOutButton_->palette();
    red.setColor(QPalette::ButtonText, Tokens::systemRed(palette()));
    signOutButton_->setPalette(red);
    connect(signOutButton_, &QPushButton::clicked, this, [this] { confirmSignOut(); });
    auto* buttonRow = new QWidget(accountSection_);
    auto* buttonLayout = new QHBoxLayout(buttonRow);
    buttonLayout->setContentsMargins(0, 0, 0, 0);
    buttonLayout->addWidget(signOutButton_);
    buttonLayout->addStretch(1);
    section.addRow(buttonRow);
    section.endSection();
  }
  accountSection_->layout()->setContentsMargins(0, 0, 0, 0);
  form.addWidget(accountSection_);

  errorSection_ = new QWidget(this);
  auto* errorRow = new QHBoxLayout(errorSection_);
  errorRow->setContentsMargins(0, 0, 0, 0);
  error_ = plainLabel({}, kCalloutPixelSize, QFont::Normal, errorSection_);
  error_->setObjectName("accountError");
  error_->setWordWrap(true);
  setTextColor(error_, Tokens::systemRed(palette()));
  errorRow->addWidget(error_, 1);
  form.addWidget(errorSection_);
  form.finish();

  // Subscribed last, because render() touches the widgets built above. It reads both values
  // afresh, so either notification can trigger it.
  userToken_ = account_.currentUser->subscribe([this](const auto&) { render(); });
  errorToken_ = account_.lastRefreshError->subscribe([this](const auto&) { render(); });
  render();
}

// A sign-out may still be running when the view goes, and the cleared flag tells its callback so.
// Unsubscribing keeps the longer-lived observables from calling into a destroyed view.
AccountSettingsView::~AccountSettingsView() {
  *alive_ = false;
  account_.currentUser->unsubscribe(userToken_);
  account_.lastRefreshError->unsubscribe(errorToken_);
}

void AccountSettingsView::render() {
  const auto& user = account_.currentUser->value();
  title_->setText(QString::fromStdString(identityTitle(user)));
  const bool hasEmail = user && user->email;
  subtitle_->setText(hasEmail ? QString::fromStdString(*user->email)
                              : QStringLiteral("Local Account"));
  subtitle_->setTextInteractionFlags(hasEmail ? Qt::TextSelectableByMouse : Qt::NoTextInteraction);
  // Signed out, the row is the way in, where the app offers a sign-in.
  chevron_->setVisible(!user && account_.signIn.isOffered());
  accountSection_->setVisible(user.has_value());
  signOutButton_->setEnabled(!isSigningOut_);
  const auto& error = account_.lastRefreshError->value();
  errorSection_->setVisible(error.has_value());
  error_->setText(QStringLiteral("⚠  ") + QString::fromStdString(error.value_or("")));
  // Comes after the texts are set, as it hands them on. The row works as a button only while
  // nobody is signed in.
  identity_->setIsButton(!user, title_->text(), subtitle_->text());
}

void AccountSettingsView::confirmSignOut() {
  // The QPointer empties itself when the closed box is deleted, so this blocks a second box but
  // not a later one.
  if (confirmation_) return;
  confirmation_ = new QMessageBox(this);
  confirmation_->setObjectName("signOutConfirmation");
  confirmation_->setTextFormat(Qt::PlainText);
  confirmation_->setText(QStringLiteral("Sign out of Brivel?"));
  confirmation_->setInformativeText(
      QStringLiteral("Your local data stays on this computer. Sign in again to resume."));
  auto* signOut = confirmation_->addButton(QStringLiteral("Sign Out"), QMessageBox::DestructiveRole);
  signOut->setObjectName("confirmSignOutButton");
  confirmation_->addButton(QMessageBox::Cancel);
  confirmation_->setAttribute(Qt::WA_DeleteOnClose);
  connect(confirmation_, &QMessageBox::finished, this, [this, signOut] {
    // Cancel and Escape end here too, without a sign-out.
    if (confirmation_->clickedButton() != signOut) return;
    // Set before the call, so that a callback run straight away still has the last word.
    isSigningOut_ = true;
    render();
    // The callback holds its own share of the flag, which can be read even after the view is gone;
    // `this` is touched only after the test.
    account_.signOut([this, alive = alive_] {
      if (!*alive) return;
      isSigningOut_ = false;
      render();
    });
  });
  confirmation_->open();
}

}  // namespace brivel::app
