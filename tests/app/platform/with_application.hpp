#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <memory>

#include "app/platform/app_style.hpp"

namespace brivel::app::testing {

/// The process's one QApplication, made on first use.
inline std::unique_ptr<QApplication>& applicationHolder() {
  static std::unique_ptr<QApplication> application;
  return application;
}

inline void ensureApplication() {
  if (QCoreApplication::instance() != nullptr) return;
  static int argc = 1;
  static char name[] = "app_tests";
  static char* argv[] = {name, nullptr};
  applicationHolder() = std::make_unique<QApplication>(argc, argv);
  // The style the app runs with, as main() sets it.
  QApplication::setStyle(new AppStyle);
}

/// Ends the application once every test has run, while Qt's own globals still live: at exit,
/// the input devices that simulated clicks create would be torn down after their registry.
class ApplicationEnvironment : public ::testing::Environment {
 public:
  void TearDown() override { applicationHolder().reset(); }
};

inline ::testing::Environment* const kApplicationEnvironment =
    ::testing::AddGlobalTestEnvironment(new ApplicationEnvironment);

/// A fixture base, so that the application exists before the fixture's widgets are made.
struct WithApplication {
  WithApplication() { ensureApplication(); }
};

}  // namespace brivel::app::testing
