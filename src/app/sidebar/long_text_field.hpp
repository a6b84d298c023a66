#pragma once

#include <QLineEdit>
#include <QString>

namespace brivel::app {

/// A one-line field for a text that may be huge: a whole pasted page, or a letter under a
/// hundred thousand combining marks, which the toolkit would lay out whole on every repaint and
/// every blink of the caret. It holds the bounded leading part a title row shows, followed by a
/// mark ("…") that stands for the rest: the rest stays after the mark through every edit, goes
/// when an edit takes the mark away (Select All and typing replaces the whole text) and comes
/// back with an undo that brings the mark back. A text within the bound is held whole, without
/// a mark. Main thread only.
class LongTextField : public QLineEdit {
 public:
  LongTextField(const QString& text, QWidget* parent);

  /// The text as edited, the rest in place of its mark.
  [[nodiscard]] QString wholeText() const;

 private:
  void follow(const QString& text);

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
};

}  // namespace brivel::app
