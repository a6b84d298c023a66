#pragma once

#include <optional>
#include <string>
#include <vector>

#include "agent/session/session_context.hpp"
#include "agent/session/session_entry.hpp"

namespace brivel::agent {

/// The reads of one session's tree. Implementations answer from memory and may be called from
/// any thread. Reads fail only on a damaged tree whose parent links loop.
class ReadOnlySession {
 public:
  virtual ~ReadOnlySession() = default;

  /// The tip of the current branch; absent before the first entry.
  [[nodiscard]] virtual std::optional<std::string> getLeafId() = 0;
  [[nodiscard]] virtual std::optional<SessionEntry> getEntry(const std::string& id) = 0;
  /// Every entry of every branch, in the order of storing.
  [[nodiscard]] virtual std::vector<SessionEntry> getEntries() = 0;
  /// Root first, the start entry (the tip when `from` is absent) last.
  [[nodiscard]] virtual std::vector<SessionEntry> getBranch(
      const std::optional<std::string>& from) = 0;
  /// The model's context rebuilt from the current branch.
  [[nodiscard]] virtual SessionContext buildContext() = 0;
  [[nodiscard]] virtual std::optional<std::string> getLabel(const std::string& id) = 0;
  [[nodiscard]] virtual std::optional<std::string> getSessionName() = 0;
};

}  // namespace brivel::agent
