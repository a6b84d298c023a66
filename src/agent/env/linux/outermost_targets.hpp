#pragma once

#include <set>
#include <string>
#include <vector>

namespace brivel::agent {

/// Where each of `paths` that exists leads now, each once and in order, leaving out those
/// beneath another: what a confinement masks or covers, where covering the outer one covers
/// the rest.
[[nodiscard]] std::vector<std::string> outermostTargets(const std::vector<std::string>& paths);

/// `realPaths` (absolute, without a trailing "/") in order, leaving out those beneath another.
[[nodiscard]] std::vector<std::string> outermostOf(const std::set<std::string>& realPaths);

}  // namespace brivel::agent
