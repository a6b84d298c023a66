#pragma once

class QColor;
class QPalette;

namespace brivel::app {

/// The window chrome's colours and shared sizes. No colour has light and dark values of its
/// own: each is resolved from the palette it is drawn with (a palette role, a fixed system hue
/// picked by the palette's lightness, or another token at a lower opacity), so a palette
/// change re-colours every view at its next paint, without a restart.
struct Tokens {
  struct Metrics {
    static constexpr double chromePanelCornerRadius = 16;
    static constexpr double controlCornerRadius = 12;
    static constexpr double compactControlCornerRadius = 10;
    static constexpr double transcriptBlockCornerRadius = 12;
    static constexpr double transcriptBlockHorizontalPadding = 12;
    static constexpr double transcriptBlockVerticalPadding = 10;
  };

  struct Chrome {
    static QColor windowBackground(const QPalette& palette);
    static QColor contentBackground(const QPalette& palette);
    static QColor panelBackground(const QPalette& palette);
    static QColor controlBackground(const QPalette& palette);
    static QColor composerShelf(const QPalette& palette);
    static QColor divider(const QPalette& palette);
    static QColor emphasizedForeground(const QPalette& palette);
    static QColor selectionBackground(const QPalette& palette);
    static QColor selectionFill(const QPalette& palette);
    static QColor selectionMutedFill(const QPalette& palette);
    static QColor accentFill(const QPalette& palette);
    static QColor accentBorder(const QPalette& palette);
    static QColor subtlePanelFill(const QPalette& palette);
    static QColor panelBorder(const QPalette& palette);
    static QColor hoverFill(const QPalette& palette);
    static QColor focusRing(const QPalette& palette);
    static QColor sidebarPanelFill(const QPalette& palette);
    static QColor sidebarSelectionFill(const QPalette& palette);
    static QColor sidebarHoverFill(const QPalette& palette);
    static QColor subtleBorder(const QPalette& palette);
    static QColor error(const QPalette& palette);
    static QColor running(const QPalette& palette);
  };

  struct Transcript {
    static QColor primaryText(const QPalette& palette);
    static QColor secondaryText(const QPalette& palette);
    static QColor tertiaryText(const QPalette& palette);
    static QColor quaternaryText(const QPalette& palette);
    static QColor accentFill(const QPalette& palette);
    static QColor blockBackground(const QPalette& palette);
    static QColor blockBorder(const QPalette& palette);
    static QColor divider(const QPalette& palette);
    static QColor quoteRule(const QPalette& palette);
    static QColor subtleControlStroke(const QPalette& palette);
    static QColor typingIndicatorFill(const QPalette& palette);
  };

  /// Whether `palette` is a dark appearance: its window colour is darker than mid-grey.
  static bool isDark(const QPalette& palette);
  /// The system's green and red, in the shade for the palette's appearance.
  static QColor systemGreen(const QPalette& palette);
  static QColor systemRed(const QPalette& palette);
  /// `color` with its alpha multiplied by `opacity`.
  static QColor withOpacity(QColor color, double opacity);
};

}  // namespace brivel::app
