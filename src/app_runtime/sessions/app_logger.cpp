#include "app_runtime/sessions/app_logger.hpp"

#include <syslog.h>

#include <climits>
#include <cstddef>

namespace brivel::runtime {
namespace {

// A length the "%.*s" precision can carry; longer texts are cut there, never overrun.
int printableLength(std::string_view text) {
  return static_cast<int>(text.size() < static_cast<std::size_t>(INT_MAX) ? text.size()
                                                                          : INT_MAX);
}

void write(int priority, std::string_view category, std::string_view message) {
  // A level the process has masked out is dropped before any formatting.
  if ((::setlogmask(0) & LOG_MASK(priority)) == 0) return;
  // The texts are arguments of a fixed format: a "%" in them is never taken as a directive.
  ::syslog(LOG_USER | priority, "%.*s[%.*s]: %.*s", printableLength(AppLogger::kSubsystem),
           AppLogger::kSubsystem.data(), printableLength(category), category.data(),
           printableLength(message), message.data());
}

}  // namespace

void AppLogger::debug(std::string_view category, std::string_view message) {
  write(LOG_DEBUG, category, message);
}

void AppLogger::info(std::string_view category, std::string_view message) {
  write(LOG_INFO, category, message);
}

// Of the same type as an error, as the callers have always had it.
void AppLogger::warning(std::string_view category, std::string_view message) {
  write(LOG_ERR, category, message);
}

void AppLogger::error(std::string_view category, std::string_view message) {
  write(LOG_ERR, category, message);
}

}  // namespace brivel::runtime
