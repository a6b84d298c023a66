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
    /// The focus mark around a control with the keyboard focus: the accent, kept at a
    /// non-text contrast with both the window and the fields it is drawn over.
    static QColor focusRing(const QPalette& palette);
    /// Text and symbols drawn in the accent over a field (an active pill, a picked row): the
    /// highlight where it reads on the field, else the highlight lightened or darkened until
    /// it does (a desktop's dark scheme may pick a dark highlight).
    static QColor accentText(const QPalette& palette);
    /// Text and symbols drawn over a filled accent: the palette's highlighted text where it
    /// reaches 3:1 on the highlight, else black or white, whichever reads better.
    static QColor onAccent(const QPalette& palette);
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
    /// A search field's hint: the field's text colour at a lower contrast that still reads,
    /// in place of the style's own placeholder colour, which some dark schemes leave dark.
    static QColor placeholderText(const QPalette& palette);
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

  /// The contrast ratio of two colours as the web's accessibility guidelines define it (1 to
  /// 21), each first laid over `background` when it is translucent.
  static double contrastRatio(const QColor& first, const QColor& second,
                              const QColor& background);
  /// `color` laid over the opaque `background`.
  static QColor composite(const QColor& color, const QColor& background);
  /// `color`, or the nearest mix of it toward black or white that reaches `ratio` against
  /// `background`.
  static QColor withContrast(const QColor& color, const QColor& background, double ratio);

  /// The ratios kept: 4.5 for text, 3 for symbols, marks and hints that are not body text.
  static constexpr double kTextContrast = 4.5;
  static constexpr double kGraphicContrast = 3;
  /// The opacity of the accent's tint behind an active control's accent text.
  static constexpr double kAccentTint = 0.15;
};

}  // namespace brivel::app
