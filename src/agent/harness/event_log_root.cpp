/*
 * Chooses the directory from its arguments alone in one overload, while the other reads the
 * process environment and hands it on; neither creates the directory.
 */
#include "agent/harness/event_log_root.hpp"

#include <cstdlib>
#include <stdexcept>

#include "agent/config/paths.hpp"
#include "agent/harness/event_log_files.hpp"

namespace brivel::agent {

std::filesystem::path fallbackEventLogRoot(const AgentSessionID& sessionId,
                                           const std::optional<std::string>& runtimeDirectory,
                                           const std::filesystem::path& globalDirectory) {
  // Checked before any join: an id such as "../x" would climb out of the parent directory.
  if (!event_log_files::isLowercaseUuid(sessionId.rawValue)) {
    throw std::invalid_argument("event log: session id is not a UUID: " + sessionId.rawValue);
  }
  // A relative value would depend on the working directory, so it counts as not set.
  if (runtimeDirectory && std::filesystem::path(*runtimeDirectory).is_absolute()) {
    return std::filesystem::path(*runtimeDirectory) / "brivel-event-logs" / sessionId.rawValue;
  }
  return globalDirectory / "event-logs" / sessionId.rawValue;
}

std::filesystem::path fallbackEventLogRoot(const AgentSessionID& sessionId) {
  std::optional<std::string> runtimeDirectory;
  // An empty variable is treated like an unset one.
  if (const char* value = std::getenv("XDG_RUNTIME_DIR"); value != nullptr && *value != '\0') {
    runtimeDirectory = value;
  }
  return fallbackEventLogRoot(sessionId, runtimeDirectory, Paths::globalDir());
}

}  // namespace brivel::agent
