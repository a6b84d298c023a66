/*
 * Measures, in each named palette, the contrast of a `ComposerTextEditor`'s placeholder against
 * the composer's field: at least 3:1, yet below that of typed text.
 */
#include "app/composer/composer_text_editor.hpp"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include "app/platform/app_test_palettes.hpp"
#include "app/platform/tokens.hpp"
#include "app/platform/with_application.hpp"

namespace brivel::app {
namespace {

// The tertiary label colour alone falls under 2:1 on the composer's field.
TEST(ComposerTextEditorTest, ThePlaceholderReadsOnItsFieldInEachPalette) {
  testing::ensureApplication();
  for (const auto& [name, palette] : testing::namedPalettes()) {
    SCOPED_TRACE(name);
    const auto ratio = [](const QColor& first, const QColor& second) {
      return Tokens::contrastRatio(first, second, second);
    };
    ComposerTextEditor editor;
    editor.setPalette(palette);
    QCoreApplication::processEvents();
    const QColor field = Tokens::Chrome::controlBackground(palette);
    // The colour is read from the editor's own palette, not from the one handed in, and laid over
    // the field first, because a translucent colour has no contrast of its own.
    const QColor hint = Tokens::composite(editor.palette().color(QPalette::PlaceholderText), field);
    EXPECT_GE(ratio(hint, field), 3);
    EXPECT_LT(ratio(hint, field), ratio(palette.color(QPalette::Text), field))
        << "a hint stays quieter than typed text";
  }
}

}  // namespace
}  // namespace brivel::app
