#pragma once

#include <QLineEdit>
#include <QString>
#include <functional>
#include <utility>
#include <vector>

namespace brivel::app {

/// A one-line field for a text that may be huge: a whole pasted page, or a letter under a
/// hundred thousand combining marks, which the toolkit would lay out whole on every repaint and
/// every blink of the caret. It holds the bounded leading part a title row shows, followed by a
/// mark ("…") that stands for the rest: the rest stays after the mark through every edit, goes
/// when an edit takes the mark away (Select All and typing replaces the whole text) and comes
/// back with an undo that brings the mark back. A text within the bound is held whole, without
/// a mark. A paste or a drop is bounded the same way, whatever its length, and nothing of it is
/// cut off (the toolkit's own paste stops at 32,767 units without a sign): the text it gives
/// is shown up to the bound, its rest behind the mark. A copy or a cut of a selection that holds
/// the mark takes the rest with it. Main thread only.
class LongTextField : public QLineEdit {
 public:
  explicit LongTextField(const QString& text = {}, QWidget* parent = nullptr);

  /// The text as edited, the rest in place of its mark.
  [[nodiscard]] QString wholeText() const;
  /// Called after every change of the text, once the field has recorded it, so wholeText()
  /// gives the new text: a bounded paste or drop changes the shown text (and the toolkit reports
  /// that) before the field holds the rest behind the new mark.
  void setOnWholeTextChanged(std::function<void()> onChange) { onChange_ = std::move(onChange); }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  /// A shown text with its mark's place and what the mark stands for.
  struct Marked {
    QString shown;
    qsizetype markAt = -1;
    QString rest;
  };

  void follow(const QString& text);
  /// Updates the mark's place and rest after a change of the shown text to `text`.
  void record(const QString& text);
  /// Puts the whole text the shown span from `start` to `end` stands for on the clipboard, the
  /// rest in its mark's place; with `Removal::cut` the span then goes, as one edit.
  enum class Removal { keep, cut };
  void copyWhole(qsizetype start, qsizetype end, Removal removal);
  /// The selection holds the mark, so the toolkit's own copy would give "…" for the rest.
  [[nodiscard]] bool selectionHoldsMark() const;
  /// Puts `text` in place of the selection (or at the caret) as one edit, bounding the text it
  /// gives.
  void insertBounded(const QString& text);
  /// Shows `whole` up to the bound, with a mark for the rest.
  [[nodiscard]] static Marked bounded(const QString& whole);
  void remember(Marked state);

  /// What the mark stands for; empty when the text fits.
  QString rest_;
  /// The mark's place in the shown text; -1 while an edit has taken it away.
  qsizetype markAt_ = -1;
  /// The shown text as last seen, to find what each change replaced.
  QString shown_;
  /// The shown text and the mark's place just before an edit took the mark away, which an undo
  /// brings back.
  QString shownWithMark_;
  qsizetype markAtBeforeRemoval_ = -1;
  /// The texts a bounded paste went between, which an undo or a redo brings back with their
  /// marks; the newest few.
  std::vector<Marked> remembered_;
  bool isReplacing_ = false;
  std::function<void()> onChange_;
};

}  // namespace brivel::app
