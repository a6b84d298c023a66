#include "app/platform/placeholder_colour.hpp"

#include <QPalette>
#include <QWidget>

#include "app/platform/tokens.hpp"

namespace brivel::app {

void followPlaceholderColour(QWidget& field, const QPalette& palette) {
  const auto colour = Tokens::Transcript::placeholderText(palette);
  // Setting an equal colour again would only post another palette change.
  if (field.palette().color(QPalette::PlaceholderText) == colour) return;
  QPalette colours = field.palette();
  colours.setColor(QPalette::PlaceholderText, colour);
  field.setPalette(colours);
}

}  // namespace brivel::app
