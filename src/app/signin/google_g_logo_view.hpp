#pragma once

#include <QWidget>

class QPainter;
class QRectF;

namespace brivel::app {

/// Google's "G" mark in a square of `size` pixels, drawn from paths in Google's four colours, so
/// it needs no file at run time and stays sharp at every scale. Takes no input. Main thread.
class GoogleGLogoView : public QWidget {
 public:
  explicit GoogleGLogoView(int size, QWidget* parent = nullptr);

  /// Draws the mark centred in `square`, its longer side spanning the square's shorter one.
  static void paint(QPainter& painter, const QRectF& square);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace brivel::app
