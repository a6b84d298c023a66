#include "app/composer/composer_text_editor.hpp"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMimeData>
#include <QSet>
#include <QStringEncoder>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTimer>
#include <algorithm>

#include "app/core/composer_submit_policy.hpp"
#include "app/platform/attachment_input.hpp"
#include "app/platform/tokens.hpp"
#include "app/windows/label_style.hpp"

namespace brivel::app {
namespace {

constexpr int kFontPixelSize = 14;
// A text is shown whole up to these bounds, which a screenful of lines and a few pages of
// characters stay within; its layout is then cheap at every keystroke.
constexpr qsizetype kMaxEditorShownUnits = 16 * 1024;
constexpr qsizetype kMaxEditorShownLines = 200;
// A longer cluster (a letter under endless marks) draws nothing more legible past its start.
constexpr qsizetype kMaxEditorUnitsPerCharacter = 32;
// The character format property that marks a note and names what it stands for.
constexpr int kHeldProperty = QTextFormat::UserProperty + 1;

// The most of a text the walk below reads: a character that starts before the bound and is cut
// at its own bound.
constexpr qsizetype kEditorReachUnits = kMaxEditorShownUnits + kMaxEditorUnitsPerCharacter + 1;
// The UTF-8 bytes that hold at least that many UTF-16 units (no unit takes more than three) and
// a scalar cut off at their end.
constexpr std::size_t kEditorReachBytes = (kEditorReachUnits + 1) * 3;

// How much of `text` shows: all of it within the bounds, else a start that ends at a
// character's end, or inside a character that is itself too long.
qsizetype editorShownLength(QStringView text) {
  // The finder reads the whole text it is given as it is made, so it is given only what the
  // walk can reach. A prefix has the whole text's boundaries but at its own end, which the walk
  // treats as it treats the start of a character too long to show.
  const auto reach = text.first(std::min(text.size(), kEditorReachUnits));
  QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, reach.data(), reach.size());
  qsizetype lines = 0;
  qsizetype at = 0;
  while (at < text.size()) {
    if (at >= kMaxEditorShownUnits) return at;
    auto next = characters.toNextBoundary();
    if (next < 0) next = reach.size();
    if (next - at > kMaxEditorUnitsPerCharacter) {
      auto cut = at + kMaxEditorUnitsPerCharacter;
      if (text[cut].isLowSurrogate()) --cut;
      return cut;
    }
    const auto first = text[at];
    if (first == u'\n' || first == u'\r' || first == QChar::LineSeparator ||
        first == QChar::ParagraphSeparator) {
      if (++lines > kMaxEditorShownLines) return at;
    }
    at = next;
  }
  return text.size();
}

// The bytes `text` takes in UTF-8, as the encoder writes it: a character that is not whole (a
// lone surrogate) as the three bytes of its replacement.
std::size_t utf8Length(QStringView text) {
  std::size_t bytes = 0;
  for (qsizetype at = 0; at < text.size(); ++at) {
    const char16_t unit = text[at].unicode();
    if (unit < 0x80) {
      bytes += 1;
    } else if (unit < 0x800) {
      bytes += 2;
    } else if (QChar::isHighSurrogate(unit) && at + 1 < text.size() && text[at + 1].isLowSurrogate()) {
      bytes += 4;
      ++at;
    } else {
      bytes += 3;
    }
  }
  return bytes;
}

// Appends `text` to `out` in UTF-8, written in place: `bytes` is its UTF-8 length.
void appendUtf8(std::string& out, QStringView text, std::size_t bytes) {
  const auto start = out.size();
  out.resize(start + bytes);
  QStringEncoder encoder(QStringEncoder::Utf8);
  const char* end = encoder.appendToBuffer(out.data() + start, text);
  out.resize(static_cast<std::size_t>(end - out.data()));
}

// "2,097,152 more lines (4.0 MB)" of the left-out part, whose UTF-8 takes `utf8Bytes`.
QString heldNoteText(QStringView rest, std::size_t utf8Bytes) {
  const auto bytes = static_cast<double>(utf8Bytes);
  const auto size = bytes >= 1024 * 1024 ? QStringLiteral("%1 MB").arg(bytes / (1024 * 1024), 0, 'f', 1)
                                         : QStringLiteral("%1 KB").arg(bytes / 1024, 0, 'f', 1);
  qsizetype breaks = rest.count(u'\n');
  if (breaks == 0) breaks = rest.count(u'\r');
  const auto what = breaks > 0 ? QStringLiteral("%L1 more lines, %2").arg(breaks).arg(size)
                               : QStringLiteral("%1 more").arg(size);
  return QStringLiteral(" [\u2026 %1 pasted, sent in full] ").arg(what);
}

// What ends the direction embeddings, overrides and isolates still open in `line`, so that a note
// after it reads as written: a pasted start cut inside an override would turn the note around.
// A closing mark with nothing to close is ignored, so each opening one found is closed once.
QString closingDirections(QStringView line) {
  // Deeper levels than the bidi algorithm's own limit are not opened.
  constexpr qsizetype kMaxDepth = 125;
  qsizetype embeddings = 0;
  qsizetype isolates = 0;
  for (const auto character : line) {
    const auto unit = character.unicode();
    if (unit == 0x202A || unit == 0x202B || unit == 0x202D || unit == 0x202E) ++embeddings;
    if (unit >= 0x2066 && unit <= 0x2068) ++isolates;
  }
  return QString(std::min(isolates, kMaxDepth), QChar(0x2069)) +
         QString(std::min(embeddings, kMaxDepth), QChar(0x202C));
}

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
    onEdited_(wholeText());
  });
}

void ComposerTextEditor::leaveNote() {
  // Text typed beside a note would take on its format and become part of it. With a selection
  // the format would be set on the selected text instead, turning note words into the draft's.
  if (textCursor().hasSelection()) return;
  if (currentCharFormat().hasProperty(kHeldProperty)) setCurrentCharFormat(QTextCharFormat());
}

std::optional<std::pair<int, int>> ComposerTextEditor::noteAt(int position) const {
  if (held_.empty() || position < 0) return std::nullopt;
  const auto block = document()->findBlock(position);
  for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
    const auto piece = fragment.fragment();
    if (piece.position() <= position && position < piece.position() + piece.length() &&
        piece.charFormat().hasProperty(kHeldProperty)) {
      return std::pair{piece.position(), piece.position() + piece.length()};
    }
  }
  return std::nullopt;
}

void ComposerTextEditor::keepNotesWhole(const QKeyEvent& event) {
  const int key = event.key();
  const bool backward = key == Qt::Key_Backspace || event.matches(QKeySequence::DeleteStartOfWord);
  const bool forward = key == Qt::Key_Delete || event.matches(QKeySequence::DeleteEndOfWord);
  // As the toolkit takes text: where a platform gives Ctrl+C the text "c", it is a shortcut, and
  // taken as typing over a selection it would delete it instead of copying it.
  const auto modifiers = event.modifiers() & ~Qt::KeypadModifier;
  const bool typed = !event.text().isEmpty() && event.text().front().isPrint() &&
                     modifiers != Qt::ControlModifier &&
                     modifiers != (Qt::ControlModifier | Qt::ShiftModifier);
  if (!backward && !forward && !typed && !event.matches(QKeySequence::Cut)) return;
  auto cursor = textCursor();
  if (!cursor.hasSelection()) {
    if (typed) {
      // Typing inside a note goes after it, as the person's own text.
      const auto note = noteAt(cursor.position());
      if (note && note->first < cursor.position()) cursor.setPosition(note->second);
    } else {
      // Deleting into a note deletes it whole, with what it stands for.
      const auto note = noteAt(backward ? cursor.position() - 1 : cursor.position());
      if (!note) return;
      cursor.setPosition(note->first);
      cursor.setPosition(note->second, QTextCursor::KeepAnchor);
    }
    setTextCursor(cursor);
    return;
  }
  selectWholeNotes();
  // What is typed over a selection takes the format of its first character: over a note it would
  // join the note and leave the draft.
  if (typed) {
    cursor = textCursor();
    cursor.removeSelectedText();
    setTextCursor(cursor);
  }
}

std::pair<int, int> ComposerTextEditor::withWholeNotes(int start, int end) const {
  if (start == end) return {start, end};
  if (const auto note = noteAt(start)) start = note->first;
  if (const auto note = noteAt(end - 1)) end = note->second;
  return {start, end};
}

void ComposerTextEditor::selectWholeNotes() {
  auto cursor = textCursor();
  if (!cursor.hasSelection()) return;
  const auto [start, end] = withWholeNotes(cursor.selectionStart(), cursor.selectionEnd());
  if (start == cursor.selectionStart() && end == cursor.selectionEnd()) return;
  // The caret stays at the end it was at, so extending the selection goes on from there.
  const bool caretAtEnd = cursor.position() == cursor.selectionEnd();
  cursor.setPosition(caretAtEnd ? start : end);
  cursor.setPosition(caretAtEnd ? end : start, QTextCursor::KeepAnchor);
  setTextCursor(cursor);
}

void ComposerTextEditor::forEachPiece(int start, int end,
                                      const std::function<void(const QString&)>& onPlain,
                                      const std::function<void(const HeldText&)>& onHeld) const {
  QSet<int> reported;
  for (auto block = document()->findBlock(start); block.isValid() && block.position() < end;
       block = block.next()) {
    for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
      const auto piece = fragment.fragment();
      const int from = std::max(start, piece.position());
      const int to = std::min(end, piece.position() + piece.length());
      if (from >= to) continue;
      const auto format = piece.charFormat();
      if (!format.hasProperty(kHeldProperty)) {
        onPlain(piece.text()
                    .sliced(from - piece.position(), to - from)
                    .replace(QChar::LineSeparator, u'\n')
                    .replace(QChar::ParagraphSeparator, u'\n')
                    .replace(QChar::Nbsp, u' '));
        continue;
      }
      // A note split into fragments (by an input method) stands for its rest once, where it
      // begins. A note whose rest is not known any more stands for nothing: its own words are
      // never given as text.
      const auto index = heldIndex(format);
      if (index && !reported.contains(*index)) {
        onHeld(held_[static_cast<std::size_t>(*index)]);
        reported.insert(*index);
      }
    }
    // The block's end is the line break before the next one.
    const int breakAt = block.position() + block.length() - 1;
    if (start <= breakAt && breakAt < end) onPlain(QStringLiteral("\n"));
  }
}

std::string ComposerTextEditor::wholeText() const {
  if (held_.empty()) return toPlainText().toStdString();
  // The rests are most of the text, and each is written once, in place: sized for those the
  // notes stand for (an undo may bring back the others), the text is never copied as it grows.
  const int end = document()->characterCount() - 1;
  std::size_t heldBytes = 0;
  forEachPiece(
      0, end, [](const QString&) {}, [&](const HeldText& held) { heldBytes += held.utf8Bytes; });
  std::string whole;
  whole.reserve(heldBytes + static_cast<std::size_t>(end) * 3);
  forEachPiece(
      0, end,
      [&](const QString& plain) {
        const auto bytes = plain.toUtf8();
        whole.append(bytes.constData(), static_cast<std::size_t>(bytes.size()));
      },
      [&](const HeldText& held) { appendUtf8(whole, held.rest(), held.utf8Bytes); });
  return whole;
}

QMimeData* ComposerTextEditor::createMimeDataFromSelection() const {
  // Only plain text: the toolkit's rich forms would carry the note's own words.
  auto* mime = new QMimeData;
  const auto cursor = textCursor();
  const auto [start, end] = withWholeNotes(cursor.selectionStart(), cursor.selectionEnd());
  QString text;
  forEachPiece(
      start, end, [&](const QString& plain) { text += plain; },
      [&](const HeldText& held) { text += held.rest(); });
  mime->setText(text);
  return mime;
}

std::optional<int> ComposerTextEditor::heldIndex(const QTextCharFormat& format) const {
  if (!format.hasProperty(kHeldProperty)) return std::nullopt;
  const int index = format.intProperty(kHeldProperty);
  if (index < 0 || static_cast<std::size_t>(index) >= held_.size()) return std::nullopt;
  return index;
}

void ComposerTextEditor::insertWithNote(QStringView shown, HeldText held) {
  auto cursor = textCursor();
  if (held.rest().isEmpty()) {
    cursor.insertText(shown.toString(), QTextCharFormat());
    setTextCursor(cursor);
    return;
  }
  QTextCharFormat note;
  note.setProperty(kHeldProperty, static_cast<int>(held_.size()));
  note.setForeground(palette().color(QPalette::PlaceholderText));
  held.utf8Bytes = utf8Length(held.rest());
  const auto noteText = heldNoteText(held.rest(), held.utf8Bytes);
  held_.push_back(std::move(held));
  cursor.beginEditBlock();
  cursor.insertText(shown.toString(), QTextCharFormat());
  // The note reads left to right, in an isolate of its own, whatever the text before it left
  // open.
  const auto line = cursor.block().text();
  cursor.insertText(closingDirections(QStringView(line).first(cursor.positionInBlock())) +
                        QChar(0x2066) + noteText + QChar(0x2069),
                    note);
  cursor.endEditBlock();
  setTextCursor(cursor);
  setCurrentCharFormat(QTextCharFormat());
}

void ComposerTextEditor::setOnHeightChanged(std::function<void(int)> onHeight, int cap) {
  onHeight_ = std::move(onHeight);
  heightCap_ = cap;
  scheduleHeightReport();
}

void ComposerTextEditor::setBoundText(std::string_view text) {
  if (hasPreedit_ || text == wholeText()) return;
  settingText_ = true;
  held_.clear();
  // Only what can show is decoded; a cut inside a scalar moves back to its start.
  auto reachBytes = std::min(text.size(), kEditorReachBytes);
  while (reachBytes < text.size() && reachBytes > 0 &&
         (static_cast<unsigned char>(text[reachBytes]) & 0xC0U) == 0x80U) {
    --reachBytes;
  }
  const auto reach = QString::fromUtf8(text.data(), static_cast<qsizetype>(reachBytes));
  const auto shown = editorShownLength(reach);
  if (reachBytes == text.size() && shown == reach.size()) {
    setPlainText(reach);
  } else {
    // The draft is UTF-8 the editor wrote, so its shown start takes as many bytes again.
    const auto shownBytes = static_cast<std::size_t>(QStringView(reach).first(shown).toUtf8().size());
    // A text set from outside is not an edit to undo.
    setPlainText(QString());
    document()->setUndoRedoEnabled(false);
    const auto rest = text.substr(shownBytes);
    insertWithNote(QStringView(reach).first(shown),
                   {QString::fromUtf8(rest.data(), static_cast<qsizetype>(rest.size())), 0, 0});
    document()->setUndoRedoEnabled(true);
  }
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
  if (!hasPreedit_) keepNotesWhole(*event);
  leaveNote();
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

void ComposerTextEditor::mousePressEvent(QMouseEvent* event) {
  // A press on the selection may start a drag of it, which must carry and move whole notes.
  selectWholeNotes();
  QPlainTextEdit::mousePressEvent(event);
}

void ComposerTextEditor::contextMenuEvent(QContextMenuEvent* event) {
  // The menu's Cut and Delete act on the selection as it stands.
  selectWholeNotes();
  QPlainTextEdit::contextMenuEvent(event);
}

void ComposerTextEditor::keyReleaseEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Shift && onShift_) onShift_(false);
  QPlainTextEdit::keyReleaseEvent(event);
}

void ComposerTextEditor::inputMethodEvent(QInputMethodEvent* event) {
  hasPreedit_ = !event->preeditString().isEmpty();
  leaveNote();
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
  // Pasted and dropped text alike come here; the toolkit would insert and lay it out whole.
  if (source->hasText()) {
    // A drop or a paste inside a note goes after it, as typing there does.
    auto cursor = textCursor();
    const auto note = cursor.hasSelection() ? std::nullopt : noteAt(cursor.position());
    if (note && note->first < cursor.position()) {
      cursor.setPosition(note->second);
      setTextCursor(cursor);
    }
    const auto text = source->text();
    // The rest is the paste's own characters, shared rather than copied.
    const auto shown = editorShownLength(text);
    insertWithNote(QStringView(text).first(shown), {text, shown, 0});
    ensureCursorVisible();
    return;
  }
  QPlainTextEdit::insertFromMimeData(source);
}

}  // namespace brivel::app
