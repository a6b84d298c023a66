#include "app/platform/tokens.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPlainTextEdit>

#include "app/windows/artifact_side_sheet.hpp"
#include "app/platform/with_application.hpp"
#include "app/platform/app_test_palettes.hpp"

namespace brivel::app {
namespace {

using testing::darkPalette;
using testing::lightPalette;

TEST(Tokens, ColoursFollowThePaletteTheyAreResolvedWith) {
  const auto light = lightPalette();
  const auto dark = darkPalette();
  EXPECT_FALSE(Tokens::isDark(light));
  EXPECT_TRUE(Tokens::isDark(dark));
  EXPECT_EQ(Tokens::Chrome::windowBackground(light), light.color(QPalette::Window));
  EXPECT_EQ(Tokens::Chrome::windowBackground(dark), dark.color(QPalette::Window));
  EXPECT_NE(Tokens::Chrome::error(light), Tokens::Chrome::error(dark));

  for (const auto& palette : {light, dark}) {
    // A token made from another is that token at a lower opacity.
    EXPECT_NEAR(Tokens::Transcript::quoteRule(palette).alphaF(),
                Tokens::Chrome::divider(palette).alphaF() * 0.55, 0.01);
    EXPECT_EQ(Tokens::Chrome::selectionMutedFill(palette), Tokens::Transcript::accentFill(palette));
    EXPECT_NEAR(Tokens::Chrome::selectionMutedFill(palette).alphaF(), 0.16, 0.01);
    EXPECT_EQ(Tokens::Chrome::panelBorder(palette), Tokens::Chrome::divider(palette));
  }
  // The accent is the palette's highlight, so a new accent recolours the accent tokens.
  auto accented = light;
  accented.setColor(QPalette::Highlight, QColor(0xD0, 0x20, 0x80));
  EXPECT_EQ(Tokens::Chrome::accentFill(accented).rgb(), QColor(0xD0, 0x20, 0x80).rgb());
  EXPECT_NEAR(Tokens::Chrome::accentFill(accented).alphaF(), 0.1, 0.01);
  EXPECT_NEAR(Tokens::Chrome::accentBorder(accented).alphaF(), 0.22, 0.01);
}

TEST(Tokens, APaletteChangeRecoloursAShownViewWithoutRebuildingIt) {
  testing::ensureApplication();
  QApplication::setPalette(lightPalette());
  QCoreApplication::processEvents();
  ArtifactSideSheet sheet;
  sheet.resize(440, 300);
  sheet.setArtifact({"a", "Title", std::nullopt, "+added", chat::ChatArtifactStyle::diff});
  const auto pixelAt = [&sheet] { return sheet.grab().toImage().pixelColor(200, 290); };
  EXPECT_EQ(pixelAt().rgb(), lightPalette().color(QPalette::Window).rgb());
  const auto addedColor = sheet.textView()->extraSelections().at(0).format.foreground().color();

  // The change reaches the widgets through the event loop.
  QApplication::setPalette(darkPalette());
  QCoreApplication::processEvents();
  EXPECT_EQ(pixelAt().rgb(), darkPalette().color(QPalette::Window).rgb());
  EXPECT_NE(sheet.textView()->extraSelections().at(0).format.foreground().color(), addedColor);
  QApplication::setPalette(lightPalette());
}

}  // namespace
}  // namespace brivel::app
