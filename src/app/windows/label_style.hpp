#pragma once

#include <QFont>

class QColor;
class QLabel;
class QString;
class QWidget;

namespace brivel::app {

/// The application font at `pixelSize` logical pixels and `weight`: sizes are pixels, so text
/// keeps its size whatever the screen's dots per inch.
[[nodiscard]] QFont chromeFont(int pixelSize, QFont::Weight weight);

/// A label that shows `text` as its characters, never as markup, in chromeFont(pixelSize,
/// weight).
[[nodiscard]] QLabel* plainTextLabel(const QString& text, int pixelSize, QFont::Weight weight,
                                     QWidget* parent);

/// Gives `label` its text colour, leaving the rest of its palette to follow the window's.
void setTextColor(QLabel* label, const QColor& color);

}  // namespace brivel::app
