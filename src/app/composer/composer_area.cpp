/*
 * Stacks the compaction line, the refusal line, the queued follow-ups and the omni box, and keeps
 * them in step with the composer state and the session. The constructor shows the current values,
 * then subscribes to later changes; choice changes go straight to the caller's hooks. Each group
 * of subscriptions leaves a closure in unsubscribers_ that the destructor runs. Without a session
 * only the composer's half is wired.
 */
#include "app/composer/composer_area.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <utility>

#include "app/composer/omni_box.hpp"
#include "app/composer/queued_composer_strip.hpp"
#include "app/platform/tokens.hpp"
#include "app/windows/label_style.hpp"
#include "app/windows/spinner.hpp"
#include "app_runtime/sessions/session.hpp"

namespace brivel::app {
namespace {

constexpr int kSpinnerSize = 12;

}  // namespace

ComposerArea::ComposerArea(std::shared_ptr<TranscriptComposerState> composer,
                           std::shared_ptr<runtime::Session> session, OmniBoxInputs inputs,
                           AttachmentIntake& intake, ChoiceHooks onChoiceChanged,
                           QWidget* parent)
    : QWidget(parent),
      composer_(composer),
      session_(std::move(session)),
      strip_(new QueuedComposerStrip(this)),
      compactionRow_(new QWidget(this)),
      compactionSpinner_(new Spinner(kSpinnerSize, compactionRow_)),
      compactionLabel_(new QLabel(compactionRow_)),
      refusalLabel_(new QLabel(this)),
      omniBox_(nullptr) {
  // The session's own state replaces the caller's flag, so the omni box starts right when a reply
  // is already running. This must come before the inputs are moved into it, which is why omniBox_
  // starts as null.
  if (session_) inputs.isStreaming = session_->isStreaming().value();
  omniBox_ = new OmniBox(std::move(composer), std::move(inputs), intake, this);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  auto* stack = new QVBoxLayout(this);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(0);
  auto* compaction = new QHBoxLayout(compactionRow_);
  compaction->setContentsMargins(QueuedComposerStrip::kOuterInset + 10, 0, 0, 6);
  compaction->setSpacing(6);
  compaction->addWidget(compactionSpinner_);
  compaction->addWidget(compactionLabel_, 1);
  // A failure text is shown as its characters; automatic format detection could take parts of it
  // for markup.
  compactionLabel_->setTextFormat(Qt::PlainText);
  compactionLabel_->setFont(chromeFont(11, QFont::Medium));
  compactionRow_->hide();
  stack->addWidget(compactionRow_);
  // Long texts (a path, a system error) wrap rather than widen the window.
  refusalLabel_->setTextFormat(Qt::PlainText);
  refusalLabel_->setWordWrap(true);
  refusalLabel_->setFont(chromeFont(11, QFont::Medium));
  refusalLabel_->setContentsMargins(QueuedComposerStrip::kOuterInset + 10, 0,
                                    QueuedComposerStrip::kOuterInset + 10, 6);
  refusalLabel_->hide();
  stack->addWidget(refusalLabel_);
  stack->addWidget(strip_);
  stack->addWidget(omniBox_);

  strip_->setMessages(composer_->queuedFollowUps().value());
  const auto queueToken = composer_->queuedFollowUps().subscribe(
      [this](const auto& messages) { strip_->setMessages(messages); });
  // Each hook moves into its own subscription and lives as long as that does. The constructor does
  // not call the hooks for the current choices itself.
  const auto modelToken = composer_->selectedModel().subscribe(
      [onChange = std::move(onChoiceChanged.model)](const auto& selection) {
        if (onChange) onChange(selection);
      });
  const auto reasoningToken = composer_->reasoning().subscribe(
      [onChange = std::move(onChoiceChanged.reasoning)](agent::ReasoningLevel level) {
        if (onChange) onChange(level);
      });
  const auto sandboxToken = composer_->sandboxMode().subscribe(
      [onChange = std::move(onChoiceChanged.sandboxMode)](runtime::SandboxMode mode) {
        if (onChange) onChange(mode);
      });
  // The passed value is ignored because showRefusal reads the state again, which lets changeEvent
  // share it. This relies on the new value being stored before subscribers are told.
  const auto refusalToken = composer_->refusal().subscribe([this](const auto&) { showRefusal(); });
  showRefusal();
  // The closure holds the composer state itself rather than this view, so the state is still there
  // when the tokens are given back.
  unsubscribers_.push_back(
      [composer = composer_, queueToken, modelToken, reasoningToken, sandboxToken, refusalToken] {
        composer->refusal().unsubscribe(refusalToken);
        composer->queuedFollowUps().unsubscribe(queueToken);
        composer->selectedModel().unsubscribe(modelToken);
        composer->reasoning().unsubscribe(reasoningToken);
        composer->sandboxMode().unsubscribe(sandboxToken);
      });
  // Everything below needs a session, and showCompaction uses session_ without a check.
  if (!session_) return;
  const auto streamingToken = session_->isStreaming().subscribe(
      [this](bool isStreaming) { omniBox_->setStreaming(isStreaming); });
  const auto compactingToken = session_->isCompacting().subscribe(
      [this](bool isCompacting) { showCompaction(isCompacting); });
  // A failure can be told after the flag fell: the command's own report comes last. A new turn
  // clears the outcome, which hides the line.
  const auto outcomeToken = session_->lastCompaction().subscribe([this](const auto&) {
    // While a compaction runs, a change of the outcome must not replace the spinner line; the
    // outcome is read when the flag falls.
    if (!session_->isCompacting().value()) showCompaction(false);
  });
  unsubscribers_.push_back([session = session_, streamingToken, compactingToken, outcomeToken] {
    session->isStreaming().unsubscribe(streamingToken);
    session->isCompacting().unsubscribe(compactingToken);
    session->lastCompaction().unsubscribe(outcomeToken);
  });
  // A composer made for a session that has compacted already (one reopened after a
  // compaction) tells the outcome as well.
  showCompaction(session_->isCompacting().value());
}

void ComposerArea::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // The line's colour belongs to the palette it was set under.
  if (event->type() != QEvent::PaletteChange) return;
  // isHidden tells whether the row itself was hidden, so a row in a window not yet on screen is
  // recoloured too, which isVisible would miss.
  if (session_ && !compactionRow_->isHidden()) showCompaction(session_->isCompacting().value());
  showRefusal();
}

void ComposerArea::showRefusal() {
  const auto& reason = composer_->refusal().value();
  if (!reason) {
    refusalLabel_->hide();
    return;
  }
  refusalLabel_->setText(QString::fromStdString(*reason));
  setTextColor(refusalLabel_, Tokens::Chrome::error(palette()));
  refusalLabel_->show();
}

// Needs a session. A running compaction wins over an earlier outcome; past the first check, not
// compacting means there is an outcome, so reading it below is valid.
void ComposerArea::showCompaction(bool isCompacting) {
  const auto& outcome = session_->lastCompaction().value();
  // A compaction that neither completed nor failed (none ran, or the session went away under
  // it) has nothing to tell.
  if (!isCompacting && !outcome) {
    compactionRow_->hide();
    return;
  }
  compactionRow_->show();
  // The row stays for the outcome, but the spinner shows only while the work runs.
  compactionSpinner_->setVisible(isCompacting);
  if (isCompacting) {
    compactionLabel_->setText(tr("Compacting older history\u2026"));
    setTextColor(compactionLabel_, Tokens::Transcript::secondaryText(palette()));
    return;
  }
  if (outcome->failure) {
    compactionLabel_->setText(QString::fromStdString(*outcome->failure));
    setTextColor(compactionLabel_, Tokens::Chrome::error(palette()));
    return;
  }
  compactionLabel_->setText(tr("Older history summarized"));
  setTextColor(compactionLabel_, Tokens::Transcript::secondaryText(palette()));
}

// Runs before the members and child widgets are destroyed, so no later change can call back into a
// view that is gone.
ComposerArea::~ComposerArea() {
  for (const auto& unsubscribe : unsubscribers_) unsubscribe();
}

}  // namespace brivel::app
