#pragma once

#include <QCoreApplication>
#include <QGuiApplication>

namespace brivel::chat::testing {

/// Creates the process's one Qt application on first use: fonts and text layout need it. Widget
/// tests pass QApplication. Lives until the process exits, as the test runner's own state does.
template <typename Application = QGuiApplication>
void ensureApplication() {
  if (QCoreApplication::instance()) return;
  static int argc = 1;
  static char name[] = "chat_tests";
  static char* argv[] = {name, nullptr};
  static Application application(argc, argv);
}

}  // namespace brivel::chat::testing
