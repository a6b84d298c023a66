/*
 * Builds session list rows, either from stored session metadata or from a JSON object, and gives a
 * row its display text. Both metadata overloads end in the moving one, so the field mapping exists
 * once. The JSON reader is separate and takes the update time from its own key, whereas a row made
 * from metadata uses the creation time.
 */
#include "app_runtime/sessions/session_info.hpp"

#include <utility>

#include "platform/json_coding.hpp"
#include "platform/unicode_text.hpp"

namespace brivel::runtime {
namespace {

constexpr std::size_t kUntitledPrefixLength = 8;

}  // namespace

// An untitled session "0123456789ab" shows as "01234567…"; the ellipsis is added even when the id
// has eight characters or fewer.
std::string SessionInfo::displayTitle() const {
  if (title) return *title;
  return std::string(platform::prefixGraphemes(sessionId, kUntitledPrefixLength)) + "\u2026";
}

SessionInfo SessionInfo::fromMetadata(const agent::SessionMetadata& metadata, bool running) {
  // The explicit copy leaves the caller's metadata intact and, being a temporary, selects the
  // moving overload; passing `metadata` itself would make this function call itself without end.
  return fromMetadata(agent::SessionMetadata(metadata), running);
}

SessionInfo SessionInfo::fromMetadata(agent::SessionMetadata&& metadata, bool running) {
  SessionInfo row;
  row.sessionId = std::move(metadata.id);
  row.cwd = std::move(metadata.cwd);
  row.running = running;
  row.title = std::move(metadata.name);
  row.summary = std::move(metadata.summary);
  row.tags = std::move(metadata.tags);
  row.pinned = metadata.pinned;
  row.starred = metadata.starred;
  row.archived = metadata.archived;
  row.deleted = metadata.deleted;
  row.agentName = std::move(metadata.agentName);
  row.model = std::move(metadata.model);
  row.route = std::move(metadata.route);
  row.reasoning = metadata.reasoning;
  // A session with no recorded mode skips the parsing and keeps the row's initial value.
  if (metadata.sandboxMode) row.sandboxMode = sandboxModeFromString(*metadata.sandboxMode);
  row.createdAt = metadata.createdAt;
  row.updatedAt = metadata.createdAt;
  row.archivedAt = metadata.archivedAt;
  row.messageCount = metadata.messageCount;
  return row;
}

void from_json(const Json& json, SessionInfo& info) {
  platform::requireObject(json);
  // Fields are gathered in a local row, so a throw at any key leaves `info` as it was.
  SessionInfo read;
  read.sessionId = platform::required<std::string>(json, "sessionId");
  read.cwd = platform::required<std::string>(json, "cwd");
  read.running = platform::valueOr(json, "running", false);
  read.title = platform::optional<std::string>(json, "title");
  read.summary = platform::optional<std::string>(json, "summary");
  read.tags = platform::valueOr(json, "tags", std::vector<std::string>{});
  read.pinned = platform::valueOr(json, "pinned", false);
  read.starred = platform::valueOr(json, "starred", false);
  read.archived = platform::valueOr(json, "archived", false);
  read.deleted = platform::valueOr(json, "deleted", false);
  read.agentName = platform::optional<std::string>(json, "agentName");
  read.model = platform::optional<std::string>(json, "model");
  read.route = platform::optional<std::string>(json, "route");
  read.reasoning = platform::optional<agent::ReasoningLevel>(json, "reasoning");
  read.sandboxMode = platform::optional<SandboxMode>(json, "sandboxMode");
  read.messageCount = platform::optional<int64_t>(json, "messageCount");
  read.hasAttachments = platform::valueOr(json, "hasAttachments", false);
  read.createdAt = platform::optional<int64_t>(json, "createdAt");
  read.updatedAt = platform::optional<int64_t>(json, "updatedAt");
  // Replaces the whole row: an `archivedAt` that `info` held before is reset to none.
  info = std::move(read);
}

}  // namespace brivel::runtime
