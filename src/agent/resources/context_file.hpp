#pragma once

#include <string>

namespace brivel::agent {

/// One project context file: where it was found (printed unchanged in the system prompt) and
/// its whole text. A plain value.
struct ContextFile {
  std::string path;
  std::string content;

  bool operator==(const ContextFile&) const = default;
};

}  // namespace brivel::agent
