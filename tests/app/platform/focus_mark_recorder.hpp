/*
 * Renders a widget into a paint device that makes no pixels, and lists the bounds and colour of
 * shapes whose pen or brush matches a wanted colour. record() passes the device to
 * QWidget::render; Qt then asks metric() for its size and paintEngine() for the engine. The engine
 * follows pen, brush and transform through state updates, and its shape calls end in keep(), which
 * judges them by that state. The list is cleared at the start of each recording, so one recorder
 * can serve several widgets in turn.
 */
#pragma once

#include <QBrush>
#include <QColor>
#include <QLineF>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainterPath>
#include <QPen>
#include <QPolygonF>
#include <QRect>
#include <QRectF>
#include <QTransform>
#include <QWidget>
#include <algorithm>
#include <vector>

// Which outlines a window draws in the focus colours, read from its drawing commands rather than
// from pixels, so fonts, antialiasing and themes change nothing.
namespace brivel::app::testing {

/// One shape drawn in a focus colour: its bounds in the rendered widget's coordinates.
struct FocusColouredShape {
  QRect bounds;
  // QColor::rgb() supplies this, so its alpha reads as opaque whatever the shape was drawn with.
  QRgb colour = 0;
  bool operator==(const FocusColouredShape&) const = default;
};

/// Renders a widget with its children and keeps the shapes (outlines and fills, never text or
/// images) drawn with a pen or brush of one of the given colours.
class FocusMarkRecorder : public QPaintDevice {
 public:
  explicit FocusMarkRecorder(std::vector<QColor> colours) : engine_(std::move(colours)) {}

  [[nodiscard]] std::vector<FocusColouredShape> record(QWidget& widget) {
    // Set before rendering, because metric() answers from it while Qt paints.
    size_ = widget.size();
    engine_.shapes.clear();
    widget.render(this, QPoint(), QRegion(), QWidget::DrawChildren);
    return engine_.shapes;
  }

  [[nodiscard]] QPaintEngine* paintEngine() const override { return &engine_; }

 protected:
  [[nodiscard]] int metric(PaintDeviceMetric metric) const override {
    constexpr int kDpi = 96;
    switch (metric) {
      case PdmWidth:
        return size_.width();
      case PdmHeight:
        return size_.height();
      case PdmWidthMM:
        // An inch is 25.4 mm, written as 254 / 10 to stay in integers: 960 pixels at 96 dpi give
        // 254 mm.
        return size_.width() * 254 / (10 * kDpi);
      case PdmHeightMM:
        return size_.height() * 254 / (10 * kDpi);
      case PdmNumColors:
        return 0x7fffffff;
      case PdmDepth:
        return 32;
      case PdmDpiX:
      case PdmDpiY:
      case PdmPhysicalDpiX:
      case PdmPhysicalDpiY:
        return kDpi;
      case PdmDevicePixelRatio:
        return 1;
      case PdmDevicePixelRatioScaled:
        return static_cast<int>(devicePixelRatioFScale());
    }
    return 0;
  }

 private:
  class Engine : public QPaintEngine {
   public:
    // Claiming every feature keeps Qt from emulating transforms itself, so shapes arrive in local
    // coordinates and keep() has to map them.
    explicit Engine(std::vector<QColor> colours)
        : QPaintEngine(AllFeatures), colours_(std::move(colours)) {}

    std::vector<FocusColouredShape> shapes;

    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    // Only the parts flagged as changed are copied; the others keep their value from earlier
    // updates.
    void updateState(const QPaintEngineState& changed) override {
      if ((changed.state() & DirtyPen) != 0) pen_ = changed.pen();
      if ((changed.state() & DirtyBrush) != 0) brush_ = changed.brush();
      if ((changed.state() & DirtyTransform) != 0) transform_ = changed.transform();
    }
    void drawPath(const QPainterPath& path) override { keep(path.boundingRect()); }
    void drawRects(const QRectF* rects, int count) override {
      for (int i = 0; i < count; ++i) keep(rects[i]);
    }
    void drawRects(const QRect* rects, int count) override {
      for (int i = 0; i < count; ++i) keep(QRectF(rects[i]));
    }
    void drawLines(const QLineF* lines, int count) override {
      // A line drawn leftwards or upwards gives a negative size, so it is normalized: (10,4) to
      // (2,4) becomes x 2, width 8, height 0.
      for (int i = 0; i < count; ++i) keep(QRectF(lines[i].p1(), lines[i].p2()).normalized());
    }
    void drawLines(const QLine* lines, int count) override {
      for (int i = 0; i < count; ++i) keep(QRectF(lines[i].p1(), lines[i].p2()).normalized());
    }
    void drawEllipse(const QRectF& rect) override { keep(rect); }
    void drawPolygon(const QPointF* points, int count, PolygonDrawMode) override {
      QPolygonF polygon;
      for (int i = 0; i < count; ++i) polygon << points[i];
      keep(polygon.boundingRect());
    }
    void drawPolygon(const QPoint* points, int count, PolygonDrawMode) override {
      QPolygonF polygon;
      for (int i = 0; i < count; ++i) polygon << QPointF(points[i]);
      keep(polygon.boundingRect());
    }
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {
    }
    void drawTiledPixmap(const QRectF&, const QPixmap&, const QPointF&) override {}
    // The base class would turn the glyphs into a path and draw that, which would record text as a
    // shape.
    void drawTextItem(const QPointF&, const QTextItem&) override {}
    [[nodiscard]] Type type() const override { return User; }

   private:
    [[nodiscard]] bool isFocusColour(const QColor& colour) const {
      return std::any_of(colours_.begin(), colours_.end(),
                         [&](const QColor& wanted) { return wanted.rgb() == colour.rgb(); });
    }
    // Records a shape at most once, and the pen wins when both colours match. Bounds round
    // outwards after mapping, without the pen's width: x 1.2 to 6.2 moved by 10 becomes 11 to 17.
    void keep(const QRectF& box) {
      const QRect bounds = transform_.mapRect(box).toAlignedRect();
      if (pen_.style() != Qt::NoPen && pen_.brush().style() == Qt::SolidPattern &&
          isFocusColour(pen_.color())) {
        shapes.push_back({bounds, pen_.color().rgb()});
      } else if (brush_.style() == Qt::SolidPattern && isFocusColour(brush_.color())) {
        shapes.push_back({bounds, brush_.color().rgb()});
      }
    }

    std::vector<QColor> colours_;
    QPen pen_;
    QBrush brush_;
    QTransform transform_;
  };

  // Mutable because paintEngine() is const yet must hand Qt an engine it can change.
  mutable Engine engine_;
  QSize size_;
};

}  // namespace brivel::app::testing
