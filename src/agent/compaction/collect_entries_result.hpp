#pragma once

#include <optional>
#include <string>
#include <vector>

#include "agent/session/session_entry.hpp"

namespace brivel::agent {

/// The entries a move to another point of the session tree leaves behind. A plain value.
struct CollectEntriesResult {
  /// From the entry just below the common ancestor down to the old leaf, oldest first.
  std::vector<SessionEntry> entries{};
  /// Absent when there was no old leaf or the two paths share no entry.
  std::optional<std::string> commonAncestorId{};
};

}  // namespace brivel::agent
