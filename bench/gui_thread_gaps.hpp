#pragma once

#include <QObject>
#include <QTimer>
#include <algorithm>
#include <chrono>

namespace brivel::bench {

/// The longest time the GUI thread went without running its events while it was watched: how
/// long a window would not have repainted. A timer of the GUI thread's own notes each turn.
class GuiThreadGaps {
 public:
  GuiThreadGaps() {
    timer_.setInterval(1);
    QObject::connect(&timer_, &QTimer::timeout, [this] { note(); });
  }
  void start() {
    longest_ = {};
    last_ = Clock::now();
    timer_.start();
  }
  void stop() {
    note();
    timer_.stop();
  }
  [[nodiscard]] double longestMs() const {
    return std::chrono::duration<double, std::milli>(longest_).count();
  }

 private:
  using Clock = std::chrono::steady_clock;
  void note() {
    const auto now = Clock::now();
    longest_ = std::max(longest_, now - last_);
    last_ = now;
  }
  QTimer timer_;
  Clock::time_point last_;
  Clock::duration longest_{};
};

}  // namespace brivel::bench
