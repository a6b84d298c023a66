// Every hostile shape of text pasted into each field of the app that takes one (the sidebar's
// search field, the Rename field, the composer), set as a composer's draft, stored as a session's
// title, and opened in the side sheet as a tool's output and title: what the place lays out stays
// within its bound, whatever the payload's length, and the text it gives back is the whole
// payload, nothing cut off.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextCursor>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "app/composer/composer_text_editor.hpp"
#include "app/core/artifact_display_text.hpp"
#include "app/core/shown_title.hpp"
#include "app/sidebar/long_text_field.hpp"
#include "app/platform/screenshot_support.hpp"
#include "app/sidebar/sidebar_test_support.hpp"
#include "app/windows/artifact_side_sheet.hpp"
#include "app/windows/elided_label.hpp"
#include "support/hostile_payloads.hpp"

namespace brivel::app {
namespace hostile_text_fields_test {

using sidebar_testing::SidebarFixture;

// A line field shows at most the title bound's characters, each at its scalar bound, in UTF-16
// units, and the mark.
constexpr qsizetype kMostFieldUnits =
    static_cast<qsizetype>(ShownTitle::kMaxCharacters * ShownTitle::kMaxScalarsPerCharacter * 2 + 1);
// The composer shows 16 Ki units and 200 lines of a text at most, and a note.
constexpr qsizetype kMostEditorUnits = 16 * 1024 + 200;
constexpr int kMostEditorLines = 202;

void paste(QWidget& field, const std::string& payload) {
  QGuiApplication::clipboard()->setText(QString::fromStdString(payload));
  field.setFocus();
  QTest::keyClick(&field, Qt::Key_V, Qt::ControlModifier);
}

// The editor gives its text back with line breaks as line feeds, as it always has.
std::string asEdited(std::string text) {
  std::replace(text.begin(), text.end(), '\r', '\n');
  return text;
}

TEST(HostileTextFields, APasteIsShownBoundedAndKeptWhole) {
  SidebarFixture fixture;
  fixture.show();
  auto* search = fixture.sidebar->searchField();
  int shot = 0;
  for (const auto& payload : brivel::testing::hostilePayloads()) {
    ++shot;
    const auto whole = QString::fromStdString(payload.text);
    {
      SCOPED_TRACE("search field / " + payload.name);
      search->selectAll();
      paste(*search, payload.text);
      EXPECT_LE(search->text().size(), kMostFieldUnits);
      EXPECT_EQ(search->wholeText(), whole);
      const auto folder = testing::screenshotFolder();
      if (!folder.isEmpty()) {
        testing::saveScreenshot(*fixture.sidebar, folder, "search-paste-" + QString::number(shot));
      }
    }
    {
      SCOPED_TRACE("Rename field / " + payload.name);
      LongTextField rename(QStringLiteral("Old title"));
      rename.show();
      rename.selectAll();
      paste(rename, payload.text);
      EXPECT_LE(rename.text().size(), kMostFieldUnits);
      EXPECT_EQ(rename.wholeText(), whole);
      // One edit: an undo gives the title back as it was.
      rename.undo();
      EXPECT_EQ(rename.wholeText(), QStringLiteral("Old title"));
      rename.redo();
      EXPECT_EQ(rename.wholeText(), whole);
    }
    {
      SCOPED_TRACE("composer paste / " + payload.name);
      ComposerTextEditor editor;
      std::string edited;
      editor.setOnTextEdited([&](std::string text) { edited = std::move(text); });
      editor.resize(400, 100);
      editor.show();
      QTest::keyClicks(&editor, "Look: ");
      paste(editor, payload.text);
      EXPECT_LE(editor.document()->characterCount(), kMostEditorUnits);
      EXPECT_LE(editor.document()->blockCount(), kMostEditorLines);
      EXPECT_TRUE(asEdited(edited) == asEdited("Look: " + payload.text));
      // One edit, the note with what it stands for.
      editor.undo();
      EXPECT_EQ(editor.wholeText(), "Look: ");
      editor.redo();
      EXPECT_TRUE(asEdited(editor.wholeText()) == asEdited("Look: " + payload.text));
      editor.moveCursor(QTextCursor::End);
      const auto folder = testing::screenshotFolder();
      if (!folder.isEmpty()) testing::saveScreenshot(editor, folder, "composer-paste-" + QString::number(shot));
      // What is typed after the note is the person's own, after the whole paste.
      QTest::keyClicks(&editor, " end");
      EXPECT_TRUE(asEdited(editor.wholeText()) == asEdited("Look: " + payload.text + " end"));
    }
    {
      SCOPED_TRACE("composer draft set from outside / " + payload.name);
      ComposerTextEditor editor;
      editor.resize(400, 100);
      editor.setBoundText(payload.text);
      EXPECT_LE(editor.document()->characterCount(), kMostEditorUnits);
      EXPECT_LE(editor.document()->blockCount(), kMostEditorLines);
      EXPECT_TRUE(asEdited(editor.wholeText()) == asEdited(payload.text));
    }
  }
}

TEST(HostileTextFields, ASidebarTitleIsBoundedAndShowsWhatDraws) {
  SidebarFixture fixture;
  const auto payloads = brivel::testing::hostilePayloads();
  for (const auto& payload : payloads) fixture.addSession("/a/web", payload.text, 1);
  fixture.show();
  for (const auto& payload : payloads) {
    SCOPED_TRACE(payload.name);
    const auto shown = ShownTitle::of(payload.text);
    EXPECT_GE(fixture.rowOf(shown), 0);
    EXPECT_LE(shown.size(), ShownTitle::kMaxCharacters * ShownTitle::kMaxScalarsPerCharacter * 4 + 3);
    if (payload.name == "zero-width run before a word") {
      EXPECT_TRUE(shown.starts_with("visible")) << shown.substr(0, 20);
    }
  }
}

TEST(HostileTextFields, TheSideSheetShowsAnyOutputAndTitleBoundedAndCopiesTheOutputWhole) {
  testing::ensureApplication();
  ArtifactSideSheet sheet;
  sheet.resize(440, 300);
  sheet.show();
  int opened = 0;
  for (const auto& payload : brivel::testing::hostilePayloads()) {
    SCOPED_TRACE(payload.name);
    sheet.setArtifact({"tool-" + std::to_string(opened++), "Read " + payload.text, std::nullopt,
                       payload.text, chat::ChatArtifactStyle::text});
    QCoreApplication::processEvents();
    const auto title = sheet.titleLabel()->text();
    EXPECT_LE(title.size(), ElidedLabel::maxShownUnits);
    for (const QChar lineBreak : {QChar(u'\n'), QChar(u'\r'), QChar(0x2028)}) {
      EXPECT_FALSE(title.contains(lineBreak));
    }
    const auto* document = sheet.textView()->document();
    EXPECT_LE(document->blockCount(), static_cast<int>(ArtifactDisplayText::maxShownLines) + 1);
    EXPECT_LE(document->characterCount(),
              static_cast<int>(ArtifactDisplayText::maxShownBytes +
                               2 * ArtifactDisplayText::maxShownLines + 100));
    const auto folder = testing::screenshotFolder();
    if (!folder.isEmpty()) testing::saveScreenshot(sheet, folder, "side-sheet-" + QString::number(opened));
    QGuiApplication::clipboard()->setText("before");
    QTest::mouseClick(sheet.copyButton(), Qt::LeftButton);
    EXPECT_TRUE(QGuiApplication::clipboard()->text() == QString::fromStdString(payload.text));
  }
}

// A start cut inside a direction override or embedding leaves it open; the note after it reads
// left to right all the same, its bracket before its ellipsis.
TEST(HostileTextFields, AComposerNoteReadsAsWrittenAfterAnOpenOverride) {
  testing::ensureApplication();
  for (const auto* opening : {"\u202E", "\u202B", "\u2067", "\u202E\u2067\u202B"}) {
    SCOPED_TRACE(QString::fromUtf8(opening).toUcs4().front());
    ComposerTextEditor editor;
    editor.resize(400, 100);
    editor.show();
    paste(editor, opening + std::string(40'000, 'a'));
    const auto* document = editor.document();
    const auto bracket = document->find(QStringLiteral("[\u2026"));
    ASSERT_FALSE(bracket.isNull());
    const auto block = bracket.block();
    qobject_cast<QPlainTextDocumentLayout*>(document->documentLayout())->ensureBlockLayout(block);
    const auto at = bracket.selectionStart() - block.position();
    const auto line = block.layout()->lineForTextPosition(at);
    ASSERT_TRUE(line.isValid());
    EXPECT_LT(line.cursorToX(at), line.cursorToX(at + 1));
  }
}

// A note goes as one piece: an edit that reaches into it edits around it or takes it whole, so
// the draft holds the paste once or not at all, and never the note's own words.
TEST(HostileTextFields, AnEditIntoAComposerNoteKeepsThePasteOnceOrDropsItWhole) {
  testing::ensureApplication();
  const auto pasted = QString(40000, u'y');
  // The editor shows the first 16 Ki units of it.
  const auto shown = pasted.left(16 * 1024);
  struct Case {
    const char* name;
    std::function<void(QPlainTextEdit&, int noteStart, int noteEnd)> edit;
    QString expected;
  };
  const std::vector<Case> cases = {
      {"a letter typed inside", [](QPlainTextEdit& editor, int start, int end) {
         auto cursor = editor.textCursor();
         cursor.setPosition((start + end) / 2);
         editor.setTextCursor(cursor);
         QTest::keyClicks(&editor, "x");
       }, "Look: " + pasted + "x"},
      {"part of it selected, then a letter", [](QPlainTextEdit& editor, int start, int end) {
         auto cursor = editor.textCursor();
         cursor.setPosition(start + 3);
         cursor.setPosition(end - 3, QTextCursor::KeepAnchor);
         editor.setTextCursor(cursor);
         QTest::keyClick(&editor, Qt::Key_Shift);
         QTest::keyClicks(&editor, "x");
       }, "Look: " + shown + "x"},
      {"Backspace inside it", [](QPlainTextEdit& editor, int start, int end) {
         auto cursor = editor.textCursor();
         cursor.setPosition((start + end) / 2);
         editor.setTextCursor(cursor);
         QTest::keyClick(&editor, Qt::Key_Backspace);
       }, "Look: " + shown},
      {"Delete at its start", [](QPlainTextEdit& editor, int start, int) {
         auto cursor = editor.textCursor();
         cursor.setPosition(start);
         editor.setTextCursor(cursor);
         QTest::keyClick(&editor, Qt::Key_Delete);
       }, "Look: " + shown},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    ComposerTextEditor editor;
    editor.resize(400, 100);
    editor.show();
    QTest::keyClicks(&editor, "Look: ");
    paste(editor, pasted.toStdString());
    const auto shownEnd = editor.document()->characterCount() - 1;
    const auto withNote = editor.toPlainText();
    const auto noteStart = static_cast<int>(withNote.lastIndexOf(u'['));
    ASSERT_GT(noteStart, 0);
    row.edit(editor, noteStart, static_cast<int>(shownEnd));
    const auto whole = editor.wholeText();
    const auto expected = row.expected.toStdString();
    EXPECT_EQ(whole.size(), expected.size());
    EXPECT_TRUE(asEdited(whole) == asEdited(expected));
  }
}

}  // namespace hostile_text_fields_test
}  // namespace brivel::app
