#pragma once

#include <QWidget>

class QAbstractScrollArea;
class QEvent;
class QObject;
class QPaintEvent;

namespace brivel::app {

/// The keyboard focus mark of a scroll area whose viewport paints, and whose child views
/// cover, all it shows: a ring round the viewport, laid over it and its children, shown only
/// while the area holds the focus. Clicks go through it. Owned by the area; main thread only.
class FocusRingOverlay final : public QWidget {
 public:
  FocusRingOverlay(QAbstractScrollArea& area, double radius);

  bool eventFilter(QObject* watched, QEvent* event) override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void follow();

  QAbstractScrollArea& area_;
  double radius_;
};

}  // namespace brivel::app
