#pragma once

#include <optional>
#include <string>

namespace brivel::agent {

/// Which sessions a listing gives: every workspace, or only the one whose `cwd` is given.
struct SessionListOptions {
  std::optional<std::string> cwd;

  bool operator==(const SessionListOptions&) const = default;
};

}  // namespace brivel::agent
