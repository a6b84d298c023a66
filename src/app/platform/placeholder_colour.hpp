#pragma once

class QPalette;
class QWidget;

namespace brivel::app {

/// Gives `field` the placeholder colour of Tokens::Transcript::placeholderText for `palette`,
/// the palette of the view that holds it. The view calls it again on each of its palette
/// changes (it hears of one before its children take the new colours): a style's own
/// placeholder colour may be one meant for light fields.
void followPlaceholderColour(QWidget& field, const QPalette& palette);

}  // namespace brivel::app
