#pragma once

#include <string_view>

namespace brivel::app {

/// The app shell's smallest diagnostic logger: "[tag] message\n" on standard error, in one
/// write, with no timestamp or level and nothing escaped. Callable from any thread.
struct AppLogger {
  static void info(std::string_view tag, std::string_view message);
  static void error(std::string_view tag, std::string_view message);
};

}  // namespace brivel::app
