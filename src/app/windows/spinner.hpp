#pragma once

#include <QTimer>
#include <QWidget>

namespace brivel::app {

/// A small indeterminate progress indicator: an arc that turns while the widget is shown.
class Spinner : public QWidget {
 public:
  explicit Spinner(int size, QWidget* parent = nullptr);

  [[nodiscard]] QSize sizeHint() const override { return {size_, size_}; }
  [[nodiscard]] bool isSpinning() const { return timer_.isActive(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  int size_;
  int angle_ = 0;
  QTimer timer_;
};

}  // namespace brivel::app
