#pragma once

#include <QPlainTextEdit>
#include <QString>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class QMimeData;
class QTextCharFormat;

namespace brivel::app {

/// The composer's prompt field: plain text at 14 pixels with no frame, background or scroll
/// bars. Return submits and Shift+Return breaks the line; while an input method composes,
/// every key goes to it, so a preedit is never sent or lost. Images pasted into it go to the
/// composer instead of the text. A text too long to lay out at each keystroke (pasted, dropped
/// or set from outside: a whole log, a file of millions of lines, a letter under endless marks)
/// shows only its start, followed by a note of what is left out; the rest is held aside, as the
/// UTF-8 the draft is made of, and every report of the text (the draft that is sent) has it in
/// the note's place. A paste of any size thus costs about one conversion and one copy of it. The
/// note goes as one piece (deleting any of it drops the rest) and comes back with an undo. Main
/// thread only.
class ComposerTextEditor : public QPlainTextEdit {
 public:
  /// The composer's own handlers for Up, Down, Return and Escape, consulted first: true
  /// consumes the key.
  using KeyHandler = std::function<bool(int key)>;

  explicit ComposerTextEditor(QWidget* parent = nullptr);

  void setOnSubmit(std::function<void()> onSubmit) { onSubmit_ = std::move(onSubmit); }
  void setKeyHandler(KeyHandler handler) { keyHandler_ = std::move(handler); }
  /// Called with each edit's whole text in UTF-8, preedit excluded, the held rest of each long
  /// paste in its note's place.
  void setOnTextEdited(std::function<void(std::string)> onEdited) { onEdited_ = std::move(onEdited); }
  /// Called after the event loop turns, once per burst of changes, with the text's height;
  /// heights past `cap` are reported as `cap`, so a long draft is never measured whole.
  void setOnHeightChanged(std::function<void(int)> onHeight, int cap);
  void setOnPasteImage(std::function<void(const QMimeData&)> onPaste) { onPaste_ = std::move(onPaste); }
  void setOnShiftChanged(std::function<void(bool)> onShift) { onShift_ = std::move(onShift); }

  /// Takes the UTF-8 `text` from outside, unless it is already shown or a composition is in
  /// progress; the caret goes to the end.
  void setBoundText(std::string_view text);
  [[nodiscard]] bool hasMarkedText() const noexcept { return hasPreedit_; }
  /// The text as the person wrote and pasted it, in UTF-8: the shown text with each note
  /// replaced by the rest it stands for.
  [[nodiscard]] std::string wholeText() const;
  /// The height of the laid-out text, up to `cap`.
  [[nodiscard]] int contentHeight(int cap) const;

 protected:
  bool event(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void inputMethodEvent(QInputMethodEvent* event) override;
  [[nodiscard]] bool canInsertFromMimeData(const QMimeData* source) const override;
  void insertFromMimeData(const QMimeData* source) override;
  /// The selection's text with the rest of each note it reaches into in the note's place.
  [[nodiscard]] QMimeData* createMimeDataFromSelection() const override;

 private:
  void followPalette();
  void scheduleHeightReport();
  /// What a note stands for: the rest of a text too long to show, as the characters it came
  /// in (a paste's are shared with the clipboard's, not copied), and their UTF-8 length.
  struct HeldText {
    QString text;
    qsizetype from = 0;
    std::size_t utf8Bytes = 0;
    [[nodiscard]] QStringView rest() const { return QStringView(text).sliced(from); }
  };

  /// Inserts `shown` at the caret, followed by a note standing for `held` unless it holds
  /// nothing, as one edit.
  void insertWithNote(QStringView shown, HeldText held);
  /// The index into held_ of the note `format` marks; none for text of the person's own.
  [[nodiscard]] std::optional<int> heldIndex(const QTextCharFormat& format) const;
  /// Makes what is typed next plain text, also beside a note.
  void leaveNote();
  /// The note whose characters include the one at `position`, as its start and end.
  std::optional<std::pair<int, int>> noteAt(int position) const;
  /// The span from `start` to `end`, widened to take each note it reaches into whole.
  [[nodiscard]] std::pair<int, int> withWholeNotes(int start, int end) const;
  /// Widens the selection to take each note it reaches into whole, before anything acts on it.
  void selectWholeNotes();
  /// Calls `onPlain` with each run of the person's own text between `start` and `end` (line
  /// breaks as line feeds, as the document gives its plain text) and `onHeld` with what each
  /// note there stands for, once, where the note begins, all in order.
  void forEachPiece(int start, int end, const std::function<void(const QString&)>& onPlain,
                    const std::function<void(const HeldText&)>& onHeld) const;
  /// Widens or moves what `event` is about to edit so that no note is edited in part.
  void keepNotesWhole(const QKeyEvent& event);

  std::function<void()> onSubmit_;
  KeyHandler keyHandler_;
  std::function<void(std::string)> onEdited_;
  std::function<void(int)> onHeight_;
  std::function<void(const QMimeData&)> onPaste_;
  std::function<void(bool)> onShift_;
  int heightCap_ = 0;
  bool hasPreedit_ = false;
  bool settingText_ = false;
  bool heightReportPending_ = false;
  /// What each note stands for, by the number its characters carry; kept until the text is set
  /// anew, since an undo can bring a deleted note back.
  std::vector<HeldText> held_;
};

}  // namespace brivel::app
