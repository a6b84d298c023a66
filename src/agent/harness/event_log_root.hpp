#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "agent/io/agent_session_id.hpp"

namespace brivel::agent {

/// The directory of a session's event log when its session has no stored directory of its
/// own: "brivel-event-logs/<session id>" in the user's private runtime directory
/// (`runtimeDirectory`, the XDG runtime directory when it is set and absolute), else
/// "event-logs/<session id>" under the global directory. Never the shared temporary
/// directory, where another local user could read the logs or plant links. Throws
/// std::invalid_argument unless the session id is a lower-case UUID text, since it becomes a
/// path component.
[[nodiscard]] std::filesystem::path fallbackEventLogRoot(
    const AgentSessionID& sessionId, const std::optional<std::string>& runtimeDirectory,
    const std::filesystem::path& globalDirectory);

/// The same for the current user's environment ($XDG_RUNTIME_DIR and the global directory).
[[nodiscard]] std::filesystem::path fallbackEventLogRoot(const AgentSessionID& sessionId);

}  // namespace brivel::agent
