#pragma once

#include <optional>
#include <string>
#include <vector>

#include "agent/session/session_metadata.hpp"

namespace brivel::runtime {

/// The summary part of a metadata patch: a new summary (an empty one is still present), or
/// none at all.
struct SummaryPatch {
  enum class Kind { value, clear };
  Kind kind = Kind::clear;
  std::string text{};

  [[nodiscard]] static SummaryPatch value(std::string text) {
    return {Kind::value, std::move(text)};
  }
  [[nodiscard]] static SummaryPatch clear() { return {}; }

  bool operator==(const SummaryPatch&) const = default;
};

/// A change of a session's user-editable metadata; every absent field is left as stored. A
/// plain value handed to SessionStore::applyMetaPatch.
struct SessionMetaPatch {
  /// Becomes the title; a patch cannot clear a title.
  std::optional<std::string> title{};
  std::optional<SummaryPatch> summary{};
  /// Replaces the whole list (an empty list removes every tag).
  std::optional<std::vector<std::string>> tags{};
  std::optional<bool> pinned{};
  std::optional<bool> starred{};
  std::optional<bool> archived{};
  std::optional<bool> deleted{};

  /// Writes the present fields into `metadata`.
  void applyTo(agent::SessionMetadata& metadata) const;

  bool operator==(const SessionMetaPatch&) const = default;
};

}  // namespace brivel::runtime
