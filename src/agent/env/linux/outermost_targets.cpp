/*
 * Resolves paths to their real locations and drops each one that lies beneath another kept one.
 */
#include "agent/env/linux/outermost_targets.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace brivel::agent {

std::vector<std::string> outermostTargets(const std::vector<std::string>& paths) {
  std::set<std::string> targets;
  for (const auto& path : paths) {
    std::error_code error;
    const auto canonical = std::filesystem::canonical(path, error);
    // Paths that fail to resolve are skipped; two links to one place collapse in the set.
    if (!error) targets.insert(canonical.string());
  }
  return outermostOf(targets);
}

std::vector<std::string> outermostOf(const std::set<std::string>& realPaths) {
  std::vector<std::string> outermost;
  for (const auto& path : realPaths) {
    // In order, an outer path comes before every path beneath it.
    const bool isBeneathOne =
        std::any_of(outermost.begin(), outermost.end(), [&path](const std::string& outer) {
          // The added "/" keeps "/a" from covering "/ab"; the root already ends in one.
          return path.starts_with(outer == "/" ? outer : outer + "/");
        });
    if (!isBeneathOne) outermost.push_back(path);
  }
  return outermost;
}

}  // namespace brivel::agent
