/*
 * Walks PATH from left to right and gives the first match that the process may execute.
 */
#include "agent/env/linux/executable_on_path.hpp"

#include <unistd.h>

#include <cstdlib>

namespace brivel::agent {

std::optional<std::string> executableOnPath(std::string_view name) {
  const char* path = std::getenv("PATH");
  std::string_view rest = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    const auto colon = rest.find(':');
    const auto directory = rest.substr(0, colon);
    // Empty and relative entries would depend on the working folder, so they are passed over:
    // ":bin:/usr/bin" tries only /usr/bin.
    if (!directory.empty() && directory.front() == '/') {
      auto candidate = std::string(directory) + "/" + std::string(name);
      if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    if (colon == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(colon + 1);
  }
}

}  // namespace brivel::agent
