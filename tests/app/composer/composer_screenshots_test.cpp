// Pictures of the composer for a person to look at, written only when BRIVEL_APP_SHOTS names a
// folder; nothing here compares pixels.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <cstdlib>

#include "app/composer/composer_test_support.hpp"
#include "app/composer/queued_composer_strip.hpp"
#include "app/core/prepared_attachment_image.hpp"
#include "app/platform/app_test_palettes.hpp"
#include "app/platform/image_resizer.hpp"
#include "app/platform/screenshot_support.hpp"

namespace brivel::app {
namespace {

// Builds an attachment from a gradient running corner to corner, so scaling or cropping shows in
// the picture. The fill covers the whole image, which QImage leaves uninitialised.
runtime::AttachmentDraft picture(const QColor& from, const QColor& to, QSize size, std::string name) {
  QImage image(size, QImage::Format_RGB32);
  QPainter painter(&image);
  QLinearGradient gradient(0, 0, size.width(), size.height());
  gradient.setColorAt(0, from);
  gradient.setColorAt(1, to);
  painter.fillRect(image.rect(), gradient);
  // The painter must let go of the image before it is read below.
  painter.end();
  return makeAttachmentDraft({ImageResizer::prepare(image), std::move(name)});
}

// Each palette gets a fresh harness that is led through four states in turn. A state starts from
// what the one before left, so the resets between saves matter as much as the setters.
TEST(Screenshots, ComposerStates) {
  const auto folder = testing::screenshotFolder();
  if (folder.isEmpty()) GTEST_SKIP() << "set BRIVEL_APP_SHOTS to a folder to write them";
  for (const auto& theme : testing::namedPalettes()) {
    // Set before the harness is built, so its widgets start out with this palette.
    QApplication::setPalette(theme.palette);
    const auto save = [&](QWidget& widget, const char* name) {
      // The editor reports its height after a turn of the loop, and the layouts follow later.
      for (int turn = 0; turn < 4; ++turn) QCoreApplication::processEvents();
      widget.grab().save(QString("%1/composer-%2-%3.png").arg(folder, name, theme.name));
    };
    testing::ComposerHarness harness(
        {testing::composerModel("m", {agent::ReasoningLevel::high}, {"text", "image"})},
        {{"compact", "Summarize older history to free context", false},
         {"review", "Review the current change", true},
         {"clear", "Clear the conversation", false}});
    // Matches the id "m" of the harness's one model, which is set up with image input for the
    // attachments below.
    harness.state->setSelectedModel(runtime::ModelSelection{"m", "brivel"});
    harness.window.setAutoFillBackground(true);
    save(harness.window, "empty");

    harness.state->setDraft("Explain why the build fails on the second run,\nand fix it without "
                            "touching the public headers.");
    // One wide and one tall picture, to show how both shapes sit side by side.
    harness.state->appendAttachment(picture(QColor(250, 180, 60), QColor(220, 60, 90), {800, 500}, "sunset.png"));
    harness.state->appendAttachment(picture(QColor(40, 140, 220), QColor(20, 200, 160), {300, 900}, "tall.png"));
    save(harness.window, "text-and-attachments");

    // Clears the previous state's attachments, so that the picture holds the suggestions for a
    // lone "/" without them.
    harness.state->setAttachments({});
    harness.state->setDraft("/");
    save(harness.window, "suggestions");

    // Takes the "/" away again, or the suggestions' draft would carry into the queued picture.
    harness.state->setDraft("");
    harness.omniBox->setStreaming(true);
    auto* strip = new QueuedComposerStrip;
    // Inserting into the layout gives the strip a parent, the harness window, which then deletes
    // it. Index 1 is the second place in the layout.
    static_cast<QVBoxLayout*>(harness.window.layout())->insertWidget(1, strip);
    harness.state->enqueueFollowUp("Also run the integration tests once the build passes", {});
    // A follow-up with no text and two blank attachments, to show how a row looks without words.
    harness.state->enqueueFollowUp("", {runtime::AttachmentDraft{}, runtime::AttachmentDraft{}});
    // The strip is handed the queue's value, so this comes after both follow-ups are in it.
    strip->setMessages(harness.state->queuedFollowUps().value());
    save(harness.window, "queued");
  }
}

}  // namespace
}  // namespace brivel::app
