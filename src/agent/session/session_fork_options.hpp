#pragma once

#include <string>

namespace brivel::agent {

/// How a fork is made: where the new session works and which entries it copies.
struct SessionForkOptions {
  /// The working directory of the new session.
  std::string targetCwd;
  /// Copy only the branch that leads to the fork point, instead of every entry stored up to it.
  bool activeBranchOnly = false;

  bool operator==(const SessionForkOptions&) const = default;
};

}  // namespace brivel::agent
