/*
 * Turns a colour role and an appearance into the colour to draw with. The appearance selects one
 * of two sets of base colours, and the role then picks a base colour, either as it is or with an
 * alpha of its own. The palette serves only to tell light from dark; no colour is taken from it.
 * Nothing is cached, so a result depends on the arguments alone.
 */
#include "chat/view/chat_colors.hpp"

#include <QPalette>

namespace brivel::chat {
namespace {

// On Qt's lightness scale of 0 to 255: a window of (30, 30, 30) has lightness 30 and is dark,
// while exactly 128 is light.
constexpr int kDarkLightnessBelow = 128;

// As the platform colours do: the alpha replaces the colour's own.
QColor withAlpha(QColor color, double alpha) {
  // `color` is a copy, so the base colour keeps its alpha. With panelFill at 26 of 255, about
  // 0.10, a request for 0.04 gives 0.04, not the product 0.004.
  color.setAlphaF(static_cast<float>(alpha));
  return color;
}

// Filled by position in `baseColors`. All fields share one type, so a reordering here compiles
// without complaint and swaps colours unless both lists there follow.
struct BaseColors {
  QColor label;
  QColor secondary;
  QColor tertiary;
  QColor separator;
  QColor accent;
  QColor error;
  QColor warning;
  QColor success;
  QColor panelFill;
};

// The neutral shades are white or black with an alpha, so they blend with whatever lies beneath
// them; the accent and status hues are opaque until a role lowers their alpha.
BaseColors baseColors(Appearance appearance) {
  if (appearance == Appearance::dark) {
    return {QColor(255, 255, 255, 217), QColor(255, 255, 255, 140), QColor(255, 255, 255, 64),
            QColor(255, 255, 255, 26),  QColor(10, 132, 255),       QColor(255, 69, 58),
            QColor(255, 159, 10),       QColor(48, 209, 88),        QColor(255, 255, 255, 26)};
  }
  return {QColor(0, 0, 0, 217), QColor(0, 0, 0, 128), QColor(0, 0, 0, 66),
          QColor(0, 0, 0, 26),  QColor(0, 122, 255),  QColor(255, 59, 48),
          QColor(255, 149, 0),  QColor(52, 199, 89),  QColor(0, 0, 0, 26)};
}

}  // namespace

Appearance ChatColors::appearanceOf(const QPalette& palette) {
  return palette.color(QPalette::Window).lightness() < kDarkLightnessBelow ? Appearance::dark
                                                                           : Appearance::light;
}

QColor ChatColors::resolve(ChatColorRole role, Appearance appearance) {
  const auto base = baseColors(appearance);
  // There is no default case, which lets a compiler warn when a role added to the enum has no
  // colour here.
  switch (role) {
    case ChatColorRole::messageBody:
    case ChatColorRole::userMessageBody:
      return base.label;
    case ChatColorRole::userBubbleFill:
      return withAlpha(base.accent, 0.14);
    case ChatColorRole::inlineCodeFill:
      return withAlpha(base.panelFill, 0.04);
    case ChatColorRole::codeBlockFill:
      return withAlpha(base.panelFill, 0.05);
    case ChatColorRole::separator:
      return base.separator;
    case ChatColorRole::selection:
      return withAlpha(base.accent, 0.22);
    case ChatColorRole::messageStatusMutedText:
      return base.tertiary;
    case ChatColorRole::messageStatusMutedRail:
      // Slightly stronger than the tertiary text beside it, whose own alpha is 64 or 66 of 255,
      // about 0.25.
      return withAlpha(base.tertiary, 0.28);
    case ChatColorRole::messageStatusWarningText:
      return withAlpha(base.warning, 0.76);
    case ChatColorRole::messageStatusWarningRail:
      return withAlpha(base.warning, 0.55);
    case ChatColorRole::messageStatusErrorText:
      return withAlpha(base.error, 0.72);
    case ChatColorRole::messageStatusErrorRail:
      return withAlpha(base.error, 0.52);
    case ChatColorRole::markdownTableHeaderFill:
      return withAlpha(base.panelFill, 0.03);
    case ChatColorRole::markdownTableGrid:
      // Replaces the separator's own alpha of about 0.10, so the grid is a little fainter than a
      // separator.
      return withAlpha(base.separator, 0.08);
    case ChatColorRole::dateSeparator:
    case ChatColorRole::branchLabel:
      return base.secondary;
    case ChatColorRole::historyHole:
      return base.tertiary;
    case ChatColorRole::mediaFill:
      return base.panelFill;
    case ChatColorRole::toolHeader:
    case ChatColorRole::toolBody:
    case ChatColorRole::diffCode:
      return base.secondary;
    case ChatColorRole::toolError:
    case ChatColorRole::toolDiffRemoved:
      return base.error;
    case ChatColorRole::toolDiffAdded:
      return base.success;
    case ChatColorRole::toolBodyRail:
      return withAlpha(base.tertiary, 0.32);
    case ChatColorRole::toolFullOutputLink:
      return base.accent;
    case ChatColorRole::toolInlineActionSecondary:
    case ChatColorRole::diffLineNumber:
    case ChatColorRole::diffSkipped:
      return base.tertiary;
    case ChatColorRole::diffAddedFill:
      return withAlpha(base.success, 0.06);
    case ChatColorRole::diffRemovedFill:
      return withAlpha(base.error, 0.06);
    // Same hue as the added fill, but at 0.7 instead of 0.06 it stands out when drawn over it.
    case ChatColorRole::diffAddedAccent:
      return withAlpha(base.success, 0.7);
    case ChatColorRole::diffRemovedAccent:
      return withAlpha(base.error, 0.7);
    case ChatColorRole::diffContextAccent:
      return withAlpha(base.tertiary, 0.18);
    case ChatColorRole::mediaFailedFill:
      return withAlpha(base.error, 0.08);
    case ChatColorRole::mediaStatus:
    case ChatColorRole::mediaCaption:
      return base.secondary;
    case ChatColorRole::mediaFailedStatus:
      return base.error;
    case ChatColorRole::mediaRetry:
      return base.accent;
  }
  // Reached only by a value outside the enum, since every listed role returns above.
  return base.label;
}

}  // namespace brivel::chat
