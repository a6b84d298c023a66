/*
 * Holds one piece of work behind two triggers, the first paint event and a timer, which both end
 * in run(); the first to get there empties work_, so the other finds nothing to do.
 */
#include "app/platform/after_first_frame.hpp"

#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <utility>

namespace brivel::app {

AfterFirstFrame::AfterFirstFrame(QWidget& window, std::function<void()> work, QObject* parent)
    : QObject(parent), work_(std::move(work)) {
  constexpr int kUnpaintedStartMs = 1000;
  window.installEventFilter(this);
  QTimer::singleShot(kUnpaintedStartMs, this, [this] { run(); });
}

bool AfterFirstFrame::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Paint) {
    watched->removeEventFilter(this);
    // Posted, so it runs once this frame has been flushed to the screen.
    QTimer::singleShot(0, this, [this] { run(); });
  }
  return false;
}

void AfterFirstFrame::run() {
  if (!work_) return;
  const auto work = std::move(work_);
  // Emptied before the call, so a run() reached from within the work returns at once.
  work_ = nullptr;
  work();
}

}  // namespace brivel::app
