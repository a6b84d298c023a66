#include "app/sidebar/long_text_field.hpp"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDropEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <algorithm>
#include <limits>
#include <memory>
#include <string>
#include <utility>

#include "app/core/shown_title.hpp"

namespace brivel::app {

namespace {

constexpr QChar kMark(0x2026);

// The action of the toolkit's own menu labelled `label` ("&Copy"), as the line edit translates
// it: the toolkit names none of its line edit's actions.
QAction* standardAction(const QMenu& menu, const char* label) {
  const auto text = QCoreApplication::translate("QLineEdit", label);
  for (auto* action : menu.actions()) {
    if (action->text().section(u'\t', 0, 0) == text) return action;
  }
  return nullptr;
}

}  // namespace

LongTextField::LongTextField(const QString& text, QWidget* parent) : QLineEdit(parent) {
  // The bound keeps what is shown far below the toolkit's own limit; the rest is ours to hold.
  setMaxLength(std::numeric_limits<int>::max());
  const auto state = bounded(text);
  rest_ = state.rest;
  markAt_ = state.markAt;
  setText(state.shown);
  shown_ = QLineEdit::text();
  connect(this, &QLineEdit::textChanged, this, [this](const QString& changed) { follow(changed); });
}

LongTextField::Marked LongTextField::bounded(const QString& whole) {
  const std::string bytes = whole.toStdString();
  // As many units as the text's own: a unit the conversion replaced stays one unit.
  const auto shownUnits =
      QString::fromStdString(bytes.substr(0, ShownTitle::shownLength(bytes))).size();
  if (shownUnits == whole.size()) return {whole, -1, {}};
  return {whole.left(shownUnits) + kMark, shownUnits, whole.mid(shownUnits)};
}

void LongTextField::remember(Marked state) {
  constexpr std::size_t kRememberedStates = 8;
  std::erase_if(remembered_, [&](const Marked& kept) { return kept.shown == state.shown; });
  remembered_.push_back(std::move(state));
  if (remembered_.size() > kRememberedStates) remembered_.erase(remembered_.begin());
}

void LongTextField::insertBounded(const QString& text) {
  const QString shown = QLineEdit::text();
  const qsizetype start = hasSelectedText() ? selectionStart() : cursorPosition();
  const qsizetype end = hasSelectedText() ? selectionEnd() : start;
  // The whole text the edit gives: the rest stays in its mark's place unless the edit
  // replaces the mark.
  QString whole = shown.left(start) + text + shown.mid(end);
  if (markAt_ >= 0 && (markAt_ < start || markAt_ >= end)) {
    const auto markInWhole = markAt_ < start ? markAt_ : markAt_ + text.size() - (end - start);
    whole.replace(markInWhole, 1, rest_);
  }
  auto next = bounded(whole);
  if (next.markAt < 0 && markAt_ < 0) {
    insert(text);
    return;
  }
  remember({shown, markAt_, rest_});
  remember(next);
  // One edit, which an undo takes back whole.
  isReplacing_ = true;
  selectAll();
  insert(next.shown);
  isReplacing_ = false;
  shown_ = QLineEdit::text();
  markAt_ = next.markAt;
  rest_ = next.rest;
  if (onChange_) onChange_();
}

bool LongTextField::selectionHoldsMark() const {
  return markAt_ >= 0 && hasSelectedText() && selectionStart() <= markAt_ &&
         markAt_ < selectionEnd();
}

void LongTextField::copyWhole(qsizetype start, qsizetype end, Removal removal) {
  QString selected = QLineEdit::text().mid(start, end - start);
  if (markAt_ >= start && markAt_ < end) selected.replace(markAt_ - start, 1, rest_);
  QGuiApplication::clipboard()->setText(selected);
  if (removal == Removal::keep) return;
  // Deleting the selection takes the mark away; an undo brings it back with its rest.
  setSelection(static_cast<int>(start), static_cast<int>(end - start));
  del();
}

void LongTextField::keyPressEvent(QKeyEvent* event) {
  if (event->matches(QKeySequence::Paste) && !isReadOnly()) {
    insertBounded(QGuiApplication::clipboard()->text());
    event->accept();
    return;
  }
  const bool isCopy = event->matches(QKeySequence::Copy);
  const bool isCut = event->matches(QKeySequence::Cut) && !isReadOnly();
  if ((isCopy || isCut) && echoMode() == Normal && selectionHoldsMark()) {
    copyWhole(selectionStart(), selectionEnd(), isCut ? Removal::cut : Removal::keep);
    event->accept();
    return;
  }
  QLineEdit::keyPressEvent(event);
}

void LongTextField::contextMenuEvent(QContextMenuEvent* event) {
  std::unique_ptr<QMenu> menu(createStandardContextMenu());
  if (auto* paste = standardAction(*menu, "&Paste")) {
    paste->disconnect();
    connect(paste, &QAction::triggered, this,
            [this] { insertBounded(QGuiApplication::clipboard()->text()); });
  }
  if (selectionHoldsMark()) {
    // The selection the menu was opened on: opening it may take the selection away.
    const qsizetype start = selectionStart();
    const qsizetype end = selectionEnd();
    const std::pair<const char*, Removal> takers[] = {{"&Copy", Removal::keep},
                                                      {"Cu&t", Removal::cut}};
    for (const auto& taker : takers) {
      auto* action = standardAction(*menu, taker.first);
      if (action == nullptr) continue;
      action->disconnect();
      connect(action, &QAction::triggered, this,
              [this, start, end, removal = taker.second] { copyWhole(start, end, removal); });
    }
  }
  menu->exec(event->globalPos());
}

void LongTextField::mouseReleaseEvent(QMouseEvent* event) {
  // The selection's middle-button paste, where the system has one.
  auto* clipboard = QGuiApplication::clipboard();
  if (event->button() == Qt::MiddleButton && clipboard->supportsSelection() && !isReadOnly()) {
    deselect();
    setCursorPosition(cursorPositionAt(event->position().toPoint()));
    insertBounded(clipboard->text(QClipboard::Selection));
    event->accept();
    return;
  }
  QLineEdit::mouseReleaseEvent(event);
}

void LongTextField::dropEvent(QDropEvent* event) {
  // A drag of the field's own text moves what the field already shows.
  if (event->source() == this || !event->mimeData()->hasText() || isReadOnly()) {
    QLineEdit::dropEvent(event);
    return;
  }
  deselect();
  setCursorPosition(cursorPositionAt(event->position().toPoint()));
  insertBounded(event->mimeData()->text());
  event->acceptProposedAction();
}

QString LongTextField::wholeText() const {
  const QString shown = text();
  if (markAt_ < 0) return shown;
  return shown.left(markAt_) + rest_ + shown.mid(markAt_ + 1);
}

void LongTextField::follow(const QString& text) {
  // A bounded paste reports itself once it has recorded its rest.
  if (isReplacing_) return;
  record(text);
  if (onChange_) onChange_();
}

void LongTextField::record(const QString& text) {
  const QString before = std::exchange(shown_, text);
  // An undo or a redo across a bounded paste.
  for (const auto& state : remembered_) {
    if (state.shown != text) continue;
    markAt_ = state.markAt;
    rest_ = state.rest;
    return;
  }
  if (rest_.isEmpty()) return;
  if (markAt_ < 0) {
    // An undo gives back the very text the mark was taken from.
    if (text == shownWithMark_) markAt_ = markAtBeforeRemoval_;
    return;
  }
  // Every change replaces one run of the text and leaves the caret at the end of what it put
  // there, so what follows the caret is unchanged: that places a change beside a typed "…".
  const qsizetype unchangedEnd = std::min(before.size(), text.size() - cursorPosition());
  qsizetype suffix = 0;
  while (suffix < unchangedEnd &&
         before[before.size() - 1 - suffix] == text[text.size() - 1 - suffix]) {
    ++suffix;
  }
  const qsizetype prefixEnd = std::min(before.size(), text.size()) - suffix;
  qsizetype prefix = 0;
  while (prefix < prefixEnd && before[prefix] == text[prefix]) ++prefix;
  const qsizetype replacedEnd = before.size() - suffix;
  if (markAt_ >= replacedEnd) {
    markAt_ += text.size() - before.size();
  } else if (markAt_ >= prefix) {
    shownWithMark_ = before;
    markAtBeforeRemoval_ = markAt_;
    markAt_ = -1;
  }
}

}  // namespace brivel::app
