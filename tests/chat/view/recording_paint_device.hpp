#pragma once

#include <QPaintDevice>

namespace brivel::chat::testing {

/// A 2000 by 2000 device at 96 dpi whose painting goes to `Engine`, a paint engine that records
/// what a test reads back (shapes, text) instead of drawing it.
template <typename Engine>
class RecordingPaintDevice : public QPaintDevice {
 public:
  [[nodiscard]] QPaintEngine* paintEngine() const override { return &recorder; }
  [[nodiscard]] int metric(PaintDeviceMetric metric) const override {
    switch (metric) {
      case PdmWidth:
      case PdmHeight:
        return 2000;
      case PdmDpiX:
      case PdmDpiY:
      case PdmPhysicalDpiX:
      case PdmPhysicalDpiY:
        return 96;
      case PdmDepth:
        return 32;
      case PdmDevicePixelRatio:
        return 1;
      case PdmDevicePixelRatioScaled:
        return static_cast<int>(devicePixelRatioFScale());
      default:
        return QPaintDevice::metric(metric);
    }
  }

  mutable Engine recorder;
};

}  // namespace brivel::chat::testing
