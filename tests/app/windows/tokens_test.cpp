#include "app/platform/tokens.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include "app/platform/placeholder_colour.hpp"
#include "app/windows/artifact_side_sheet.hpp"
#include "app/platform/with_application.hpp"
#include "app/platform/app_test_palettes.hpp"

namespace brivel::app {
namespace {

using testing::darkHighlightPalette;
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

TEST(Tokens, ContrastRatiosFollowTheAccessibilityFormula) {
  const QColor white(255, 255, 255);
  const QColor black(0, 0, 0);
  EXPECT_NEAR(Tokens::contrastRatio(white, black, white), 21, 0.01);
  EXPECT_NEAR(Tokens::contrastRatio(white, white, white), 1, 0.01);
  EXPECT_NEAR(Tokens::contrastRatio(QColor(0x77, 0x77, 0x77), white, white), 4.48, 0.01);
  // A translucent colour is measured as it shows over the background.
  EXPECT_NEAR(Tokens::contrastRatio(Tokens::withOpacity(black, 0), white, white), 1, 0.01);
  // The stock dark scheme's highlight on its own field: the fault this all mends.
  const auto scheme = darkHighlightPalette();
  EXPECT_LT(Tokens::contrastRatio(scheme.color(QPalette::Highlight), scheme.color(QPalette::Base),
                                  scheme.color(QPalette::Base)),
            1.7);
}

TEST(Tokens, TheColourOverTheAccentIsTheThemesOwnWhereItReads) {
  auto palette = lightPalette();
  EXPECT_EQ(Tokens::Chrome::onAccent(palette), palette.color(QPalette::HighlightedText));
  // A theme pairing a pale highlight with white text gets black.
  palette.setColor(QPalette::Highlight, QColor(0xB0, 0xD0, 0xFF));
  EXPECT_EQ(Tokens::Chrome::onAccent(palette), QColor(0, 0, 0));
}

// Text and symbols in or over the accent, the search hints and the focus ring, in a light, a
// dark and a dark-highlight palette.
TEST(Tokens, ColoursDrawnFromTheThemesRolesStayReadable) {
  testing::ensureApplication();
  for (const auto& [name, palette] : testing::namedPalettes()) {
    SCOPED_TRACE(name);
    const QColor field = palette.color(QPalette::Base);
    const QColor window = palette.color(QPalette::Window);
    const QColor accent = palette.color(QPalette::Highlight);
    const auto ratio = [](const QColor& first, const QColor& second) {
      return Tokens::contrastRatio(first, second, second);
    };

    // An active pill's text, over the field and over the accent's tint on it.
    const QColor pillFill = Tokens::composite(Tokens::withOpacity(accent, Tokens::kAccentTint), field);
    EXPECT_GE(ratio(Tokens::Chrome::accentText(palette), field), 4.5);
    EXPECT_GE(ratio(Tokens::Chrome::accentText(palette), pillFill), 4.5);
    // Symbols and text over a filled accent: the send arrow, a picked row, a slash command.
    EXPECT_GE(ratio(Tokens::Chrome::onAccent(palette), accent), 3);
    // The focus ring, on fields and on the window.
    EXPECT_GE(ratio(Tokens::Chrome::focusRing(palette), field), 3);
    EXPECT_GE(ratio(Tokens::Chrome::focusRing(palette), window), 3);

    // A search field's hint reads on its field, lighter than it in a dark palette.
    QWidget holder;
    holder.setPalette(palette);
    QLineEdit search(&holder);
    followPlaceholderColour(search, holder.palette());
    const QColor hint = Tokens::composite(search.palette().color(QPalette::PlaceholderText), field);
    EXPECT_GE(ratio(hint, field), 3);
    EXPECT_LT(ratio(hint, field), ratio(palette.color(QPalette::Text), field))
        << "a hint stays quieter than typed text";
    if (Tokens::isDark(palette)) {
      EXPECT_GT(hint.lightness(), field.lightness());
    }
  }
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
  const auto addedColour = [&sheet] {
    QCoreApplication::processEvents();
    const auto formats = sheet.textView()->document()->firstBlock().layout()->formats();
    return formats.isEmpty() ? QColor() : formats.front().format.foreground().color();
  };
  const auto addedColor = addedColour();
  EXPECT_TRUE(addedColor.isValid());

  // The change reaches the widgets through the event loop.
  QApplication::setPalette(darkPalette());
  QCoreApplication::processEvents();
  EXPECT_EQ(pixelAt().rgb(), darkPalette().color(QPalette::Window).rgb());
  EXPECT_NE(addedColour(), addedColor);
  EXPECT_TRUE(addedColour().isValid());
  QApplication::setPalette(lightPalette());
}

}  // namespace
}  // namespace brivel::app
