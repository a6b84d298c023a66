#pragma once

#include <string_view>

namespace brivel::agent {

/// The path a storage failure of a session's event log names: the log is a folder of
/// segments, and a failure names the log itself rather than any one file of it.
inline constexpr std::string_view kEventLogStoragePath = "AgentEventLog";

}  // namespace brivel::agent
