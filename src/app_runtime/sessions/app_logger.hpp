#pragma once

#include <string_view>

namespace brivel::runtime {

/// The app services' log: one entry per call in the system log (syslog, which the journal
/// keeps on Linux), under the app's logging subsystem and the caller's category, never on
/// standard error. The message is written as it is, never read as a format, so "%" in it is
/// kept literally. A namespace of static operations with no state of its own; any thread, at
/// the same time; none fails.
class AppLogger final {
 public:
  AppLogger() = delete;

  static void debug(std::string_view category, std::string_view message);
  static void info(std::string_view category, std::string_view message);
  /// Written as an error entry: the two levels share one type.
  static void warning(std::string_view category, std::string_view message);
  static void error(std::string_view category, std::string_view message);
};

}  // namespace brivel::runtime
