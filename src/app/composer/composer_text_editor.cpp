#include "app/composer/composer_text_editor.hpp"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMimeData>
#include <QTextBlock>
#include <QTimer>

#include "app/core/composer_submit_policy.hpp"
#include "app/platform/attachment_input.hpp"
#include "app/platform/tokens.hpp"
#include "app/windows/label_style.hpp"

namespace brivel::app {
namespace {

constexpr int kFontPixelSize = 14;

// Editing keys that must reach the editor even where a window shortcut uses the same keys.
bool isEditingShortcut(QKeyEvent* event) {
  for (const auto key : {QKeySequence::DeleteStartOfWord, QKeySequence::DeleteEndOfWord,
                         QKeySequence::SelectAll, QKeySequence::Undo, QKeySequence::Redo,
                         QKeySequence::Copy, QKeySequence::Cut, QKeySequence::Paste,
                         QKeySequence::MoveToPreviousWord, QKeySequence::MoveToNextWord,
                         QKeySequence::SelectPreviousWord, QKeySequence::SelectNextWord}) {
    if (event->matches(key)) return true;
  }
  return false;
}

}  // namespace

ComposerTextEditor::ComposerTextEditor(QWidget* parent) : QPlainTextEdit(parent) {
  setFont(chromeFont(kFontPixelSize, QFont::Normal));
  setFrameShape(QFrame::NoFrame);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setLineWrapMode(QPlainTextEdit::WidgetWidth);
  // Tab moves on to the composer's pills and buttons; a tab character has no use in a prompt.
  setTabChangesFocus(true);
  setAccessibleName(tr("Message"));
  document()->setDocumentMargin(0);
  viewport()->setAutoFillBackground(false);
  setAutoFillBackground(false);
  setBackgroundVisible(false);
  setAttribute(Qt::WA_InputMethodEnabled);
  QPalette colors = palette();
  colors.setColor(QPalette::Base, Qt::transparent);
  setPalette(colors);
  followPalette();
  connect(this, &QPlainTextEdit::textChanged, this, [this] {
    scheduleHeightReport();
    if (settingText_ || !onEdited_) return;
    onEdited_(toPlainText());
  });
}

void ComposerTextEditor::setOnHeightChanged(std::function<void(int)> onHeight, int cap) {
  onHeight_ = std::move(onHeight);
  heightCap_ = cap;
  scheduleHeightReport();
}

void ComposerTextEditor::setBoundText(const QString& text) {
  if (hasPreedit_ || text == toPlainText()) return;
  settingText_ = true;
  setPlainText(text);
  settingText_ = false;
  moveCursor(QTextCursor::End);
}

int ComposerTextEditor::contentHeight(int cap) const {
  // Only the blocks up to the cap are measured: the cost of a keystroke does not grow with
  // the length of the draft.
  const auto* layout = qobject_cast<QPlainTextDocumentLayout*>(document()->documentLayout());
  qreal height = 0;
  for (auto block = document()->firstBlock(); block.isValid() && height <= cap; block = block.next()) {
    // A block set from outside is laid out lazily; measure it as it will be shown.
    if (layout != nullptr) layout->ensureBlockLayout(block);
    height += blockBoundingRect(block).height();
  }
  return std::min(cap, static_cast<int>(std::ceil(height)));
}

void ComposerTextEditor::scheduleHeightReport() {
  if (heightReportPending_ || !onHeight_) return;
  heightReportPending_ = true;
  QTimer::singleShot(0, this, [this] {
    heightReportPending_ = false;
    if (onHeight_) onHeight_(contentHeight(heightCap_));
  });
}

bool ComposerTextEditor::event(QEvent* event) {
  if (event->type() == QEvent::ShortcutOverride) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (isEditingShortcut(key)) {
      event->accept();
      return true;
    }
  }
  const bool handled = QPlainTextEdit::event(event);
  if (event->type() == QEvent::PaletteChange) followPalette();
  return handled;
}

void ComposerTextEditor::followPalette() {
  // The placeholder's colour is derived from the text colour, so it is derived again when the
  // window's palette changes; setting an equal colour again would only loop back here. The
  // tertiary label alone falls under 2:1 on the composer's field, too faint to read.
  const auto placeholder =
      Tokens::withContrast(Tokens::Transcript::tertiaryText(palette()),
                           Tokens::Chrome::controlBackground(palette()), Tokens::kGraphicContrast);
  if (palette().color(QPalette::PlaceholderText) == placeholder) return;
  QPalette colors = palette();
  colors.setColor(QPalette::PlaceholderText, placeholder);
  setPalette(colors);
}

void ComposerTextEditor::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Shift && onShift_) onShift_(true);
  if (hasPreedit_) {
    QPlainTextEdit::keyPressEvent(event);
    return;
  }
  const int key = event->key();
  const bool routed = key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_Return ||
                      key == Qt::Key_Escape;
  if (routed && keyHandler_ && keyHandler_(key)) {
    event->accept();
    return;
  }
  if (shouldSubmit(key == Qt::Key_Return, event->modifiers().testFlag(Qt::ShiftModifier), hasPreedit_)) {
    event->accept();
    if (onSubmit_) onSubmit_();
    return;
  }
  if (key == Qt::Key_Escape) {
    event->accept();
    clearFocus();
    return;
  }
  QPlainTextEdit::keyPressEvent(event);
}

void ComposerTextEditor::keyReleaseEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Shift && onShift_) onShift_(false);
  QPlainTextEdit::keyReleaseEvent(event);
}

void ComposerTextEditor::inputMethodEvent(QInputMethodEvent* event) {
  hasPreedit_ = !event->preeditString().isEmpty();
  QPlainTextEdit::inputMethodEvent(event);
}

bool ComposerTextEditor::canInsertFromMimeData(const QMimeData* source) const {
  return AttachmentInput::hasPastedImage(*source) || QPlainTextEdit::canInsertFromMimeData(source);
}

void ComposerTextEditor::insertFromMimeData(const QMimeData* source) {
  if (onPaste_ && AttachmentInput::hasPastedImage(*source)) {
    onPaste_(*source);
    return;
  }
  QPlainTextEdit::insertFromMimeData(source);
}

}  // namespace brivel::app
