#pragma once

#include <optional>
#include <string>

namespace brivel::chat {

/// What a tool card's header names: the verb ("Bash", "Read", "Schedule Agent") and, when the
/// arguments allow, what the call works on.
struct ToolPresentation {
  /// Never empty.
  std::string verb;
  /// Absent for a tool of another name or arguments that cannot be read (yet).
  std::optional<std::string> target;

  bool operator==(const ToolPresentation&) const = default;
};

}  // namespace brivel::chat
