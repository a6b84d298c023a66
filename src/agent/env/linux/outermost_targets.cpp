#include "agent/env/linux/outermost_targets.hpp"

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>

namespace brivel::agent {

std::vector<std::string> outermostTargets(const std::vector<std::string>& paths) {
  std::set<std::string> targets;
  for (const auto& path : paths) {
    std::error_code error;
    const auto canonical = std::filesystem::canonical(path, error);
    if (!error) targets.insert(canonical.string());
  }
  std::vector<std::string> outermost;
  for (const auto& target : targets) {
    // In order, an outer path comes before every path beneath it.
    const bool isBeneathOne =
        std::any_of(outermost.begin(), outermost.end(), [&target](const std::string& outer) {
          return target.starts_with(outer == "/" ? outer : outer + "/");
        });
    if (!isBeneathOne) outermost.push_back(target);
  }
  return outermost;
}

}  // namespace brivel::agent
