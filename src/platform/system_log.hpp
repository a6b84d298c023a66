#pragma once

#include <string_view>

namespace brivel::platform {

/// The app's logging subsystem, at the front of every entry of the system log.
inline constexpr std::string_view kAppLogSubsystem = "app.brivel";

enum class SystemLogLevel { debug, info, error };

/// Writes one entry to the system log (syslog, which the journal keeps on Linux) as
/// "app.brivel[<category>]: <message>", never to standard error. The message is written as it
/// is, never read as a format, so "%" in it is kept literally; a level the process has masked
/// out is dropped before any formatting. Any thread; never fails. Never hand it a secret.
void writeSystemLog(SystemLogLevel level, std::string_view category, std::string_view message);

}  // namespace brivel::platform
