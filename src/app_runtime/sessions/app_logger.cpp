#include "app_runtime/sessions/app_logger.hpp"

#include "platform/system_log.hpp"

namespace brivel::runtime {

using platform::SystemLogLevel;
using platform::writeSystemLog;

void AppLogger::debug(std::string_view category, std::string_view message) {
  writeSystemLog(SystemLogLevel::debug, category, message);
}

void AppLogger::info(std::string_view category, std::string_view message) {
  writeSystemLog(SystemLogLevel::info, category, message);
}

// Of the same type as an error, as the callers have always had it.
void AppLogger::warning(std::string_view category, std::string_view message) {
  writeSystemLog(SystemLogLevel::error, category, message);
}

void AppLogger::error(std::string_view category, std::string_view message) {
  writeSystemLog(SystemLogLevel::error, category, message);
}

}  // namespace brivel::runtime
