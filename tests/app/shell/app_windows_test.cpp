#include "app/shell/app_windows.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QTest>
#include <filesystem>
#include <memory>
#include <string>

#include "app/composer/composer_text_editor.hpp"
#include "app/composer/omni_box.hpp"
#include "app/core/desktop_workspace_defaults.hpp"
#include "app/platform/app_test_palettes.hpp"
#include "app/platform/screenshot_support.hpp"
#include "app/shell/composed_app.hpp"
#include "app/sidebar/sidebar_list_model.hpp"
#include "app/sidebar/sidebar_view.hpp"
#include "app/windows/main_window.hpp"
#include "app/windows/media_viewer_window.hpp"
#include "app/windows/window_session.hpp"
#include "chat/media/media_content.hpp"
#include "chat/session/chat_host_view.hpp"
#include "chat/view/chat_list_view.hpp"
#include "chat/view/media_row_painter.hpp"

namespace brivel::app {
namespace {

using shell_testing::childOf;
using shell_testing::ComposedApp;

// Sends `prompt` from the window's welcome-screen composer and waits until its new session has
// made `requests` model requests and is idle again.
void sendFromTheWelcomeScreen(ComposedApp& composed, MainWindow& window, const char* prompt,
                              std::size_t requests) {
  auto* composer = childOf<OmniBox>(&window);
  ASSERT_NE(composer, nullptr);
  QTest::keyClicks(composer->editor(), prompt);
  QTest::keyClick(composer->editor(), Qt::Key_Return);
  auto* navigation = composed.windows->navigation(&window);
  composed.fixture.waitFor(
      [&] {
        return navigation->session() != nullptr && navigation->session()->isStarted().value() &&
               composed.fixture.server.received().size() >= requests &&
               !navigation->session()->isStreaming().value();
      },
      "the reply");
}

TEST(AppWindowsTest, APromptTypedOnTheWelcomeScreenOpensItsSessionInTheSidebar) {
  ComposedApp composed;
  auto* window = composed.windows->open(AppDestination::welcome());
  window->resize(1100, 720);
  ASSERT_NO_FATAL_FAILURE(sendFromTheWelcomeScreen(composed, *window, "Say hello", 1));
  auto* navigation = composed.windows->navigation(window);
  const auto& session = *navigation->session();
  EXPECT_EQ(session.error().value(), std::nullopt);
  EXPECT_EQ(session.cwd(), DesktopWorkspaceDefaults::defaultWorkspacePath(composed.home));
  EXPECT_EQ(window->destination(), AppDestination::session(session.id()));
  // The window's composer is now the session's, empty again.
  auto* sessionComposer = childOf<OmniBox>(window);
  ASSERT_NE(sessionComposer, nullptr);
  EXPECT_EQ(&sessionComposer->model().composer(), navigation->composer().get());
  EXPECT_EQ(navigation->composer()->draft().value(), "");
  // The detail area shows the session's transcript, filled from its history.
  composed.waitForWidgets(
      [&] {
        auto* host = childOf<chat::ChatHostView>(window);
        return host != nullptr && host->isVisibleTo(window) &&
               !host->controller().failure().has_value() &&
               host->controller().listView().rows().size() >= 2;
      },
      "the transcript");
  // The sidebar lists the new session.
  auto* sidebar = childOf<SidebarView>(window);
  ASSERT_NE(sidebar, nullptr);
  composed.fixture.waitFor(
      [&] {
        sidebar->refresh();
        const auto& model = sidebar->model();
        for (int row = 0; row < model.rowCount(); ++row) {
          if (model.data(model.index(row), Qt::DisplayRole).toString().contains("Say hello")) {
            return true;
          }
        }
        return false;
      },
      "the sidebar row");

  const auto folder = testing::screenshotFolder();
  if (folder.isEmpty()) return;
  for (const auto& theme : testing::screenshotThemes()) {
    QApplication::setPalette(theme.palette);
    // The transcript lays its rows out again for the new palette on the engine's thread.
    QTest::qWait(600);
    testing::saveScreenshot(*window, folder, QString("composed-session-") + theme.name);
    navigation->navigate(AppDestination::welcome());
    QCoreApplication::processEvents();
    testing::saveScreenshot(*window, folder, QString("composed-welcome-") + theme.name);
    navigation->navigate(AppDestination::session(session.id()));
  }
  QApplication::setPalette(testing::lightPalette());
}

// The model reads a picture of the workspace: the read tool's image shows below its card, and a
// click on it opens the picture in the window's image viewer.
TEST(AppWindowsTest, AnImageTheReadToolReturnsShowsInTheTranscriptAndOpensOnAClick) {
  ComposedApp composed({agent::anthropic_test::messagesToolReply(
                            "Let me look.", {{"read", Json{{"path", "chart.png"}}}}),
                        runtime::session_testing::messagesReply("A gradient from red to blue.")});
  QImage picture(640, 360, QImage::Format_RGB32);
  for (int y = 0; y < picture.height(); ++y) {
    for (int x = 0; x < picture.width(); ++x) {
      picture.setPixel(x, y, qRgb(255 - x * 255 / 640, 90 + y * 100 / 360, x * 255 / 640));
    }
  }
  const auto workspace =
      std::filesystem::path(DesktopWorkspaceDefaults::defaultWorkspacePath(composed.home));
  ASSERT_TRUE(picture.save(QString::fromStdString((workspace / "chart.png").string())));

  auto* window = composed.windows->open(AppDestination::welcome());
  window->resize(1100, 760);
  // The read's request, then the one that sends its result.
  ASSERT_NO_FATAL_FAILURE(sendFromTheWelcomeScreen(composed, *window, "What is in chart.png?", 2));

  // The card, then the image it read, decoded for the transcript.
  chat::ChatHostView* host = nullptr;
  chat::ChatRowSnapshotPtr imageRow;
  composed.waitForWidgets(
      [&] {
        host = childOf<chat::ChatHostView>(window);
        if (host == nullptr) return false;
        for (const auto& row : host->controller().listView().rows()) {
          const auto* media = row->content.getIf<chat::MediaContent>();
          if (media != nullptr && media->displayAsset) imageRow = row;
        }
        return imageRow != nullptr;
      },
      "the read image in the transcript");
  auto& list = host->controller().listView();
  const auto& media = *imageRow->content.getIf<chat::MediaContent>();
  EXPECT_EQ(media.displayAsset->pointSize, (chat::SizeF{640, 360}));
  EXPECT_EQ(media.media.mediaType, "image/png");

  list.scrollToItem(imageRow->id, chat::ChatScrollPosition::center, 0);
  QCoreApplication::processEvents();
  const auto rect = *list.rowRect(imageRow->id);
  const auto frame = chat::MediaRowGeometry::of(media, rect.size()).displayFrame;
  ASSERT_TRUE(QRectF(list.viewport()->rect()).contains(rect.topLeft() + frame.center()));
  QTest::mouseClick(list.viewport(), Qt::LeftButton, {},
                    (rect.topLeft() + frame.center()).toPoint());

  auto* viewer = window->mediaViewer();
  ASSERT_NE(viewer, nullptr);
  EXPECT_TRUE(viewer->isVisible());
  EXPECT_EQ(viewer->media(), media.media);
  EXPECT_EQ(viewer->imagePixelSize(), QSize(640, 360));
  EXPECT_EQ(viewer->infoLabel()->text().toStdString(), "640 × 360 pixels · image/png");
  // A new window fits the picture at its own size.
  EXPECT_EQ(viewer->imageFrame().size(), QSizeF(640, 360));
  EXPECT_EQ(viewer->windowTitle().toStdString(), "Image");
  QTest::keyClick(viewer, Qt::Key_Escape);
  EXPECT_FALSE(viewer->isVisible());
  // The card's full output opens beside the transcript the same way.
  const chat::ChatArtifact output{"out", "Output", "read", "Read image file", {}};
  host->controller().dispatch({chat::ChatAction::OpenArtifact{output}});
  EXPECT_EQ(window->presentedArtifact(), output);
  window->closeArtifactSheet();

  const auto folder = testing::screenshotFolder();
  if (folder.isEmpty()) return;
  for (const auto& theme : testing::screenshotThemes()) {
    QApplication::setPalette(theme.palette);
    QTest::qWait(600);  // the transcript lays its rows out again on the engine's thread
    testing::saveScreenshot(*window, folder, QString("tool-image-transcript-") + theme.name);
    window->presentMedia(media.media);
    testing::saveScreenshot(*viewer, folder, QString("tool-image-viewer-") + theme.name);
    viewer->close();
  }
  QApplication::setPalette(testing::lightPalette());
}

}  // namespace
}  // namespace brivel::app
