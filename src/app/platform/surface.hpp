#pragma once

#include <QColor>
#include <QPainterPath>
#include <QRectF>

class QPainter;
class QPalette;

namespace brivel::app {

/// The decoration one of the chrome's surface functions puts around a view: a rounded shape
/// filled behind the view, stroked over it, and perhaps clipping it. A plain value; a view
/// paints `paintBehind`, then its content (inside `clip` when `clipsContent`), then
/// `paintOver`, each with its own bounds.
struct Surface {
  /// The shape's corner radius; a capsule's is half its shorter side, whatever this says.
  double cornerRadius = 0;
  bool isCapsule = false;
  /// Filled behind the view; transparent for none.
  QColor fill = Qt::transparent;
  /// Stroked over the view, centred on the shape's outline; transparent for none.
  QColor border = Qt::transparent;
  double borderWidth = 1;
  /// A ring stroked over the view on the same shape grown by `ringOutset` on every edge. Its
  /// colour changes with focus, never its geometry, so a change of focus moves nothing.
  QColor ring = Qt::transparent;
  double ringWidth = 0;
  double ringOutset = 0;
  /// The view and its fill are cut off at the rounded corners; the border is not.
  bool clipsContent = false;

  /// The rounded shape in `bounds`.
  [[nodiscard]] QPainterPath shape(const QRectF& bounds) const;
  void paintBehind(QPainter& painter, const QRectF& bounds) const;
  void paintOver(QPainter& painter, const QRectF& bounds) const;

  bool operator==(const Surface&) const = default;
};

/// A panel: `fill` behind, `border` over at 1 pixel; the content is not clipped.
[[nodiscard]] Surface appPanelSurface(double cornerRadius, const QColor& fill,
                                      const QColor& border);
/// A control: drawn exactly as a panel.
[[nodiscard]] Surface controlSurface(double cornerRadius, const QColor& fill, const QColor& border);
/// A text field: a control in the control background and subtle border, with a 2-pixel ring
/// 1 pixel outside it, in the focus ring's colour when focused and clear otherwise.
[[nodiscard]] Surface textInputSurface(const QPalette& palette, bool isFocused,
                                       double cornerRadius);
/// Glass behind the view in a rounded shape, without border. Qt blurs nothing behind a widget,
/// so the material is the translucent colour it stands for.
[[nodiscard]] Surface chromeGlassPanel(const QColor& material, double cornerRadius);
/// chromeGlassPanel in a capsule.
[[nodiscard]] Surface chromeGlassCapsule(const QColor& material);
/// A transcript block: its background behind, the view and background clipped to the block's
/// corner radius, and the block border over it at 0.6 pixel. No padding: the caller insets its
/// content by the block paddings.
[[nodiscard]] Surface transcriptBlockChrome(const QPalette& palette);

}  // namespace brivel::app
