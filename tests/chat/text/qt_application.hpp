#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <QInputDevice>

namespace brivel::chat::testing {

/// Creates the process's one Qt application on first use: fonts and text layout need it. It is a
/// QApplication whoever asks first, since the widget tests of the same process need one and the
/// order tests run in follows how their sources are batched. Lives until the process exits, as
/// the test runner's own state does.
template <typename Application = QApplication>
void ensureApplication() {
  if (QCoreApplication::instance()) return;
  // Qt's list of input devices must outlive the application: the devices that the first input
  // event creates are the application's children and leave that list when it is destroyed at
  // exit, and statics are destroyed in the reverse order of their making.
  (void)QInputDevice::devices();
  static int argc = 1;
  static char name[] = "chat_tests";
  static char* argv[] = {name, nullptr};
  static Application application(argc, argv);
}

}  // namespace brivel::chat::testing
