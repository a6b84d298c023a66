#pragma once

#include <QWidget>

class QEvent;
class QObject;
class QPaintEvent;

namespace brivel::app {

/// The keyboard focus mark for a control that cannot paint it itself, such as a scroll area
/// whose viewport and child views cover it: a child laid over the whole control, on top of its
/// other children, shown only while the control holds the focus. Clicks go through it. Owned by
/// the control; main thread only.
class FocusRingOverlay final : public QWidget {
 public:
  /// `radius` is the control's own corner radius.
  FocusRingOverlay(QWidget& control, double radius);

  bool eventFilter(QObject* watched, QEvent* event) override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void follow();

  QWidget& control_;
  double radius_;
};

}  // namespace brivel::app
