#include "app/platform/surface.hpp"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "app/platform/app_test_palettes.hpp"
#include "app/platform/tokens.hpp"

namespace brivel::app {
namespace {

using testing::darkPalette;
using testing::lightPalette;

TEST(Surface, PanelsAndControlsDrawAlikeWithTheColoursGiven) {
  const QColor fill(10, 20, 30);
  const QColor border(40, 50, 60);
  const auto panel = appPanelSurface(16, fill, border);
  EXPECT_EQ(panel, controlSurface(16, fill, border));
  EXPECT_EQ(panel.fill, fill);
  EXPECT_EQ(panel.border, border);
  EXPECT_EQ(panel.borderWidth, 1);
  EXPECT_FALSE(panel.clipsContent);
}

TEST(Surface, TextInputFocusChangesOnlyTheRingColour) {
  for (const auto& palette : {lightPalette(), darkPalette()}) {
    const auto focused = textInputSurface(palette, true, 10);
    const auto unfocused = textInputSurface(palette, false, 10);
    EXPECT_EQ(focused.fill, Tokens::Chrome::controlBackground(palette));
    EXPECT_EQ(focused.border, Tokens::Chrome::subtleBorder(palette));
    EXPECT_EQ(focused.ring, Tokens::Chrome::focusRing(palette));
    EXPECT_EQ(unfocused.ring.alpha(), 0);
    EXPECT_EQ(focused.ringWidth, 2);
    EXPECT_EQ(focused.ringOutset, 1);
    auto sameRing = unfocused;
    sameRing.ring = focused.ring;
    EXPECT_EQ(sameRing, focused);
  }
}

TEST(Surface, GlassHasNoBorderAndACapsuleRoundsItsShortSide) {
  const QColor material(255, 255, 255, 90);
  const auto panel = chromeGlassPanel(material, 12);
  EXPECT_EQ(panel.fill, material);
  EXPECT_EQ(panel.border.alpha(), 0);
  const auto capsule = chromeGlassCapsule(material);
  EXPECT_TRUE(capsule.isCapsule);
  const auto shape = capsule.shape(QRectF(0, 0, 100, 20));
  EXPECT_FALSE(shape.contains(QPointF(2, 2)));  // inside the 10-pixel rounding
  EXPECT_TRUE(shape.contains(QPointF(10, 10)));
  EXPECT_TRUE(shape.contains(QPointF(50, 1)));
}

TEST(Surface, TranscriptBlockClipsItsContentAtTheBlockRadius) {
  const auto palette = lightPalette();
  const auto block = transcriptBlockChrome(palette);
  EXPECT_TRUE(block.clipsContent);
  EXPECT_EQ(block.cornerRadius, Tokens::Metrics::transcriptBlockCornerRadius);
  EXPECT_EQ(block.fill, Tokens::Transcript::blockBackground(palette));
  EXPECT_EQ(block.border, Tokens::Transcript::blockBorder(palette));
  EXPECT_DOUBLE_EQ(block.borderWidth, 0.6);
  const auto shape = block.shape(QRectF(0, 0, 200, 100));
  EXPECT_FALSE(shape.contains(QPointF(1, 1)));
  EXPECT_TRUE(shape.contains(QPointF(12, 1)));
}

TEST(Surface, FillGoesBehindAndTheRingOutsideTheBounds) {
  QImage image(40, 40, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  const QRectF bounds(5, 5, 30, 30);
  auto surface = textInputSurface(lightPalette(), true, 4);
  surface.fill = QColor(Qt::red);
  {
    QPainter painter(&image);
    surface.paintBehind(painter, bounds);
    surface.paintOver(painter, bounds);
  }
  EXPECT_EQ(image.pixelColor(20, 20), QColor(Qt::red));
  // The 2-pixel ring lies on an outline 1 pixel outside the bounds.
  EXPECT_GT(image.pixelColor(20, 4).alpha(), 0);
  EXPECT_EQ(image.pixelColor(20, 1).alpha(), 0);
}

}  // namespace
}  // namespace brivel::app
