/*
 * Derives interface colours from the QPalette passed in and keeps no state, so the same palette
 * gives the same colour. Many functions read one role of the Active group, or lower its alpha and
 * leave the blending to the painter. Those that must stay legible calculate: composite() flattens
 * a translucent colour, contrastRatio() compares the luminance of two flattened ones, and
 * withContrast() moves a colour toward black or white until the ratio is met. Opacities multiply
 * when one token builds on another, so changing a base token shifts the ones derived from it.
 */
#include "app/platform/tokens.hpp"

#include <QColor>
#include <QPalette>
#include <algorithm>
#include <cmath>

namespace brivel::app {

namespace {

// The label colours: the palette's text colour at the alphas of the usual primary, secondary,
// tertiary and quaternary label hierarchy.
QColor label(const QPalette& palette, double opacity) {
  return Tokens::withOpacity(palette.color(QPalette::Active, QPalette::WindowText), opacity);
}

// Reads the Active group whatever the window's state, so these colours stay the same when the
// window loses the focus.
QColor role(const QPalette& palette, QPalette::ColorRole colorRole) {
  return palette.color(QPalette::Active, colorRole);
}

// Undoes the sRGB curve for one channel in 0 to 1: linear near black, a power above the threshold,
// so 0.5 becomes about 0.214.
double channelLuminance(float channel) {
  return channel <= 0.04045F ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

// The weights add up to 1, which puts black at 0 and white at 1. Alpha is ignored, so translucent
// colours must go through composite() first.
double relativeLuminance(const QColor& color) {
  return 0.2126 * channelLuminance(color.redF()) + 0.7152 * channelLuminance(color.greenF()) +
         0.0722 * channelLuminance(color.blueF());
}

// Goes from `from` at 0 to `to` at 1 in each encoded channel. Both alphas are dropped and the
// result is opaque.
QColor mix(const QColor& from, const QColor& to, double amount) {
  const auto channel = [amount](float a, float b) {
    return static_cast<float>(a + (b - a) * amount);
  };
  return QColor::fromRgbF(channel(from.redF(), to.redF()), channel(from.greenF(), to.greenF()),
                          channel(from.blueF(), to.blueF()));
}

}  // namespace

// The colour's own alpha is the mixing amount: black at alpha 0.25 over white gives channels of
// 0.75. The background's alpha is not looked at.
QColor Tokens::composite(const QColor& color, const QColor& background) {
  return mix(background, QColor::fromRgbF(color.redF(), color.greenF(), color.blueF()),
             color.alphaF());
}

double Tokens::contrastRatio(const QColor& first, const QColor& second, const QColor& background) {
  const double one = relativeLuminance(composite(first, background));
  const double two = relativeLuminance(composite(second, background));
  // With the lighter one on top, the order of the arguments does not matter. Equal colours give 1,
  // white on black gives 1.05 / 0.05 = 21, and the 0.05 keeps black from dividing by zero.
  return (std::max(one, two) + 0.05) / (std::min(one, two) + 0.05);
}

QColor Tokens::withContrast(const QColor& color, const QColor& background, double ratio) {
  const QColor opaque = composite(color, background);
  if (contrastRatio(opaque, background, background) >= ratio) return opaque;
  const QColor black(0, 0, 0);
  const QColor white(255, 255, 255);
  // Picks the end with more room. The better of black and white reaches at least about 4.58 on any
  // opaque background, so the 4.5 and 3 used here can be met.
  const QColor toward = contrastRatio(white, background, background) >=
                                contrastRatio(black, background, background)
                            ? white
                            : black;
  // Small steps keep as much of the hue as the ratio allows.
  constexpr int kSteps = 20;
  // Each candidate starts again from the first colour, so a step is 5 % of the whole way, not of
  // what is left; step 20 is `toward` itself.
  for (int step = 1; step <= kSteps; ++step) {
    const QColor candidate = mix(opaque, toward, static_cast<double>(step) / kSteps);
    if (contrastRatio(candidate, background, background) >= ratio) return candidate;
  }
  // Reached only when even the better of black and white misses the ratio, such as 7 on a
  // mid-grey.
  return toward;
}

bool Tokens::isDark(const QPalette& palette) {
  // lightness() runs from 0 to 255, so 127 is dark and 128 is light.
  return role(palette, QPalette::Window).lightness() < 128;
}

QColor Tokens::systemGreen(const QPalette& palette) {
  return isDark(palette) ? QColor(48, 209, 88) : QColor(52, 199, 89);
}

QColor Tokens::systemRed(const QPalette& palette) {
  return isDark(palette) ? QColor(255, 69, 58) : QColor(255, 59, 48);
}

QColor Tokens::withOpacity(QColor color, double opacity) {
  color.setAlphaF(static_cast<float>(color.alphaF() * opacity));
  return color;
}

QColor Tokens::Chrome::windowBackground(const QPalette& palette) {
  return role(palette, QPalette::Window);
}
QColor Tokens::Chrome::contentBackground(const QPalette& palette) {
  return role(palette, QPalette::Base);
}
QColor Tokens::Chrome::panelBackground(const QPalette& palette) {
  return role(palette, QPalette::Base);
}
QColor Tokens::Chrome::controlBackground(const QPalette& palette) {
  return role(palette, QPalette::Base);
}
QColor Tokens::Chrome::composerShelf(const QPalette& palette) {
  return role(palette, QPalette::Base);
}
QColor Tokens::Chrome::divider(const QPalette& palette) {
  return label(palette, isDark(palette) ? 0.18 : 0.1);
}
QColor Tokens::Chrome::emphasizedForeground(const QPalette& palette) {
  return role(palette, QPalette::HighlightedText);
}
QColor Tokens::Chrome::selectionBackground(const QPalette& palette) {
  return role(palette, QPalette::Highlight);
}
QColor Tokens::Chrome::selectionFill(const QPalette& palette) {
  return selectionBackground(palette);
}
QColor Tokens::Chrome::selectionMutedFill(const QPalette& palette) {
  return withOpacity(selectionBackground(palette), 0.16);
}
QColor Tokens::Chrome::accentFill(const QPalette& palette) {
  return withOpacity(role(palette, QPalette::Highlight), 0.1);
}
QColor Tokens::Chrome::accentBorder(const QPalette& palette) {
  return withOpacity(role(palette, QPalette::Highlight), 0.22);
}
QColor Tokens::Chrome::subtlePanelFill(const QPalette& palette) {
  return withOpacity(Transcript::quaternaryText(palette), 0.5);
}
QColor Tokens::Chrome::panelBorder(const QPalette& palette) { return divider(palette); }
QColor Tokens::Chrome::hoverFill(const QPalette& palette) {
  return withOpacity(Transcript::quaternaryText(palette), 0.5);
}
QColor Tokens::Chrome::focusRing(const QPalette& palette) {
  // Measured against the darker or lighter of window and field, whichever is nearer the ring.
  const QColor accent = role(palette, QPalette::Highlight);
  const QColor onField = withContrast(accent, role(palette, QPalette::Base), kGraphicContrast);
  // The second pass begins with the first one's result, so an opaque accent with 3:1 on both
  // surfaces comes through unchanged.
  return withContrast(onField, role(palette, QPalette::Window), kGraphicContrast);
}
QColor Tokens::Chrome::accentText(const QPalette& palette) {
  // Read on the bare field and on the field under the accent's own tint (an active pill).
  const QColor accent = role(palette, QPalette::Highlight);
  const QColor field = role(palette, QPalette::Base);
  const QColor onField = withContrast(accent, field, kTextContrast);
  // The tint is flattened first, since contrast needs an opaque background: for an opaque accent,
  // a channel of 0 over a field of 255 becomes about 217.
  return withContrast(onField, composite(withOpacity(accent, kAccentTint), field), kTextContrast);
}
QColor Tokens::Chrome::onAccent(const QPalette& palette) {
  const QColor accent = role(palette, QPalette::Highlight);
  const QColor text = role(palette, QPalette::HighlightedText);
  // The theme's own pairing is kept where it reads at all: a mid-blue highlight under white
  // text is a common, deliberate choice a little under the body-text ratio.
  if (contrastRatio(text, accent, accent) >= kGraphicContrast) return text;
  const QColor black(0, 0, 0);
  const QColor white(255, 255, 255);
  return contrastRatio(white, accent, accent) >= contrastRatio(black, accent, accent) ? white
                                                                                       : black;
}
QColor Tokens::Chrome::sidebarPanelFill(const QPalette& palette) {
  return withOpacity(Transcript::quaternaryText(palette), 0.5);
}
QColor Tokens::Chrome::sidebarSelectionFill(const QPalette& palette) {
  return role(palette, QPalette::Highlight);
}
QColor Tokens::Chrome::sidebarHoverFill(const QPalette& palette) {
  return Transcript::quaternaryText(palette);
}
QColor Tokens::Chrome::subtleBorder(const QPalette& palette) { return divider(palette); }
QColor Tokens::Chrome::error(const QPalette& palette) { return systemRed(palette); }
QColor Tokens::Chrome::running(const QPalette& palette) {
  return withOpacity(systemGreen(palette), 0.9);
}

QColor Tokens::Transcript::primaryText(const QPalette& palette) { return label(palette, 0.85); }
QColor Tokens::Transcript::secondaryText(const QPalette& palette) { return label(palette, 0.5); }
QColor Tokens::Transcript::tertiaryText(const QPalette& palette) { return label(palette, 0.26); }
QColor Tokens::Transcript::quaternaryText(const QPalette& palette) { return label(palette, 0.1); }
QColor Tokens::Transcript::placeholderText(const QPalette& palette) {
  // Flattening makes the result opaque. Black text on a white field turns into a 45 % grey at
  // roughly 4.8:1, over the 3 asked for, and is kept; weaker pairs are moved on toward black or
  // white.
  return withContrast(withOpacity(role(palette, QPalette::Text), 0.55),
                      role(palette, QPalette::Base), kGraphicContrast);
}
QColor Tokens::Transcript::accentFill(const QPalette& palette) {
  return Chrome::selectionMutedFill(palette);
}
QColor Tokens::Transcript::blockBackground(const QPalette& palette) {
  return Chrome::panelBackground(palette);
}
QColor Tokens::Transcript::blockBorder(const QPalette& palette) {
  return Chrome::panelBorder(palette);
}
QColor Tokens::Transcript::divider(const QPalette& palette) {
  // Fades an already faint line: 0.1 * 0.22 = 0.022 of the text colour's alpha in a light palette,
  // 0.18 * 0.22, about 0.04, in a dark one.
  return withOpacity(Chrome::divider(palette), 0.22);
}
QColor Tokens::Transcript::quoteRule(const QPalette& palette) {
  return withOpacity(Chrome::divider(palette), 0.55);
}
QColor Tokens::Transcript::subtleControlStroke(const QPalette& palette) {
  return withOpacity(Chrome::panelBorder(palette), 0.85);
}
QColor Tokens::Transcript::typingIndicatorFill(const QPalette& palette) {
  return withOpacity(secondaryText(palette), 0.4);
}

}  // namespace brivel::app
