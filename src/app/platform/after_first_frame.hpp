#pragma once

#include <QObject>
#include <functional>

class QEvent;
class QWidget;

namespace brivel::app {

/// Runs `work` once, right after the watched window's first frame, so the window is on screen
/// before work it does not need to show; a window that never paints (opened hidden) runs it
/// after a second instead. Destroying this object first cancels the work.
class AfterFirstFrame final : public QObject {
 public:
  AfterFirstFrame(QWidget& window, std::function<void()> work, QObject* parent = nullptr);

  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void run();

  std::function<void()> work_;
};

}  // namespace brivel::app
