#include "platform/system_log.hpp"

#include <syslog.h>

#include <climits>
#include <cstddef>

namespace brivel::platform {
namespace {

// A length the "%.*s" precision can carry; longer texts are cut there, never overrun.
int printableLength(std::string_view text) {
  return static_cast<int>(text.size() < static_cast<std::size_t>(INT_MAX) ? text.size() : INT_MAX);
}

int priorityOf(SystemLogLevel level) {
  switch (level) {
    case SystemLogLevel::debug:
      return LOG_DEBUG;
    case SystemLogLevel::info:
      return LOG_INFO;
    case SystemLogLevel::error:
      break;
  }
  return LOG_ERR;
}

}  // namespace

void writeSystemLog(SystemLogLevel level, std::string_view category, std::string_view message) {
  const int priority = priorityOf(level);
  if ((::setlogmask(0) & LOG_MASK(priority)) == 0) return;
  // The texts are arguments of a fixed format: a "%" in them is never taken as a directive.
  ::syslog(LOG_USER | priority, "%.*s[%.*s]: %.*s", printableLength(kAppLogSubsystem),
           kAppLogSubsystem.data(), printableLength(category), category.data(),
           printableLength(message), message.data());
}

}  // namespace brivel::platform
