#pragma once

#include <QColor>
#include <QString>
#include <string_view>

class QLabel;
class QPalette;
class QWidget;

namespace brivel::app {

enum class StatusTone;
struct SRGBColor;

/// The settings views' text sizes, in logical pixels.
inline constexpr int kCaptionPixelSize = 11;
inline constexpr int kCalloutPixelSize = 12;
inline constexpr int kBodyPixelSize = 13;
/// The least size of a sheet over the Providers tab.
inline constexpr int kSheetMinimumWidth = 540;
inline constexpr int kSheetMinimumHeight = 420;

/// Small pieces the settings views share: plain-text labels, tones and the vendor badge.
[[nodiscard]] QString toQString(std::string_view text);
/// A label that shows `text` verbatim, never as markup.
[[nodiscard]] QLabel* plainLabel(const QString& text, int pixelSize, int weight,
                                 QWidget* parent = nullptr);
[[nodiscard]] QColor toneColor(StatusTone tone, const QPalette& palette);
[[nodiscard]] QColor toQColor(const SRGBColor& color);
/// A rounded square filled with `color` at 0.15 and holding `glyph` in the full colour.
[[nodiscard]] QLabel* badge(const QColor& color, const QString& glyph, int size, bool isCircle,
                            QWidget* parent = nullptr);
/// A circle filled with `color` at 0.15 holding a person's outline in the full colour.
[[nodiscard]] QLabel* personAvatar(const QColor& color, int size, QWidget* parent = nullptr);
/// Paints `widget` as a settings panel: rounded, on the content background, finely outlined.
void paintPanel(QWidget& widget);
/// A one-pixel line between a sheet's header, body and footer.
[[nodiscard]] QWidget* divider(QWidget* parent);
/// The vendor's initial, drawn in its badge.
[[nodiscard]] QString providerGlyph(std::string_view displayName);

}  // namespace brivel::app
