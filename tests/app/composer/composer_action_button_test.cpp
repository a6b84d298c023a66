#include "app/composer/composer_action_button.hpp"

#include <gtest/gtest.h>

#include <QImage>

#include "app/platform/app_test_palettes.hpp"
#include "app/platform/tokens.hpp"
#include "app/platform/with_application.hpp"

namespace brivel::app {
namespace {

// The disabled button's arrow was a fixed white: unseen on a light field, and as bright as an
// enabled button's on a dark one.
TEST(ComposerActionButtonTest, TheDisabledArrowIsSeenAndMutedInEachPalette) {
  testing::ensureApplication();
  for (const auto& [name, palette] : testing::namedPalettes()) {
    SCOPED_TRACE(name);
    const auto ratio = [](const QColor& first, const QColor& second) {
      return Tokens::contrastRatio(first, second, second);
    };
    const QColor field = Tokens::Chrome::controlBackground(palette);
    const QColor accent = palette.color(QPalette::Highlight);
    const QColor disc = Tokens::composite(ComposerActionButton::disabledFill(palette), field);
    const QColor arrow = ComposerActionButton::disabledSymbol(palette);
    EXPECT_GE(ratio(arrow, disc), 3);
    EXPECT_LT(ratio(arrow, disc), ratio(Tokens::Chrome::onAccent(palette), accent))
        << "muted beside the enabled arrow";
    EXPECT_LT(ratio(disc, field), 1.5) << "the disc is a quiet grey, not a filled control";

    // As drawn: the arrow's stem in the middle of the disc takes the muted colour.
    ComposerActionButton button;
    button.setPalette(palette);
    const auto picture = button.grab().toImage();
    EXPECT_NEAR(picture.pixelColor(13, 14).lightness(), arrow.lightness(), 24);
  }
}

}  // namespace
}  // namespace brivel::app
