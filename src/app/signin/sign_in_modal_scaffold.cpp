#include "app/signin/sign_in_modal_scaffold.hpp"

#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <utility>

#include "app/platform/tokens.hpp"
#include "app/windows/cross_fade.hpp"
#include "app/windows/label_style.hpp"
#include "app/windows/spinner.hpp"

namespace brivel::app {

namespace {

constexpr int kFramePadding = 20;
constexpr int kHeaderSpacing = 6;
constexpr int kHeadingPixelSize = 17;
constexpr int kSubtitlePixelSize = 13;
constexpr int kLoadingSpacing = 12;
constexpr int kLoadingVerticalPadding = 36;
constexpr int kLoadingSpinnerSize = 28;
constexpr int kLoadingPixelSize = 14;

QFrame* frameDivider(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Plain);
  line->setFixedHeight(1);
  QPalette colors = line->palette();
  colors.setColor(QPalette::WindowText, Tokens::Chrome::divider(parent->palette()));
  line->setPalette(colors);
  return line;
}

}  // namespace

SignInModalScaffold::SignInModalScaffold(State state, std::function<void()> onClose,
                                         ContentBuilder content, QWidget* parent)
    : QWidget(parent), onClose_(std::move(onClose)), buildContent_(std::move(content)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  // Titles and labels come from the sheet, which may pass text from outside: never markup.
  auto* header = new QVBoxLayout;
  header->setContentsMargins(kFramePadding, kFramePadding, kFramePadding, kFramePadding);
  header->setSpacing(kHeaderSpacing);
  title_ = plainTextLabel({}, kHeadingPixelSize, QFont::DemiBold, this);
  title_->setObjectName("signInTitle");
  subtitle_ = plainTextLabel({}, kSubtitlePixelSize, QFont::Normal, this);
  subtitle_->setObjectName("signInSubtitle");
  // Wraps onto as many lines as it needs; its height is never cut.
  subtitle_->setWordWrap(true);
  subtitle_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
  setTextColor(subtitle_, Tokens::Transcript::secondaryText(palette()));
  header->addWidget(title_);
  header->addWidget(subtitle_);
  column->addLayout(header);
  column->addWidget(frameDivider(this));

  middle_ = new QVBoxLayout;
  middle_->setContentsMargins(0, 0, 0, 0);
  column->addLayout(middle_, 1);

  loadingView_ = new QWidget(this);
  loadingView_->setObjectName("signInLoading");
  auto* loading = new QVBoxLayout(loadingView_);
  loading->setContentsMargins(kFramePadding, kLoadingVerticalPadding, kFramePadding,
                              kLoadingVerticalPadding);
  loading->setSpacing(kLoadingSpacing);
  loading->addWidget(new Spinner(kLoadingSpinnerSize, loadingView_), 0, Qt::AlignHCenter);
  loadingText_ = plainTextLabel({}, kLoadingPixelSize, QFont::Normal, loadingView_);
  loadingText_->setAlignment(Qt::AlignCenter);
  setTextColor(loadingText_, Tokens::Transcript::secondaryText(palette()));
  loading->addWidget(loadingText_);
  loadingLabelFade_ = new CrossFade(loadingText_);
  loadingView_->hide();

  column->addWidget(frameDivider(this));
  auto* footer = new QHBoxLayout;
  footer->setContentsMargins(kFramePadding, kFramePadding, kFramePadding, kFramePadding);
  footer->addStretch(1);
  cancel_ = new QPushButton(tr("Cancel"), this);
  cancel_->setObjectName("signInCancel");
  cancel_->setShortcut(QKeySequence::Cancel);
  cancel_->setAutoDefault(false);
  connect(cancel_, &QPushButton::clicked, this, [this] {
    if (onClose_) onClose_();
  });
  footer->addWidget(cancel_);
  column->addLayout(footer);

  // The first state builds the content unless it starts loading.
  state_.isLoading = !state.isLoading;
  setState(std::move(state));
}

void SignInModalScaffold::setState(State state) {
  const bool loadingChanged = state.isLoading != state_.isLoading;
  // Only a label that replaces one shown while the wait goes on fades; the same label stays.
  const bool isLabelFaded =
      state.isLoading && !loadingChanged && state.loadingLabel != state_.loadingLabel;
  state_ = std::move(state);
  title_->setText(state_.title);
  subtitle_->setText(state_.subtitle);
  const auto showLabel = [this] { loadingText_->setText(state_.loadingLabel); };
  if (isLabelFaded) {
    loadingLabelFade_->run(showLabel);
  } else {
    showLabel();
  }
  if (!loadingChanged) return;
  if (state_.isLoading) {
    // The content goes with its own state; a later one starts afresh.
    delete content_;
    content_ = nullptr;
    middle_->setContentsMargins(0, 0, 0, 0);
    middle_->addWidget(loadingView_);
    loadingView_->show();
    return;
  }
  middle_->removeWidget(loadingView_);
  loadingView_->hide();
  middle_->setContentsMargins(kFramePadding, kFramePadding, kFramePadding, kFramePadding);
  content_ = buildContent_ ? buildContent_(this) : new QWidget(this);
  middle_->addWidget(content_);
}

void SignInModalScaffold::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // The secondary colour belongs to the palette it was set under.
  if (event->type() == QEvent::PaletteChange) {
    setTextColor(subtitle_, Tokens::Transcript::secondaryText(palette()));
    setTextColor(loadingText_, Tokens::Transcript::secondaryText(palette()));
  }
}

void SignInModalScaffold::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  cancel_->setFocus(Qt::OtherFocusReason);
  // Once shown, no control keeps the keyboard focus: the Cancel button is only where focus
  // lands when the user first moves it.
  QTimer::singleShot(0, this, [] {
    auto* window = QApplication::activeWindow();
    if (window == nullptr) return;
    if (auto* focused = window->focusWidget()) focused->clearFocus();
  });
}

}  // namespace brivel::app
