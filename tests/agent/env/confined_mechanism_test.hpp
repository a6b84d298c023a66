#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "agent/env/command_confinement.hpp"
#include "agent/env/confined_test_directory.hpp"

namespace brivel::agent {

/// A suite run once under each mechanism over fresh directories: a case skips where its
/// mechanism or the directories cannot be had on this machine.
class ConfinedMechanismTest : public ::testing::TestWithParam<ConfinementMechanism> {
 protected:
  void SetUp() override {
    if (!isConfinementAvailable(GetParam())) {
      GTEST_SKIP() << toString(GetParam()) << " is not available on this machine";
    }
    directories_.emplace();
    if (!directories_->isUsable()) GTEST_SKIP() << directories_->unusableReason();
  }

  /// Whether a Landlock-confined command gets user, PID and mount namespaces of its own here,
  /// in which what Landlock cannot keep (a read-only `.git`, names to list, other processes'
  /// command lines) is covered: not where the run asks for none.
  [[nodiscard]] bool hasOwnMountsUnderLandlock() const {
    return hasOwnUserNamespaceUnderLandlock() &&
           directories_->environment(std::nullopt)
                   ->exec("unshare -r -m -p -f --mount-proc true", {}, nullptr)
                   .exitCode == 0;
  }
  /// Whether a Landlock-confined command gets a user namespace of its own here, in which its
  /// process bound counts only its own tree.
  [[nodiscard]] bool hasOwnUserNamespaceUnderLandlock() const {
    const char* off = std::getenv(CommandConfinement::kWithoutNamespacesVariable.data());
    return (off == nullptr || *off == '\0') &&
           directories_->environment(std::nullopt)->exec("unshare -U true", {}, nullptr).exitCode ==
               0;
  }
  /// What `path` holds, or "" where it cannot be read.
  static std::string contentOf(const std::string& path) {
    std::ifstream file(path);
    return {std::istreambuf_iterator<char>(file), {}};
  }
  /// Writes `text` to `path`, making the folders above it.
  static void writeText(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path) << text;
  }

  std::optional<ConfinedTestDirectories> directories_;
};

inline constexpr std::array kConfinementMechanisms{ConfinementMechanism::bubblewrap,
                                                   ConfinementMechanism::landlock};

/// Names each instance after its mechanism, which the runs with bubblewrap hidden filter on.
inline std::string mechanismName(const ::testing::TestParamInfo<ConfinementMechanism>& info) {
  return std::string(toString(info.param));
}

}  // namespace brivel::agent
