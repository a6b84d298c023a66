#pragma once

#include <optional>
#include <string>

namespace brivel::runtime {

/// A file the system refused the app access to, with what it takes to ask the user for
/// access: a headline and the folder to grant. A plain value.
struct PermissionDenial {
  std::optional<std::string> path;

  /// "Brivel couldn't access <path>", or the generic sentence without a path.
  [[nodiscard]] std::string headline() const;
  /// The folder to grant, as an absolute path (a relative one against the current
  /// directory): the path itself when it is an existing directory, else its parent as text
  /// (a trailing separator is no component); none without a path or for a single relative
  /// component. Reads the file system.
  [[nodiscard]] std::optional<std::string> grantTarget() const;
  /// The last component of the grant target ("/" for the root).
  [[nodiscard]] std::optional<std::string> grantTargetName() const;

  bool operator==(const PermissionDenial&) const = default;
};

}  // namespace brivel::runtime
