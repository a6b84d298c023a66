/*
 * Tests the composer as a whole: typing and sending, slash commands, attachments, the option pills
 * with their popovers, and the send or stop button. Input goes to the widgets or to the native
 * window. The results are read from the shared `TranscriptComposerState`, from `OmniBoxModel`, or
 * from the callbacks that `ComposerHarness` records. The state works in both directions: editing
 * and picking write to it, and setting it from a test updates the widgets. Several effects arrive
 * only after the event loop has run, which is why many checks follow `processEvents` or a bounded
 * wait.
 */
#include "app/composer/omni_box.hpp"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QClipboard>
#include <QGraphicsOpacityEffect>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QToolButton>
#include <QWindow>
#include <utility>
#include <vector>

#include "app/composer/attachment_preview_row.hpp"
#include "app/composer/composer_action_button.hpp"
#include "app/composer/composer_test_support.hpp"
#include "app/composer/composer_text_editor.hpp"
#include "app/composer/model_picker_popover.hpp"
#include "app/composer/model_picker_results.hpp"
#include "app/composer/selector_pill.hpp"
#include "app/composer/selector_popover.hpp"
#include "app/composer/slash_suggestions_panel.hpp"
#include "app/core/app_status.hpp"
#include "app/platform/plain_text_tool_tip.hpp"
#include "app/platform/screenshot_support.hpp"
#include "app/platform/qt_main_executor.hpp"
#include "app/windows/main_window.hpp"
#include "support/answer_bound.hpp"

namespace brivel::app {
namespace {

using test_support::kAnswerBoundMs;
using testing::ComposerHarness;
using testing::composerModel;

// Encodes a plain picture in memory and returns the bytes, so no image file is needed. The fill
// matters because a new `QImage` holds uninitialised pixels, and the buffer has to be open before
// `save` can write to it.
QByteArray png(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(QColor(40, 120, 200));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

TEST(OmniBox, ReturnSendsAndShiftReturnBreaksTheLine) {
  ComposerHarness harness;
  auto* editor = harness.omniBox->editor();
  QTest::keyClicks(editor, "first");
  QTest::keyClick(editor, Qt::Key_Return, Qt::ShiftModifier);
  QTest::keyClicks(editor, "second");
  // The draft in the state follows the editor as it is typed in, line break included, with nothing
  // sent yet.
  EXPECT_EQ(harness.state->draft().value(), "first\nsecond");
  EXPECT_TRUE(harness.sent.empty());
  EXPECT_EQ(harness.omniBox->actionButton()->mode(), ComposerPrimaryActionMode::send);

  QTest::keyClick(editor, Qt::Key_Return);
  EXPECT_EQ(harness.sent, std::vector<std::string>{"first\nsecond"});
  // A send empties the draft, the editor follows, and an empty draft disables the button. The
  // three are checked apart, as each could lag behind the others.
  EXPECT_EQ(harness.state->draft().value(), "");
  EXPECT_EQ(editor->toPlainText(), "");
  EXPECT_EQ(harness.omniBox->actionButton()->mode(), ComposerPrimaryActionMode::disabled);
  EXPECT_FALSE(harness.omniBox->actionButton()->isEnabled());

  // Only spaces: nothing is sent and the spaces stay.
  QTest::keyClicks(editor, "   ");
  QTest::keyClick(editor, Qt::Key_Return);
  EXPECT_EQ(harness.sent.size(), 1u);
  EXPECT_EQ(harness.state->draft().value(), "   ");
}

TEST(ComposerTextEditor, KeysAndInputMethod) {
  testing::ensureApplication();
  // Pairs each key with the text it must leave behind. Return submits with or without Ctrl, while
  // Shift+Return and the keypad's Enter break the line. A submit leaves "ab" in place, so clearing
  // the text is up to the owner of the callback.
  const struct {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    bool submits;
    QString text;
  } cases[] = {{Qt::Key_Return, Qt::NoModifier, true, "ab"},
               {Qt::Key_Return, Qt::ControlModifier, true, "ab"},
               {Qt::Key_Return, Qt::ShiftModifier, false, "ab\n"},
               {Qt::Key_Enter, Qt::KeypadModifier, false, "ab\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.toStdString() + std::to_string(c.key));
    ComposerTextEditor editor;
    int submits = 0;
    editor.setOnSubmit([&] { ++submits; });
    editor.show();
    QTest::keyClicks(&editor, "ab");
    QTest::keyClick(&editor, c.key, c.modifiers);
    EXPECT_EQ(submits, c.submits ? 1 : 0);
    EXPECT_EQ(editor.toPlainText(), c.text);
  }

  QWidget window;
  // Made with `new` because the window, as its parent, deletes it. The keys before this were sent
  // to a bare editor; the focus checks below need one inside an active window.
  auto* editor = new ComposerTextEditor(&window);
  int submits = 0;
  editor->setOnSubmit([&] { ++submits; });
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  QApplication::setActiveWindow(&window);
  editor->setFocus();
  // A preedit event without a commit string opens a composition: "ni" is displayed but is not yet
  // part of the text.
  QInputMethodEvent preedit("ni", {});
  QCoreApplication::sendEvent(editor, &preedit);
  ASSERT_TRUE(editor->hasMarkedText());
  // While a composition is open, Escape and Return belong to the input method. If the editor acted
  // on them, choosing a candidate would send the message or lose the focus.
  QTest::keyClick(editor, Qt::Key_Escape);
  QTest::keyClick(editor, Qt::Key_Return);
  EXPECT_EQ(submits, 0);
  EXPECT_TRUE(editor->hasFocus());
  editor->setBoundText("from outside");
  EXPECT_NE(editor->toPlainText(), "from outside") << "a composition keeps the text until it ends";

  // An event with a commit string and no preedit text ends the composition and puts the character
  // into the text.
  QInputMethodEvent commit;
  commit.setCommitString("\u4F60");
  QCoreApplication::sendEvent(editor, &commit);
  EXPECT_FALSE(editor->hasMarkedText());
  EXPECT_TRUE(editor->toPlainText().endsWith("\u4F60"));
  const auto committed = editor->toPlainText();
  // The same key that was ignored a moment ago now gives up the focus, and it leaves the text
  // alone.
  QTest::keyClick(editor, Qt::Key_Escape);
  EXPECT_FALSE(editor->hasFocus());
  EXPECT_EQ(editor->toPlainText(), committed);

  // The height report comes after the event loop turns.
  std::vector<int> heights;
  editor->setOnHeightChanged([&](int height) { heights.push_back(height); }, 88);
  QCoreApplication::processEvents();
  // Drops the reports caused by installing the callback, so the count below belongs to the text
  // change alone.
  heights.clear();
  // The emptied text yields no report during the call and exactly one after the loop has run. A
  // caller therefore cannot rely on the new height right after `setBoundText`.
  editor->setBoundText("");
  EXPECT_TRUE(heights.empty());
  QCoreApplication::processEvents();
  EXPECT_EQ(heights.size(), 1u);
}

TEST(OmniBox, EditorGrowsFrom34To88AndBack) {
  ComposerHarness harness;
  auto* editor = harness.omniBox->editor();
  QCoreApplication::processEvents();
  EXPECT_EQ(editor->height(), 34);
  // Ten lines need far more room than the limit, so the height must stop at 88 and not follow the
  // text.
  for (int line = 0; line < 10; ++line) {
    QTest::keyClicks(editor, "line");
    QTest::keyClick(editor, Qt::Key_Return, Qt::ShiftModifier);
  }
  QCoreApplication::processEvents();
  EXPECT_EQ(editor->height(), 88);
  // The text is cleared through the state and not by keys, which shows that the editor also
  // shrinks when the change comes from outside.
  harness.state->setDraft("");
  QCoreApplication::processEvents();
  EXPECT_EQ(editor->height(), 34);
}

TEST(OmniBox, SlashSuggestionsWithTheKeyboard) {
  // The last field of a command decides what a pick does. With true, as for `review`, the draft is
  // completed to "/review " and waits for arguments; with false, as for `compact`, the command
  // runs at once.
  ComposerHarness harness({composerModel("m")}, {{"compact", "Summarize older history to free context", false},
                                                 {"review", "Review a change", true},
                                                 {"clear", "Clear the screen", false}});
  auto* editor = harness.omniBox->editor();
  auto* panel = harness.omniBox->slashPanel();
  QTest::keyClicks(editor, "/");
  ASSERT_TRUE(panel->isVisible());
  EXPECT_EQ(panel->suggestions().size(), 3u);
  // `bottom()` is the last pixel row inside the panel, so 1 is added to reach its edge and 2 more
  // for the gap. Both sides are in window coordinates, as the panel is a child of the window and
  // not of the card.
  EXPECT_EQ(panel->geometry().bottom() + 1 + 2,
            harness.omniBox->mapTo(&harness.window, QPoint(0, 0)).y()) << "2 pixels above the card";
  // The selection starts at 0 and wraps: Up goes to 2, the first Down returns to 0 and the second
  // reaches 1, which is `review`.
  QTest::keyClick(editor, Qt::Key_Up);
  EXPECT_EQ(panel->selectedIndex(), 2);
  QTest::keyClick(editor, Qt::Key_Down);
  QTest::keyClick(editor, Qt::Key_Down);
  EXPECT_EQ(panel->selectedIndex(), 1);
  QTest::keyClick(editor, Qt::Key_Return);
  EXPECT_EQ(harness.state->draft().value(), "/review ");
  EXPECT_FALSE(panel->isVisible());
  EXPECT_TRUE(editor->hasFocus());
  EXPECT_TRUE(harness.slash.empty());

  harness.state->setDraft("");
  // Matching ignores case, and "CO" leaves `compact` but not `clear`. The pick replaces the
  // half-typed name, so the full name is reported with empty arguments.
  QTest::keyClicks(editor, "/CO");
  EXPECT_EQ(panel->suggestions().size(), 1u);
  QTest::keyClick(editor, Qt::Key_Return);
  EXPECT_EQ(harness.slash, std::vector<std::string>{"compact|"});
  EXPECT_EQ(harness.state->draft().value(), "");
  // A slash command goes to its own callback and must not be sent as a message as well.
  EXPECT_TRUE(harness.sent.empty());

  QTest::keyClicks(editor, "/c");
  QTest::keyClick(editor, Qt::Key_Escape);
  EXPECT_EQ(harness.state->draft().value(), "");
  EXPECT_TRUE(editor->hasFocus()) << "Escape with a list clears the draft, not the focus";
}

TEST(OmniBox, FollowUpWhileStreamingAndStop) {
  ComposerHarness harness;
  harness.omniBox->setStreaming(true);
  auto* editor = harness.omniBox->editor();
  EXPECT_EQ(harness.omniBox->actionButton()->mode(), ComposerPrimaryActionMode::stop);
  EXPECT_EQ(harness.omniBox->actionButton()->toolTip(), "Stop");
  QTest::keyClicks(editor, " more ");
  EXPECT_EQ(harness.omniBox->actionButton()->toolTip(), "Queue for next turn (Return)");
  QTest::keyClick(editor, Qt::Key_Return);
  // The text is trimmed before it is queued, so " more " arrives as "more". It goes to the
  // follow-up callback and leaves the running turn alone.
  EXPECT_EQ(harness.followUps, std::vector<std::string>{"more"});
  EXPECT_EQ(harness.state->draft().value(), "");
  // During a turn a slash command is neither run nor queued: the draft and the panel stay as they
  // are, ready for when the turn ends.
  QTest::keyClicks(editor, "/compact");
  QTest::keyClick(editor, Qt::Key_Return);
  EXPECT_EQ(harness.state->draft().value(), "/compact");
  EXPECT_TRUE(harness.omniBox->slashPanel()->isVisible());
  // With text in the draft the button would queue it. Emptying the draft turns the button back
  // into stop, which the click below needs.
  harness.state->setDraft("");
  QTest::mouseClick(harness.omniBox->actionButton(), Qt::LeftButton);
  EXPECT_EQ(harness.aborts, 1);
}

TEST(OmniBox, PastedImagesBecomeDraftsAndBrokenOnesShowTheError) {
  // The model takes no images: a paste is still taken, only the button is gated.
  ComposerHarness harness;
  auto* editor = harness.omniBox->editor();
  EXPECT_FALSE(harness.omniBox->attachButton()->isEnabled());
  EXPECT_EQ(harness.omniBox->attachButton()->toolTip(),
            "Model m doesn't accept images \u2014 pick a vision-capable model");

  // Not deleted here, because the clipboard takes ownership of the data it is given.
  auto* image = new QMimeData;
  image->setData("image/png", png(300, 200));
  QGuiApplication::clipboard()->setMimeData(image);
  QTest::keyClick(editor, Qt::Key_V, Qt::ControlModifier);
  // The image is taken in asynchronously, so the draft shows up some time after the key press and
  // the test waits for it within a bound.
  QTRY_COMPARE_WITH_TIMEOUT(harness.state->attachments().value().size(), std::size_t{1}, kAnswerBoundMs);
  const auto& draft = harness.state->attachments().value().front();
  // The pasted PNG becomes a JPEG draft. At 300 by 200 it keeps its size, and clipboard data
  // brings no file name.
  EXPECT_EQ(draft.mediaType, "image/jpeg");
  EXPECT_EQ(draft.filename, std::nullopt);
  EXPECT_EQ(draft.resizedPixelSize, (runtime::PixelSize{300, 200}));
  EXPECT_TRUE(harness.omniBox->previewRow()->isVisible());
  EXPECT_EQ(harness.omniBox->previewRow()->removeTooltips(), QStringList{"Remove attachment"});
  // An attachment is enough to enable sending; the editor is still empty here.
  EXPECT_EQ(harness.omniBox->actionButton()->mode(), ComposerPrimaryActionMode::send);

  auto* broken = new QMimeData;
  broken->setData("image/png", "not a png");
  QGuiApplication::clipboard()->setMimeData(broken);
  QTest::keyClick(editor, Qt::Key_V, Qt::ControlModifier);
  QTRY_VERIFY_WITH_TIMEOUT(harness.omniBox->errorLabel()->isVisible(), kAnswerBoundMs);
  EXPECT_EQ(harness.omniBox->errorLabel()->text(),
            "Couldn't read that image. PNG / JPEG / TIFF / HEIC are supported.");
  // The failed paste adds nothing and leaves the earlier attachment in place.
  EXPECT_EQ(harness.state->attachments().value().size(), 1u);

  // Text pastes as text.
  QGuiApplication::clipboard()->setText("words");
  QTest::keyClick(editor, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(harness.state->draft().value(), "words");

  QTest::keyClick(editor, Qt::Key_Return);
  ASSERT_EQ(harness.sent, std::vector<std::string>{"words"});
  // The image goes out together with the text, and the preview row disappears because sending also
  // empties the attachment list.
  EXPECT_EQ(harness.sentAttachments.front(), 1u);
  EXPECT_FALSE(harness.omniBox->previewRow()->isVisible());
}

TEST(OmniBox, RemovingAPreviewRemovesThatDraft) {
  ComposerHarness harness;
  // The drafts are put into the state directly, without the intake, as the row needs just an id
  // and a name to show them.
  for (const char* name : {"a.png", "b.png"}) {
    runtime::AttachmentDraft draft;
    draft.id = name;
    draft.filename = name;
    harness.state->appendAttachment(draft);
  }
  auto* row = harness.omniBox->previewRow();
  EXPECT_EQ(row->removeTooltips(),
            (QStringList{plainTextToolTip("Remove a.png"), plainTextToolTip("Remove b.png")}));
  auto buttons = row->findChildren<QToolButton*>();
  ASSERT_EQ(buttons.size(), 2);
  // The second button has to remove the second draft. Removing "a.png" instead would point to a
  // mix-up of positions.
  QTest::mouseClick(buttons[1], Qt::LeftButton);
  ASSERT_EQ(harness.state->attachments().value().size(), 1u);
  EXPECT_EQ(harness.state->attachments().value().front().id, "a.png");

  // Qt tooltips may interpret text as markup. A file name that contains tags must be shown letter
  // by letter.
  EXPECT_EQ(removeAttachmentTooltip(QString("<b>x</b>.png")), plainTextToolTip("Remove <b>x</b>.png"));
}

TEST(OmniBox, SelectorsOpenOneAtATimeAndWriteTheState) {
  ComposerHarness harness({composerModel("m", {agent::ReasoningLevel::high}, {"text", "image"})});
  auto* omniBox = harness.omniBox.get();
  // The harness starts at the default level, Medium. The pill counts as active for it, whereas
  // Full Access leaves the sandbox pill inactive until Sandbox is picked below.
  EXPECT_EQ(omniBox->reasoningPill()->text(), "Medium");
  EXPECT_TRUE(omniBox->reasoningPill()->isActive());
  EXPECT_EQ(omniBox->sandboxPill()->text(), "Full Access");
  EXPECT_FALSE(omniBox->sandboxPill()->isActive());
  EXPECT_TRUE(omniBox->attachButton()->isEnabled());
  EXPECT_EQ(omniBox->attachButton()->toolTip(), "Attach an image (or paste with Ctrl+V)");

  QTest::mouseClick(omniBox->reasoningPill(), Qt::LeftButton);
  ASSERT_NE(omniBox->openPopover(), nullptr);
  QStringList titles;
  for (auto* row : omniBox->openPopover()->rows()) titles << row->text();
  // The catalogue entry lists High alone; Off and Medium are offered next to it.
  EXPECT_EQ(titles, (QStringList{"Off", "Medium", "High"}));

  // The second pill is clicked with the first popover still open. `openPopover` must now return
  // the new one, so its rows are fetched again and not kept from before.
  QTest::mouseClick(omniBox->sandboxPill(), Qt::LeftButton);
  ASSERT_NE(omniBox->openPopover(), nullptr);
  EXPECT_EQ(omniBox->model().openSelector(), OmniBoxModel::SelectorKind::sandbox);
  const auto rows = omniBox->openPopover()->rows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1]->text(), "Sandbox");
  EXPECT_GT(rows[1]->height(), 28) << "a row with a subtitle is taller";
  QTest::mouseClick(rows[1], Qt::LeftButton);
  EXPECT_EQ(harness.state->sandboxMode().value(), runtime::SandboxMode::sandbox);
  EXPECT_EQ(omniBox->model().openSelector(), std::nullopt);
  EXPECT_TRUE(omniBox->sandboxPill()->isActive());
}

// A click as the window gets it: pressed, then released once the press has been handled, so
// what an open popup does with the press (close, hand it on) takes effect as it would.
void clickThroughWindow(QWidget& window, QWidget* target) {
  // The event goes to the native window and not to the pill, so Qt decides who receives it, as it
  // does for a real click. That is why the point is converted to window coordinates.
  const QPoint at = target->mapTo(&window, target->rect().center());
  QTest::mousePress(window.windowHandle(), Qt::LeftButton, {}, at);
  QTest::mouseRelease(window.windowHandle(), Qt::LeftButton, {}, at);
}

TEST(OmniBox, AClickOnAnotherPillOpensItsPopoverAndOneOnItsOwnPillClosesIt) {
  ComposerHarness harness({composerModel("m", {agent::ReasoningLevel::high})});
  auto* omniBox = harness.omniBox.get();
  using Kind = OmniBoxModel::SelectorKind;
  // Compares three sources that could drift apart: the selector the model records, the widget that
  // should be visible, and the popup Qt itself regards as active. The model picker has its own
  // accessor, separate from the other popovers.
  const auto isOpen = [&](Kind kind) {
    if (omniBox->model().openSelector() != kind) return false;
    QWidget* popup = kind == Kind::model ? static_cast<QWidget*>(omniBox->modelPicker())
                                         : static_cast<QWidget*>(omniBox->openPopover());
    return popup != nullptr && popup->isVisible() && QApplication::activePopupWidget() == popup;
  };

  clickThroughWindow(harness.window, omniBox->reasoningPill());
  ASSERT_TRUE(isOpen(Kind::reasoning));
  clickThroughWindow(harness.window, omniBox->sandboxPill());
  EXPECT_TRUE(isOpen(Kind::sandbox)) << "the same click closes one popover and opens the other";
  clickThroughWindow(harness.window, omniBox->modelPill());
  EXPECT_TRUE(isOpen(Kind::model));
  clickThroughWindow(harness.window, omniBox->reasoningPill());
  EXPECT_TRUE(isOpen(Kind::reasoning));

  // The open popover's own pill closes it, without opening it again.
  clickThroughWindow(harness.window, omniBox->reasoningPill());
  EXPECT_EQ(omniBox->model().openSelector(), std::nullopt);
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
  clickThroughWindow(harness.window, omniBox->modelPill());
  ASSERT_TRUE(isOpen(Kind::model));
  clickThroughWindow(harness.window, omniBox->modelPill());
  EXPECT_EQ(omniBox->model().openSelector(), std::nullopt);
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr);

  // A click on the editor closes the open popover and puts the caret there.
  omniBox->editor()->clearFocus();
  clickThroughWindow(harness.window, omniBox->sandboxPill());
  ASSERT_TRUE(isOpen(Kind::sandbox));
  ASSERT_FALSE(omniBox->editor()->hasFocus());
  // (At its leading end: the popover opens above its pill, over the editor's middle.)
  const QPoint editorStart =
      omniBox->editor()->mapTo(&harness.window, QPoint(4, omniBox->editor()->height() / 2));
  // A single click has two effects here: the press closes the popover and still reaches the editor
  // beneath.
  QTest::mousePress(harness.window.windowHandle(), Qt::LeftButton, {}, editorStart);
  QTest::mouseRelease(harness.window.windowHandle(), Qt::LeftButton, {}, editorStart);
  EXPECT_EQ(omniBox->model().openSelector(), std::nullopt);
  EXPECT_TRUE(omniBox->editor()->hasFocus());
}

// One click whose press and release arrive together, as assistive technology, a touchpad tap or
// a synthesized click gives them, on another pill than the open popover's. Queued for the window
// before the event loop runs; or, as the open popover's pointer grab has them, both addressed to
// the popover's window: read in one batch, or the release read only once the press has been
// handled, at once or after the event loop ran once more (its deferred deletions with it). The
// window system hands an event only to a native window that still exists. Every way, the press
// that closes one popover opens the other, on a window used a while as on one just built.
enum class PillClickDelivery {
  // Both events are queued for the main window, whether or not a popover is open.
  toTheWindow,
  // Both events are queued for the popover's window, so the release is already waiting while the
  // press is handled.
  toThePopupAtOnce,
  // The release is sent after the press has been handled, with no turn of the event loop in
  // between.
  toThePopupAfterThePress,
  toThePopupInTwoRounds
};

void clickPillAsDelivered(QWidget& window, QWidget* pill, PillClickDelivery delivery) {
  using Delivery = PillClickDelivery;
  // Queues one mouse event and returns at once. `postEvent` takes ownership of the event, and Qt
  // discards what is still queued for an object that is destroyed. A release reports no button as
  // held, since the state describes the moment after it.
  const auto post = [](QWindow* target, QEvent::Type type, QPointF at, QPointF global) {
    QCoreApplication::postEvent(
        target, new QMouseEvent(type, at, at, global, Qt::LeftButton,
                                type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                                {}));
  };
  // The point is worked out before anything is sent, because handling the press may remove the
  // popover whose coordinates are used.
  const QPointF global = pill->mapToGlobal(QPointF(pill->rect().center()));
  QWidget* popup = QApplication::activePopupWidget();
  // With no popover open, every kind of delivery falls back to the window. The click that opens
  // the first popover depends on this.
  QWidget* receiver = popup == nullptr || delivery == Delivery::toTheWindow ? &window : popup;
  // A guarded pointer, because the press may destroy this window. It then turns null, where a
  // plain pointer would dangle.
  QPointer<QWindow> target = receiver->windowHandle();
  const QPointF at = receiver->mapFromGlobal(global);
  const bool pressHandledFirst = delivery == Delivery::toThePopupAfterThePress ||
                                 delivery == Delivery::toThePopupInTwoRounds;
  if (popup != nullptr && pressHandledFirst) {
    QTest::mousePress(target, Qt::LeftButton, {}, at.toPoint());
    if (delivery == Delivery::toThePopupInTwoRounds) {
      QCoreApplication::processEvents();
      // Objects passed to `deleteLater` can survive `processEvents` when no event loop is running,
      // so their deletion is asked for explicitly.
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Addressed to the popover's native window: with that window gone, it reaches no one.
    if (!target.isNull() && target->handle() != nullptr) {
      QTest::mouseRelease(target, Qt::LeftButton, {}, at.toPoint());
    }
  } else {
    post(target, QEvent::MouseButtonPress, at, global);
    post(target, QEvent::MouseButtonRelease, at, global);
  }
  // Twice: a second round delivers whatever handling the first posted.
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
}

TEST(OmniBox, AClickWhosePressAndReleaseArriveTogetherOpensTheOtherPillsPopover) {
  // The second route is needed for the wallet pill, which is switched off for a model with one
  // route and could not open a popover.
  auto twoRoutes = composerModel("m", {agent::ReasoningLevel::high});
  twoRoutes.routes.push_back({"anthropic", runtime::ModelRouteKind::apiKey, "Anthropic API Key"});
  using Kind = OmniBoxModel::SelectorKind;
  using Delivery = PillClickDelivery;
  // Lists the four pills in a fixed order, which the index loops at the end of the test use as
  // well.
  const auto pillsOf = [](OmniBox& omniBox) {
    return std::vector<std::pair<Kind, SelectorPill*>>{{Kind::model, omniBox.modelPill()},
                                                       {Kind::wallet, omniBox.routePill()},
                                                       {Kind::reasoning, omniBox.reasoningPill()},
                                                       {Kind::sandbox, omniBox.sandboxPill()}};
  };
  // Opens `from`, switches to `to` with one click delivered so, and closes `to` on its own pill.
  const auto switchOnce = [](QWidget& window, OmniBox& omniBox, std::pair<Kind, SelectorPill*> from,
                             std::pair<Kind, SelectorPill*> to, Delivery delivery) {
    // Opening is not what is tested, so it uses the plainest delivery. The delivery under test
    // then makes the switch and the final close.
    clickPillAsDelivered(window, from.second, Delivery::toTheWindow);
    ASSERT_EQ(omniBox.model().openSelector(), from.first);
    clickPillAsDelivered(window, to.second, delivery);
    EXPECT_EQ(omniBox.model().openSelector(), to.first);
    EXPECT_NE(QApplication::activePopupWidget(), nullptr);
    EXPECT_FALSE(to.second->isDown()) << "no press left hanging";
    clickPillAsDelivered(window, to.second, delivery);
    // The run has to end with nothing open, because the next pair starts on the same window and
    // expects that.
    ASSERT_EQ(omniBox.model().openSelector(), std::nullopt) << "its own pill closes it";
    ASSERT_EQ(QApplication::activePopupWidget(), nullptr);
  };

  ComposerHarness harness({twoRoutes});
  ASSERT_TRUE(harness.omniBox->routePill()->isVisible());
  ASSERT_TRUE(harness.omniBox->routePill()->isEnabled());
  // Four deliveries times the twelve ordered pairs of different pills make 48 switches on one
  // window, so later ones run after many popovers have been opened and deleted.
  for (const auto delivery : {Delivery::toTheWindow, Delivery::toThePopupAtOnce,
                              Delivery::toThePopupAfterThePress, Delivery::toThePopupInTwoRounds}) {
    for (const auto& from : pillsOf(*harness.omniBox)) {
      for (const auto& to : pillsOf(*harness.omniBox)) {
        if (from.first == to.first) continue;
        SCOPED_TRACE(::testing::Message() << "delivery " << static_cast<int>(delivery) << ", "
                                          << static_cast<int>(from.first) << " to "
                                          << static_cast<int>(to.first));
        // An ASSERT inside the lambda leaves just the lambda. This wrapper ends the test as well,
        // so one failure does not spill into the remaining pairs.
        ASSERT_NO_FATAL_FAILURE(switchOnce(harness.window, *harness.omniBox, from, to, delivery));
      }
    }
  }

  // The first switch on a window just built, with nothing opened or deleted before.
  for (std::size_t from = 0; from < 4; ++from) {
    for (std::size_t to = 0; to < 4; ++to) {
      if (from == to) continue;
      SCOPED_TRACE(::testing::Message() << "a new window, " << from << " to " << to);
      // A harness for each pair, twelve in all, so none of them profits from an earlier switch.
      ComposerHarness fresh({twoRoutes});
      const auto pills = pillsOf(*fresh.omniBox);
      ASSERT_NO_FATAL_FAILURE(switchOnce(fresh.window, *fresh.omniBox, pills[from], pills[to],
                                         Delivery::toThePopupAfterThePress));
    }
  }
}

// A model the catalogue no longer lists offers Off and the level the session had, also once Off
// was picked; its short menu opens inside the window, above the composer at the window's foot,
// even where the screen has room below.
TEST(OmniBox, AnUnlistedModelKeepsOfferingItsLevelInAMenuInsideTheWindow) {
  ComposerHarness harness({composerModel("m", {agent::ReasoningLevel::high})});
  auto* omniBox = harness.omniBox.get();
  // Selected only after the harness is built, as its state begins on "m". "retired" is not in the
  // catalogue, so the level offered for it has to come from the state.
  harness.state->setSelectedModel(runtime::ModelSelection{"retired", "brivel"});
  harness.state->setReasoning(agent::ReasoningLevel::high);
  QCoreApplication::processEvents();
  // A popup's geometry is in screen coordinates, so the window's rectangle is converted to them as
  // well before the two are compared.
  const QRect window(harness.window.mapToGlobal(QPoint(0, 0)), harness.window.size());
  // A precondition of the test: without room below, a menu above the pill could be due to the edge
  // of the screen and would show nothing about the window.
  ASSERT_GT(harness.window.screen()->availableGeometry().bottom(), window.bottom() + 100)
      << "the screen has room below the window";
  // The third round is the telling one. After Off and High have both been picked, the menu opened
  // with High current, and the round before it opened with Off current; each time the same two
  // rows must be there.
  for (const char* pick : {"Off", "High", "Off"}) {
    SCOPED_TRACE(pick);
    clickThroughWindow(harness.window, omniBox->reasoningPill());
    auto* popover = omniBox->openPopover();
    ASSERT_NE(popover, nullptr);
    QStringList titles;
    QAbstractButton* row = nullptr;
    for (auto* each : popover->rows()) {
      titles << each->text();
      if (each->text() == pick) row = each;
    }
    EXPECT_EQ(titles, (QStringList{"Off", "High"}));
    EXPECT_TRUE(window.contains(popover->geometry())) << "the menu stays inside the window";
    EXPECT_LT(popover->geometry().bottom(),
              omniBox->reasoningPill()->mapToGlobal(QPoint(0, 0)).y());
    ASSERT_NE(row, nullptr);
    QTest::mouseClick(row, Qt::LeftButton);
    EXPECT_EQ(omniBox->reasoningPill()->text(), pick);
  }
  // Another model forgets the level the retired one had.
  harness.state->setSelectedModel(runtime::ModelSelection{"also-retired", "brivel"});
  // The level is remembered for one model. For the next unlisted one there is nothing to go by,
  // which leaves Off alone.
  EXPECT_EQ(omniBox->model().reasoningOptions(), std::vector{agent::ReasoningLevel::off});

  const auto folder = testing::screenshotFolder();
  if (folder.isEmpty()) return;
  harness.state->setSelectedModel(runtime::ModelSelection{"retired", "brivel"});
  harness.state->setReasoning(agent::ReasoningLevel::high);
  clickThroughWindow(harness.window, omniBox->reasoningPill());
  ASSERT_NE(omniBox->openPopover(), nullptr);
  QCoreApplication::processEvents();
  // The window with its popup drawn where it shows, and the strip below the window.
  QPixmap shot(harness.window.width(), harness.window.height() + 60);
  shot.fill(Qt::darkGray);
  QPainter painter(&shot);
  // Grabbing the window does not include the menu, which is a window of its own. It is drawn on
  // top at its distance from the window's corner.
  painter.drawPixmap(0, 0, harness.window.grab());
  auto* popup = omniBox->openPopover();
  painter.drawPixmap(popup->geometry().topLeft() - window.topLeft(), popup->grab());
  // The painter has to let go of the pixmap before it is saved.
  painter.end();
  shot.save(folder + "/composer-unlisted-reasoning-menu.png");
}

// A turn is stopped from the keyboard: Tab reaches the stop button, which shows its focus ring,
// and Space or Return on it stops the turn; as the send button it sends.
TEST(OmniBox, TheSendAndStopButtonIsATabStopThatItsKeysPress) {
  ComposerHarness harness({composerModel("m", {agent::ReasoningLevel::high})});
  auto* omniBox = harness.omniBox.get();
  auto* button = omniBox->actionButton();
  const auto tabToButton = [&] {
    omniBox->editor()->setFocus(Qt::TabFocusReason);
    // Ten presses are the limit, so a button that Tab cannot reach fails the check in place of
    // looping forever. The key goes to whichever widget has the focus at that moment.
    for (int presses = 0; presses < 10 && !button->hasFocus(); ++presses) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    return button->hasFocus();
  };
  for (const auto key : {Qt::Key_Space, Qt::Key_Return}) {
    SCOPED_TRACE(key == Qt::Key_Space ? "Space" : "Return");
    // The loop runs twice on one harness, so the counters are compared with their value at the
    // start of the round and not with fixed numbers.
    const int aborts = harness.aborts;
    omniBox->setStreaming(true);
    ASSERT_EQ(button->mode(), ComposerPrimaryActionMode::stop);
    ASSERT_TRUE(tabToButton());
    // The ring shows: between it and the accent disc lies a gap of the field, not the disc.
    const QImage drawn = button->grab().toImage();
    // Samples the middle column twice: 2 pixels from the top, where the gap must not have the
    // accent colour, and 6 above the centre, where the disc must have it.
    const int middle = ComposerActionButton::kSize / 2;
    const QColor accent = button->palette().color(QPalette::Highlight);
    EXPECT_NE(drawn.pixelColor(middle, 2).rgb(), accent.rgb()) << "the ring is set off the disc";
    EXPECT_EQ(drawn.pixelColor(middle, middle - 6).rgb(), accent.rgb()) << "the disc is inside";
    QTest::keyClick(button, key);
    EXPECT_EQ(harness.aborts, aborts + 1);
    // Needed before typing, as text entered during a turn would be queued and not sent.
    omniBox->setStreaming(false);

    const auto sent = harness.sent.size();
    QTest::keyClicks(omniBox->editor(), "hello");
    ASSERT_EQ(button->mode(), ComposerPrimaryActionMode::send);
    ASSERT_TRUE(tabToButton());
    QTest::keyClick(button, key);
    EXPECT_EQ(harness.sent.size(), sent + 1);
  }
  const auto folder = testing::screenshotFolder();
  if (folder.isEmpty()) return;
  omniBox->setStreaming(true);
  ASSERT_TRUE(tabToButton());
  testing::saveScreenshot(harness.window, folder, "composer-stop-button-focused");
  omniBox->setStreaming(false);
}

TEST(OmniBox, AnOpenPickerListsTheRefreshedCatalogueWhereTheUserIsInIt) {
  ComposerHarness harness({composerModel("m")});
  auto* omniBox = harness.omniBox.get();
  clickThroughWindow(harness.window, omniBox->modelPill());
  auto* picker = omniBox->modelPicker();
  ASSERT_NE(picker, nullptr);
  // The query is typed before the model exists in the list, so the refresh has to apply it to the
  // new entries by itself.
  QTest::keyClicks(picker->searchField(), "fresh");
  ASSERT_EQ(picker->results()->rowCount(), 0);

  omniBox->setAvailableModels({composerModel("m"), composerModel("fresh")});
  // Compares the pointer, so a picker that was closed and built anew would fail even if it looked
  // the same. Query and focus are checked separately below.
  ASSERT_EQ(omniBox->modelPicker(), picker) << "the picker stays open";
  ASSERT_EQ(picker->results()->rowCount(), 1);
  EXPECT_EQ(picker->results()->row(0).model.modelId, "fresh");
  EXPECT_EQ(picker->searchField()->text(), "fresh");
  EXPECT_TRUE(picker->searchField()->hasFocus());
  EXPECT_TRUE(picker->isVisible());
}

TEST(OmniBox, SandboxIsNotOfferedWhereItCannotConfine) {
  // The last argument makes `canConfineCommands` answer false, which leaves Full Access as the one
  // choice.
  ComposerHarness harness({composerModel("m")}, runtime::SlashCommand::builtIns(), false);
  QTest::mouseClick(harness.omniBox->sandboxPill(), Qt::LeftButton);
  ASSERT_NE(harness.omniBox->openPopover(), nullptr);
  ASSERT_EQ(harness.omniBox->openPopover()->rows().size(), 1u);
  EXPECT_EQ(harness.omniBox->openPopover()->rows()[0]->text(), "Full Access");
}

TEST(OmniBox, AStoredReasoningWaitsForItsModelToBeListed) {
  ::brivel::app::testing::ensureApplication();
  // A session stored with "High" on a route that opens only once the account is back.
  auto state = std::make_shared<TranscriptComposerState>(runtime::ModelSelection{"hosted", "brivel"});
  // Set before the composer exists, so that its construction is the first thing that could lose
  // the level.
  state->setReasoning(agent::ReasoningLevel::high);
  AttachmentIntake intake{qtMainExecutor(qApp)};
  OmniBoxInputs inputs;
  // The stored model is missing from the list. Nothing is known about its levels, so the composer
  // must not reset the stored one.
  inputs.availableModels = {composerModel("other")};
  OmniBox omniBox(state, std::move(inputs), intake);
  EXPECT_EQ(state->reasoning().value(), agent::ReasoningLevel::high);

  // The model is now listed with High, so the waiting level is confirmed.
  omniBox.setAvailableModels({composerModel("other"), composerModel("hosted", {agent::ReasoningLevel::high})});
  EXPECT_EQ(state->reasoning().value(), agent::ReasoningLevel::high);
  // Listed without the level, the model cannot keep it.
  omniBox.setAvailableModels({composerModel("hosted")});
  EXPECT_EQ(state->reasoning().value(), agent::ReasoningLevel::off);
}

// The pills name the model and route the next send goes out with, even one the list no longer
// holds; the send carries that same model.
TEST(OmniBox, ThePillsNameTheModelTheNextSendUsesEvenWhenItIsNotListed) {
  // This model is reachable by key alone, so the "anthropic" route is open just because of it, and
  // "brivel" just because of "first".
  auto direct = composerModel("listed-on-a-key");
  direct.routes = {{"anthropic", runtime::ModelRouteKind::apiKey, "Anthropic API Key"}};
  direct.route = "anthropic";
  ComposerHarness harness({composerModel("first"), direct});
  runtime::ComposerSelection sentWith;
  const struct {
    const char* name;
    runtime::ModelSelection selection;
    QString modelText;
    // No value means that the route pill must be hidden, as with "xai", a route that no listed
    // model has.
    std::optional<QString> routeText;
  } cases[] = {
      {"a retired model on a listed route", {"claude-3-5-sonnet-20241022", "anthropic"},
       "claude-3-5-sonnet-20241022", "Direct"},
      {"a retired model on a route no longer open", {"retired", "xai"}, "retired", std::nullopt},
      {"a listed model on another route", {"listed-on-a-key", "brivel"}, "Model listed-on-a-key",
       "Brivel"},
      {"a listed model", {"first", "brivel"}, "Model first", "Brivel"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    harness.state->setSelectedModel(c.selection);
    QCoreApplication::processEvents();
    EXPECT_EQ(harness.omniBox->modelPill()->text(), c.modelText);
    EXPECT_EQ(harness.omniBox->routePill()->isVisible(), c.routeText.has_value());
    if (c.routeText) {
      EXPECT_EQ(harness.omniBox->routePill()->text(), *c.routeText);
    }
  }
  // The last case of the loop left a listed model selected, so the retired one is chosen again for
  // the send.
  harness.state->setSelectedModel(runtime::ModelSelection{"claude-3-5-sonnet-20241022", "anthropic"});
  QTest::keyClicks(harness.omniBox->editor(), "hello");
  QTest::keyClick(harness.omniBox->editor(), Qt::Key_Return);
  ASSERT_EQ(harness.sent, std::vector<std::string>{"hello"});
  EXPECT_EQ(harness.sentSelection.model,
            (runtime::ModelSelection{"claude-3-5-sonnet-20241022", "anthropic"}))
      << "the model the pill named";
}

TEST(OmniBox, NoModelsAndDisabled) {
  ComposerHarness harness(std::vector<runtime::AvailableModel>{});
  auto* omniBox = harness.omniBox.get();
  // With no models there is nothing to write to. The editor is off and its placeholder says what
  // to do, while the model pill remains as the one pill in view.
  EXPECT_FALSE(omniBox->editor()->isEnabled());
  EXPECT_EQ(omniBox->editor()->placeholderText(), "Add an API key to start using Brivel");
  EXPECT_TRUE(omniBox->modelPill()->isVisible());
  EXPECT_EQ(omniBox->modelPill()->text(), "Select model");
  for (QWidget* hidden : std::initializer_list<QWidget*>{omniBox->attachButton(), omniBox->reasoningPill(),
                                                         omniBox->sandboxPill(), omniBox->actionButton()}) {
    EXPECT_FALSE(hidden->isVisible());
  }

  ComposerHarness idle;
  // The text would normally enable the button, so its disabled mode below can be put down to
  // `setComposerEnabled`.
  QTest::keyClicks(idle.omniBox->editor(), "text");
  idle.omniBox->setComposerEnabled(false);
  // The effect sits on the editor's parent, so the card around the editor is dimmed with it. The
  // cast gives null if there is no opacity effect, which the next line catches.
  auto* effect = dynamic_cast<QGraphicsOpacityEffect*>(idle.omniBox->editor()->parentWidget()->graphicsEffect());
  ASSERT_NE(effect, nullptr);
  EXPECT_DOUBLE_EQ(effect->opacity(), 0.72);
  EXPECT_EQ(idle.omniBox->actionButton()->mode(), ComposerPrimaryActionMode::disabled);
  QTest::mouseClick(idle.omniBox->actionButton(), Qt::LeftButton);
  EXPECT_TRUE(idle.sent.empty());
}

TEST(OmniBox, WorksInsideTheMainWindow) {
  testing::ensureApplication();
  // Declared before the window, which is given a pointer to it, so it is destroyed after the
  // window.
  AppStatus status;
  status.ready.set(true);
  MainWindowServices services;
  services.status = &status;
  services.workspaces = [] { return std::vector<std::string>{"/tmp"}; };
  // The intake outlives the window that owns the composer.
  AttachmentIntake intake(qtMainExecutor(qApp));
  MainWindow window(std::move(services), AppDestination::session("s-1"));
  auto state = std::make_shared<TranscriptComposerState>(runtime::ModelSelection{"m", "brivel"});
  std::vector<std::string> sent;
  OmniBoxInputs inputs;
  inputs.availableModels = {composerModel("m")};
  inputs.slashCommands = runtime::SlashCommand::builtIns();
  inputs.onSend = [&](std::string text, auto, auto) { sent.push_back(std::move(text)); };
  // Not held by a smart pointer, since the window takes the composer over in `setComposer`.
  auto* omniBox = new OmniBox(state, std::move(inputs), intake);
  window.setComposer(omniBox);
  window.resize(1000, 700);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  QApplication::setActiveWindow(&window);
  omniBox->editor()->setFocus();
  QTest::keyClicks(omniBox->editor(), "/");
  ASSERT_TRUE(omniBox->slashPanel()->isVisible());
  // The panel hangs on the main window and not on the composer; as a child of the composer it
  // would be clipped at the edge of the card it has to rise above.
  EXPECT_EQ(omniBox->slashPanel()->parentWidget(), &window);
  const int cardTop = omniBox->mapTo(&window, QPoint(0, 0)).y();
  EXPECT_EQ(omniBox->slashPanel()->geometry().bottom() + 1 + 2, cardTop);
  EXPECT_GT(omniBox->slashPanel()->geometry().top(), 0) << "the panel stands inside the window";
  // Removes the slash first. With the suggestions still showing, Return would pick a command and
  // not send the message.
  QTest::keyClick(omniBox->editor(), Qt::Key_Backspace);
  QTest::keyClicks(omniBox->editor(), "hello");
  QTest::keyClick(omniBox->editor(), Qt::Key_Return);
  EXPECT_EQ(sent, std::vector<std::string>{"hello"});
}

}  // namespace
}  // namespace brivel::app
