#include "app/windows/media_viewer_window.hpp"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QScreen>
#include <QTest>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/core/shown_title.hpp"
#include "app/platform/with_application.hpp"

namespace brivel::app {
namespace {

using testing::WithApplication;

chat::ChatMediaResource::Bytes pngOf(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(qRgb(40, 120, 200));
  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  const auto data = buffer.data();
  return std::make_shared<const std::vector<uint8_t>>(data.begin(), data.end());
}

chat::ChatMedia held(chat::ChatMediaResource::Bytes bytes, chat::ChatMediaKind kind,
                     std::optional<std::string> caption = std::nullopt) {
  return {.kind = kind,
          .state = chat::ChatMediaState::available(
              chat::ChatMediaResource::bytes(std::move(bytes), "image/png")),
          .mediaType = "image/png",
          .caption = std::move(caption)};
}

class MediaViewerWindowTest : private WithApplication, public ::testing::Test {
 protected:
  MediaViewerWindow viewer_;
};

TEST_F(MediaViewerWindowTest, FitsTheImageIntoTheWindowKeepingItsShape) {
  viewer_.setMedia(held(pngOf(700, 350), chat::ChatMediaKind::image, "  plot.png \n"));
  viewer_.resize(500, 400);
  viewer_.show();
  EXPECT_EQ(viewer_.windowTitle().toStdString(), "plot.png");
  EXPECT_EQ(viewer_.imagePixelSize(), QSize(700, 350));
  EXPECT_EQ(viewer_.infoLabel()->text().toStdString(), "700 × 350 pixels · image/png");
  // Width-bound in the 468-point room between the margins: half as high as wide.
  const auto frame = viewer_.imageFrame();
  EXPECT_DOUBLE_EQ(frame.width(), 468);
  EXPECT_DOUBLE_EQ(frame.height(), 234);
  EXPECT_DOUBLE_EQ(frame.left(), 16);
  // Wide and low, the height binds; the image is centred and keeps its shape.
  viewer_.resize(1200, 300);
  EXPECT_DOUBLE_EQ(viewer_.imageFrame().width() / viewer_.imageFrame().height(), 2);
  EXPECT_DOUBLE_EQ(viewer_.imageFrame().center().x(), 600);
  // With room to spare it is never drawn past its own size.
  viewer_.resize(1400, 900);
  EXPECT_EQ(viewer_.imageFrame().size(), QSizeF(700, 350));
}

TEST_F(MediaViewerWindowTest, AHugeCaptionIsBoundedInTheWindowTitle) {
  std::string marks = "e";
  for (int i = 0; i < 100'000; ++i) marks += "\u0301";
  viewer_.setMedia(held(pngOf(20, 20), chat::ChatMediaKind::image, marks));
  EXPECT_EQ(viewer_.windowTitle().toStdString(), ShownTitle::of(marks));
}

TEST_F(MediaViewerWindowTest, DecodesNoLargerThanTheScreen) {
  viewer_.setMedia(held(pngOf(6000, 1000), chat::ChatMediaKind::image));
  const auto screen = viewer_.screen()->availableGeometry().size() * viewer_.devicePixelRatioF();
  ASSERT_LT(std::max(screen.width(), screen.height()), 6000);
  EXPECT_EQ(viewer_.imagePixelSize().width(), std::max(screen.width(), screen.height()));
  // The line under it names the picture's own size.
  EXPECT_EQ(viewer_.infoLabel()->text().toStdString(), "6000 × 1000 pixels · image/png");
  // A new window opens no larger than most of the screen.
  EXPECT_LE(viewer_.width(), screen.width());
}

TEST_F(MediaViewerWindowTest, ShowsNoImageForMediaItCannotDecode) {
  const struct {
    const char* name;
    chat::ChatMedia media;
    std::string info;
  } cases[] = {
      {"not yet downloaded",
       {.kind = chat::ChatMediaKind::image,
        .state = chat::ChatMediaState::remotePending("https://example.com/a.png")},
       ""},
      {"bytes that are no image",
       held(std::make_shared<const std::vector<uint8_t>>(std::vector<uint8_t>{'n', 'o'}),
            chat::ChatMediaKind::image),
       "image/png"},
      {"a file, whatever its bytes", held(pngOf(10, 10), chat::ChatMediaKind::file), "image/png"},
  };
  viewer_.show();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    viewer_.setMedia(held(pngOf(20, 20), chat::ChatMediaKind::image));
    viewer_.setMedia(c.media);
    EXPECT_EQ(viewer_.media(), c.media);
    EXPECT_TRUE(viewer_.imagePixelSize().isEmpty());
    EXPECT_TRUE(viewer_.imageFrame().isEmpty());
    EXPECT_EQ(viewer_.infoLabel()->text().toStdString(), c.info);
    EXPECT_EQ(viewer_.windowTitle().toStdString(), "Image");
    viewer_.grab();  // paints "Preview unavailable" without pixels
  }
}

TEST_F(MediaViewerWindowTest, EscapeClosesIt) {
  viewer_.setMedia(held(pngOf(40, 30), chat::ChatMediaKind::image));
  viewer_.show();
  QTest::keyClick(&viewer_, Qt::Key_Escape);
  EXPECT_FALSE(viewer_.isVisible());
}

}  // namespace
}  // namespace brivel::app
