#pragma once

#include <QPlainTextEdit>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QMimeData;

namespace brivel::app {

/// The composer's prompt field: plain text at 14 pixels with no frame, background or scroll
/// bars. Return submits and Shift+Return breaks the line; while an input method composes,
/// every key goes to it, so a preedit is never sent or lost. Images pasted into it go to the
/// composer instead of the text. A text too long to lay out at each keystroke (pasted, dropped
/// or set from outside: a whole log, a file of millions of lines, a letter under endless marks)
/// shows only its start, followed by a note of what is left out; the rest is held aside and
/// every report of the text (the draft that is sent) has it in the note's place. The note goes
/// as one piece (deleting any of it drops the rest) and comes back with an undo. Main thread
/// only.
class ComposerTextEditor : public QPlainTextEdit {
 public:
  /// The composer's own handlers for Up, Down, Return and Escape, consulted first: true
  /// consumes the key.
  using KeyHandler = std::function<bool(int key)>;

  explicit ComposerTextEditor(QWidget* parent = nullptr);

  void setOnSubmit(std::function<void()> onSubmit) { onSubmit_ = std::move(onSubmit); }
  void setKeyHandler(KeyHandler handler) { keyHandler_ = std::move(handler); }
  /// Called with each edit's whole text, preedit excluded, the held rest of each long paste in
  /// its note's place.
  void setOnTextEdited(std::function<void(const QString&)> onEdited) { onEdited_ = std::move(onEdited); }
  /// Called after the event loop turns, once per burst of changes, with the text's height;
  /// heights past `cap` are reported as `cap`, so a long draft is never measured whole.
  void setOnHeightChanged(std::function<void(int)> onHeight, int cap);
  void setOnPasteImage(std::function<void(const QMimeData&)> onPaste) { onPaste_ = std::move(onPaste); }
  void setOnShiftChanged(std::function<void(bool)> onShift) { onShift_ = std::move(onShift); }

  /// Takes `text` from outside, unless it is already shown or a composition is in progress;
  /// the caret goes to the end.
  void setBoundText(const QString& text);
  [[nodiscard]] bool hasMarkedText() const noexcept { return hasPreedit_; }
  /// The text as the person wrote and pasted it: the shown text with each note replaced by the
  /// rest it stands for.
  [[nodiscard]] QString wholeText() const;
  /// The height of the laid-out text, up to `cap`.
  [[nodiscard]] int contentHeight(int cap) const;

 protected:
  bool event(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void inputMethodEvent(QInputMethodEvent* event) override;
  [[nodiscard]] bool canInsertFromMimeData(const QMimeData* source) const override;
  void insertFromMimeData(const QMimeData* source) override;

 private:
  void followPalette();
  void scheduleHeightReport();
  /// Inserts `text` at the caret, as its start and a note when it is too long to show whole.
  void insertBounded(const QString& text);
  /// Makes what is typed next plain text, also beside a note.
  void leaveNote();
  /// The note whose characters include the one at `position`, as its start and end.
  std::optional<std::pair<int, int>> noteAt(int position) const;
  /// Widens or moves what `event` is about to edit so that no note is edited in part.
  void keepNotesWhole(const QKeyEvent& event);

  std::function<void()> onSubmit_;
  KeyHandler keyHandler_;
  std::function<void(const QString&)> onEdited_;
  std::function<void(int)> onHeight_;
  std::function<void(const QMimeData&)> onPaste_;
  std::function<void(bool)> onShift_;
  int heightCap_ = 0;
  bool hasPreedit_ = false;
  bool settingText_ = false;
  bool heightReportPending_ = false;
  /// What each note stands for, by the number its characters carry; kept until the text is
  /// set anew, since an undo can bring a deleted note back.
  std::vector<QString> held_;
};

}  // namespace brivel::app
