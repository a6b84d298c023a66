/*
 * Builds the sign-in panel's widgets once, then lays them out again from the current state
 * whenever that state changes. A click goes through start(), which marks the provider as
 * submitting and queues finishStart(), and that asks the services for a URL and hands it to the
 * browser. Changes of the two observables, callback handling and callback failure, arrive through
 * subscriptions held from constructor to destructor. Both paths end in render(), which derives
 * order, visibility, enabled state and error text from the panel's flags and the services' values,
 * so a handler changes state first and renders afterwards.
 */
#include "app/signin/login_panel_view.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <exception>
#include <utility>

#include "app/platform/tokens.hpp"
#include "app/signin/google_g_logo_view.hpp"
#include "app/signin/sign_in_provider_button.hpp"
#include "app/windows/cross_fade.hpp"
#include "app/windows/label_style.hpp"
#include "app/windows/spinner.hpp"

namespace brivel::app {

namespace {

using runtime::LastSignInProvider;

constexpr int kItemSpacing = 10;
// The caption hugs the button above it: 6 pixels over it, 12 under it.
constexpr int kCaptionSpacingAbove = 6;
constexpr int kCaptionSpacingBelow = 12;
constexpr int kLoginCaptionPixelSize = 11;
constexpr int kErrorPixelSize = 12;
constexpr int kNotePixelSize = 12;
constexpr int kNoteSpacing = 8;
constexpr int kNoteSpinnerSize = 12;
constexpr int kBannerPixelSize = 14;
constexpr int kBannerSpacing = 10;
constexpr int kBannerSpinnerSize = 16;
constexpr double kBannerCornerRadius = 6;

/// The Apple mark in white, drawn from paths: the bitten apple and its leaf.
class AppleMark : public QWidget {
 public:
  explicit AppleMark(QWidget* parent = nullptr) : QWidget(parent) {
    setFixedSize(SignInProviderButton::kMarkSize, SignInProviderButton::kMarkSize);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double side = width();
    // Shapes are given as fractions of the side, so the mark scales with the widget: at a side of
    // 20, an x of 0.08 lands at 1.6 pixels and a width of 0.50 covers 10.
    const auto box = [side](double x, double y, double w, double h) {
      return QRectF(x * side, y * side, w * side, h * side);
    };
    QPainterPath body;
    body.addEllipse(box(0.08, 0.28, 0.50, 0.70));
    body.addEllipse(box(0.42, 0.28, 0.50, 0.70));
    // The two lobes overlap between x 0.42 and 0.58. Under the default odd-even rule that overlap
    // would be a hole, so the winding rule has to be set before simplified() merges them into one
    // outline.
    body.setFillRule(Qt::WindingFill);
    body = body.simplified();
    QPainterPath notch;
    notch.addEllipse(box(0.40, 0.20, 0.20, 0.16));
    QPainterPath bite;
    // Reaches from x 0.76 to 1.10, past the body's right edge at 0.92, so subtracting it leaves an
    // open bite in the side instead of a round hole.
    bite.addEllipse(box(0.76, 0.38, 0.34, 0.34));
    body = body.subtracted(notch).subtracted(bite);
    painter.fillPath(body, Qt::white);
    // Moves the origin to the leaf's place first, so that the rotation turns the leaf about its
    // own middle and not about the widget's corner. The negative angle turns counter-clockwise,
    // which points the leaf to the upper right.
    painter.translate(box(0.58, 0.12, 0, 0).topLeft());
    painter.rotate(-45);
    QPainterPath leaf;
    leaf.addEllipse(QRectF(-0.14 * side, -0.06 * side, 0.28 * side, 0.13 * side));
    painter.fillPath(leaf, Qt::white);
  }
};

/// The box shown while the app completes a sign-in: a spinner and "Signing you in…".
class SigningInBanner : public QWidget {
 public:
  explicit SigningInBanner(QWidget* parent) : QWidget(parent) {
    setFixedHeight(SignInProviderButton::kHeight);
    auto* row = new QHBoxLayout(this);
    row->setSpacing(kBannerSpacing);
    row->addStretch(1);
    row->addWidget(new Spinner(kBannerSpinnerSize, this));
    auto* text = plainTextLabel(tr("Signing you in…"), kBannerPixelSize, QFont::Medium, this);
    setTextColor(text, Tokens::Transcript::secondaryText(palette()));
    row->addWidget(text);
    row->addStretch(1);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Tokens::Chrome::divider(palette()), 0.5));
    painter.setBrush(Tokens::Chrome::controlBackground(palette()));
    // Half a pixel of inset keeps the whole outline inside the widget, where its outer half would
    // otherwise be clipped.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kBannerCornerRadius,
                            kBannerCornerRadius);
  }
};

/// The line under the buttons while the user signs in in the browser: a small spinner and what
/// to do there.
class BrowserNote : public QWidget {
 public:
  explicit BrowserNote(QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kNoteSpacing);
    row->addStretch(1);
    row->addWidget(new Spinner(kNoteSpinnerSize, this));
    text_ = plainTextLabel(tr("Waiting for you to sign in in your browser…"), kNotePixelSize,
                           QFont::Normal, this);
    setTextColor(text_, Tokens::Transcript::secondaryText(palette()));
    row->addWidget(text_, 0);
    row->addStretch(1);
  }

 protected:
  void changeEvent(QEvent* event) override {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
      setTextColor(text_, Tokens::Transcript::secondaryText(palette()));
    }
  }

 private:
  QLabel* text_ = nullptr;
};

}  // namespace

LoginPanelView::LoginPanelView(SignInServices services, QWidget* parent)
    : QWidget(parent), services_(std::move(services)) {
  stack_ = new QVBoxLayout(this);
  stack_->setContentsMargins(0, 0, 0, 0);
  // No automatic spacing: render() adds each gap itself, because the gaps around the caption
  // differ from the one between plain buttons.
  stack_->setSpacing(0);

  apple_ = new SignInProviderButton(tr("Sign in with Apple"), new AppleMark,
                                    SignInProviderButton::Look::dark, this);
  apple_->setObjectName("appleSignInButton");
  google_ = new SignInProviderButton(tr("Sign in with Google"),
                                     new GoogleGLogoView(SignInProviderButton::kMarkSize),
                                     SignInProviderButton::Look::plain, this);
  google_->setObjectName("googleSignInButton");
  connect(apple_, &QAbstractButton::clicked, this, [this] { start(LastSignInProvider::apple); });
  connect(google_, &QAbstractButton::clicked, this, [this] { start(LastSignInProvider::google); });

  caption_ = plainTextLabel(tr("You used this last time on this computer."), kLoginCaptionPixelSize,
                            QFont::Normal, this);
  caption_->setObjectName("lastUsedCaption");
  caption_->setAlignment(Qt::AlignCenter);
  setTextColor(caption_, Tokens::Transcript::tertiaryText(palette()));

  banner_ = new SigningInBanner(this);
  banner_->setObjectName("signingInBanner");

  // The error comes from outside (the backend, the network): its characters, never markup.
  error_ = plainTextLabel({}, kErrorPixelSize, QFont::Normal, this);
  error_->setObjectName("signInError");
  error_->setWordWrap(true);
  error_->setAlignment(Qt::AlignCenter);
  setTextColor(error_, Tokens::systemRed(palette()));

  browserNote_ = new BrowserNote(this);
  browserNote_->setObjectName("browserNote");

  // Has to exist before the subscription below, whose callback runs through it.
  handlingFade_ = new CrossFade(this);
  if (services_.isHandlingAuthCallback) {
    // The callback ignores the value it is given, since render() reads the observable itself. The
    // token is kept for the destructor.
    handlingToken_ = services_.isHandlingAuthCallback->subscribe(
        [this](bool) { handlingFade_->run([this] { render(); }); });
  }
  if (services_.callbackFailure) {
    // An empty failure leaves the waiting flag alone but still renders, so that an error shown
    // earlier can disappear.
    failureToken_ = services_.callbackFailure->subscribe([this](const auto& failure) {
      // The callback came back: the browser is done with, whatever it brought.
      if (failure) isWaitingForBrowser_ = false;
      render();
    });
  }
  render();
}

// The observables outlive the panel and their callbacks capture `this`, so both subscriptions must
// end here. The null checks mirror those of the constructor: without an observable there is no
// token to give back.
LoginPanelView::~LoginPanelView() {
  if (services_.isHandlingAuthCallback)
    services_.isHandlingAuthCallback->unsubscribe(handlingToken_);
  if (services_.callbackFailure) services_.callbackFailure->unsubscribe(failureToken_);
}

void LoginPanelView::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // The caption's and the error's colours belong to the palette they were set under.
  if (event->type() == QEvent::PaletteChange) {
    setTextColor(caption_, Tokens::Transcript::tertiaryText(palette()));
    setTextColor(error_, Tokens::systemRed(palette()));
  }
}

QWidgetList LoginPanelView::shownItems() const {
  QWidgetList items;
  // Spacers have no widget and are skipped. isHidden() tells whether the item itself was hidden,
  // so the answer also holds while the panel is not on screen yet, when isVisible() would be false
  // for every item.
  for (int index = 0; index < stack_->count(); ++index) {
    auto* widget = stack_->itemAt(index)->widget();
    if (widget != nullptr && !widget->isHidden()) items.append(widget);
  }
  return items;
}

// Empties the layout and fills it again. Deleting a layout item leaves its widget alive as a child
// of the panel, so each widget that is left out this time must also be hidden, or it would stay
// drawn at its old place.
void LoginPanelView::render() {
  while (auto* item = stack_->takeAt(0)) delete item;
  const bool isHandling =
      services_.isHandlingAuthCallback != nullptr && services_.isHandlingAuthCallback->value();
  const auto lastProvider =
      services_.lastProvider ? services_.lastProvider() : std::optional<LastSignInProvider>();
  banner_->setVisible(isHandling);
  apple_->setVisible(!isHandling);
  google_->setVisible(!isHandling);
  caption_->setVisible(!isHandling && lastProvider.has_value());
  if (isHandling) {
    stack_->addWidget(banner_);
  } else if (lastProvider) {
    // With Google used last, the order is Google button, 6 pixels, caption, 12 pixels, Apple
    // button.
    const bool isGoogleFirst = *lastProvider == LastSignInProvider::google;
    stack_->addWidget(isGoogleFirst ? google_ : apple_);
    stack_->addSpacing(kCaptionSpacingAbove);
    stack_->addWidget(caption_);
    stack_->addSpacing(kCaptionSpacingBelow);
    stack_->addWidget(isGoogleFirst ? apple_ : google_);
  } else {
    stack_->addWidget(apple_);
    stack_->addSpacing(kItemSpacing);
    stack_->addWidget(google_);
  }
  // An empty optional equals neither provider, so without a last sign-in both badges are off.
  apple_->setLastUsed(lastProvider == LastSignInProvider::apple);
  google_->setLastUsed(lastProvider == LastSignInProvider::google);
  // One start at a time: while either provider is submitting, both buttons are disabled.
  const bool isStarting = appleSubmitting_ || googleSubmitting_;
  apple_->setEnabled(!isStarting);
  google_->setEnabled(!isStarting);
  apple_->setSubmitting(appleSubmitting_);
  google_->setSubmitting(googleSubmitting_);
  // A failed start is this panel's own news; a failed callback comes from the app.
  auto shownError = errorMessage_;
  if (!shownError && services_.callbackFailure) shownError = services_.callbackFailure->value();
  // The note gives way to the banner, to an error and to a start in progress, so it never shares
  // the panel with any of them.
  const bool isNoteShown = isWaitingForBrowser_ && !isHandling && !shownError && !isStarting;
  browserNote_->setVisible(isNoteShown);
  if (isNoteShown) {
    stack_->addSpacing(kItemSpacing);
    stack_->addWidget(browserNote_);
  }
  error_->setVisible(shownError.has_value());
  error_->setText(shownError ? QString::fromStdString(*shownError) : QString());
  if (shownError) {
    stack_->addSpacing(kItemSpacing);
    stack_->addWidget(error_);
  }
  // The items may have changed the panel's size hint, so the layout around it is told to ask
  // again.
  updateGeometry();
}

// First half of a start: drops the outcome of the previous attempt, shows the spinner and leaves
// the work to finishStart().
void LoginPanelView::start(LastSignInProvider provider) {
  errorMessage_.reset();
  isWaitingForBrowser_ = false;
  (provider == LastSignInProvider::apple ? appleSubmitting_ : googleSubmitting_) = true;
  render();
  // The start runs after this click has been drawn, so its spinner shows while it works. The
  // panel is the context: a panel that is gone by then starts nothing.
  QMetaObject::invokeMethod(
      this, [this, provider] { finishStart(provider); }, Qt::QueuedConnection);
}

// Second half of a start, run from the event loop. Success and a standard exception both clear the
// submitting flag and render, which enables the buttons again.
void LoginPanelView::finishStart(LastSignInProvider provider) {
  try {
    const auto url = services_.startWebFlow(provider);
    if (services_.openBrowser) services_.openBrowser(url);
    // Reached only when neither call above threw, so a failed start shows its error and never the
    // waiting note.
    isWaitingForBrowser_ = true;
  } catch (const std::exception& failure) {
    // Copies the message into the panel's own string, as the text of what() may not outlive the
    // exception.
    errorMessage_ = failure.what();
  }
  (provider == LastSignInProvider::apple ? appleSubmitting_ : googleSubmitting_) = false;
  render();
}

}  // namespace brivel::app
