#pragma once

#include <signal.h>

#include <array>
#include <functional>
#include <memory>

#include "platform/file/file_descriptor.hpp"

class QSocketNotifier;

namespace brivel::app {

/// Turns SIGTERM, SIGINT and SIGHUP (a logout, `kill`, Ctrl+C in the terminal) into the app's
/// Quit. Left to their default, they end the process where it stands: the running turn's
/// results are never written and the tools' processes, each in a group of its own, run on.
///
/// The handler only writes a byte to a pipe; the main thread reads it through Qt's event loop
/// and calls `quit`, once for the signals that came together. A signal that comes while the app
/// quits calls `quit` again, which has nothing more to do, so a second Ctrl+C never cuts the
/// quit short. A signal the app was started with ignored (as by nohup) stays ignored.
/// At most one exists at a time; made and destroyed on the main thread, after the application
/// object and before the app it quits, so that it outlives the app's teardown.
class QuitSignals final {
 public:
  /// Throws std::system_error when the pipe cannot be made.
  explicit QuitSignals(std::function<void()> quit);
  /// Gives the signals back the dispositions they had.
  ~QuitSignals();
  QuitSignals(const QuitSignals&) = delete;
  QuitSignals& operator=(const QuitSignals&) = delete;

 private:
  static constexpr std::array kSignals{SIGTERM, SIGINT, SIGHUP};

  void takeSignals();

  std::function<void()> quit_;
  platform::FileDescriptor readEnd_;
  platform::FileDescriptor writeEnd_;
  std::unique_ptr<QSocketNotifier> notifier_;
  // What each of kSignals did before; left untouched (and not restored) where it was ignored.
  std::array<struct sigaction, kSignals.size()> previous_{};
  std::array<bool, kSignals.size()> isHandled_{};
};

}  // namespace brivel::app
