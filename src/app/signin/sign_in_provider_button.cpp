/*
 * Draws one provider button by hand: a centred row of mark and title on a rounded bar, with an
 * optional badge at the left edge. The mark and the spinner are child widgets that share one spot,
 * so placeMark() moves both and setSubmitting() only swaps which of them is visible. The bar,
 * title and badge are painted in paintEvent(). Both placeMark() and paintEvent() work out the
 * row's width from the title font, and the two sums must stay equal or the title drifts away from
 * the mark.
 */
#include "app/signin/sign_in_provider_button.hpp"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include "app/platform/tokens.hpp"
#include "app/windows/label_style.hpp"
#include "app/windows/spinner.hpp"

namespace brivel::app {

namespace {

constexpr double kProviderButtonCornerRadius = 6;
constexpr int kButtonRowSpacing = 8;
constexpr int kButtonTitlePixelSize = 14;
constexpr int kBadgePixelSize = 9;
constexpr double kBadgeTracking = 0.5;
constexpr int kBadgeLeading = 12;
constexpr double kPlainBorderOpacity = 0.18;
constexpr double kDarkBadgeOpacity = 0.95;
constexpr double kProviderButtonDisabledOpacity = 0.55;

}  // namespace

SignInProviderButton::SignInProviderButton(const QString& title, QWidget* mark, Look look,
                                           QWidget* parent)
    : QAbstractButton(parent), look_(look), mark_(mark), spinner_(new Spinner(kMarkSize, this)) {
  setText(title);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::TabFocus);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setFixedHeight(kHeight);
  mark_->setParent(this);
  // Mouse events over the mark or the spinner go to the button beneath, so a press there counts as
  // a press on the button.
  mark_->setAttribute(Qt::WA_TransparentForMouseEvents);
  spinner_->setAttribute(Qt::WA_TransparentForMouseEvents);
  if (look_ == Look::dark) {
    // The spinner turns on black: it takes the dark scheme's light foreground.
    QPalette light = spinner_->palette();
    light.setColor(QPalette::WindowText, Qt::white);
    light.setColor(QPalette::Text, Qt::white);
    spinner_->setPalette(light);
  }
  // Needed here because isSubmitting_ starts false and setSubmitting(false) would return early
  // without hiding the spinner.
  spinner_->hide();
  placeMark();
}

QFont SignInProviderButton::titleFont() const {
  return chromeFont(kButtonTitlePixelSize, QFont::DemiBold);
}

QSize SignInProviderButton::sizeHint() const {
  const QFontMetrics metrics(titleFont());
  // The fixed parts come to 2 * 12 + 16 + 8 = 48 pixels, so a title 120 wide asks for 168.
  return {2 * kBadgeLeading + kMarkSize + kButtonRowSpacing + metrics.horizontalAdvance(text()),
          kHeight};
}

void SignInProviderButton::setLastUsed(bool isLastUsed) {
  if (isLastUsed_ == isLastUsed) return;
  isLastUsed_ = isLastUsed;
  // The badge is painted, not a widget, so the change shows only after a repaint.
  update();
}

void SignInProviderButton::setSubmitting(bool isSubmitting) {
  if (isSubmitting_ == isSubmitting) return;
  isSubmitting_ = isSubmitting;
  mark_->setVisible(!isSubmitting_);
  spinner_->setVisible(isSubmitting_);
}

void SignInProviderButton::resizeEvent(QResizeEvent* event) {
  QAbstractButton::resizeEvent(event);
  placeMark();
}

void SignInProviderButton::placeMark() {
  const QFontMetrics metrics(titleFont());
  const int rowWidth = kMarkSize + kButtonRowSpacing + metrics.horizontalAdvance(text());
  // With a width of 300 and a title 120 wide the row is 144, so the mark sits at x = 78 and y =
  // 12; paintEvent() then starts the title at 78 + 16 + 8 = 102.
  const QPoint origin((width() - rowWidth) / 2, (height() - kMarkSize) / 2);
  mark_->move(origin);
  spinner_->move(origin);
}

void SignInProviderButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  if (!isEnabled()) painter.setOpacity(kProviderButtonDisabledOpacity);
  // The half-pixel inset puts the one-pixel border on pixel centres, which keeps it sharp and
  // inside the widget.
  const QRectF bar = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  QColor foreground;
  if (look_ == Look::dark) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    foreground = Qt::white;
  } else {
    painter.setPen(
        QPen(Tokens::withOpacity(palette().color(QPalette::Text), kPlainBorderOpacity), 1));
    painter.setBrush(palette().color(QPalette::Base));
    foreground = palette().color(QPalette::Text);
  }
  painter.drawRoundedRect(bar, kProviderButtonCornerRadius, kProviderButtonCornerRadius);
  // The ring's two-pixel pen is centred 1.5 pixels in from the edge and so covers 0.5 to 2.5, all
  // within the widget. The radius shrinks by the same one pixel as the inset, which keeps the
  // corners parallel.
  if (hasFocus()) {
    painter.setPen(QPen(Tokens::Chrome::focusRing(palette()), 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(bar.adjusted(1, 1, -1, -1), kProviderButtonCornerRadius - 1,
                            kProviderButtonCornerRadius - 1);
  }

  const QFont font = titleFont();
  const QFontMetrics metrics(font);
  const int rowWidth = kMarkSize + kButtonRowSpacing + metrics.horizontalAdvance(text());
  const int titleLeft = (width() - rowWidth) / 2 + kMarkSize + kButtonRowSpacing;
  painter.setFont(font);
  painter.setPen(foreground);
  painter.drawText(QRect(titleLeft, 0, width() - titleLeft, height()),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());

  // The badge is drawn last; painting meant for every button has to come before this return.
  if (!isLastUsed_) return;
  QFont badge = chromeFont(kBadgePixelSize, QFont::Bold);
  badge.setLetterSpacing(QFont::AbsoluteSpacing, kBadgeTracking);
  painter.setFont(badge);
  painter.setPen(Tokens::withOpacity(palette().color(QPalette::Highlight),
                                     look_ == Look::dark ? kDarkBadgeOpacity : 1.0));
  painter.drawText(QRect(kBadgeLeading, 0, width() - kBadgeLeading, height()),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, tr("LAST USED"));
}

}  // namespace brivel::app
