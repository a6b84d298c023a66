#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "agent/session/app_session_metadata_document.hpp"

namespace brivel::agent {

/// A session's "metadata.json" as far as it can be read. A document cut short, emptied, holding
/// bytes that are no UTF-8 or members of the wrong kind still names a session whose history is
/// whole; hiding that session for it would lose the user more than the document holds. A plain
/// value.
struct RecoveredMetadataDocument {
  /// Every member that could be read, text that is no UTF-8 with U+FFFD in its place, and the
  /// default of every other field (no title, no tags, every flag false).
  AppSessionMetadataDocument document;
  /// What was wrong with the bytes; none when they read as a sound document.
  std::optional<std::string> damage;

  /// Reads `bytes` strictly, and only when that fails leniently.
  [[nodiscard]] static RecoveredMetadataDocument read(std::string_view bytes);
};

}  // namespace brivel::agent
