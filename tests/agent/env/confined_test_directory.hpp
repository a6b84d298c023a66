#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "agent/env/command_confinement.hpp"
#include "agent/env/posix_execution_env.hpp"

namespace brivel::agent {

/// Whether `mechanism` works on this machine; asked once per test program, since trying
/// bubblewrap starts processes.
inline bool isConfinementAvailable(ConfinementMechanism mechanism) {
  static const auto available = CommandConfinement::availableMechanisms();
  return std::find(available.begin(), available.end(), mechanism) != available.end();
}

/// A workspace, a folder outside it and a home directory with its secrets, all beneath a
/// fresh folder outside the system's temporary directories (which bubblewrap replaces), and
/// environments over the workspace. For its lifetime HOME names the fake home, and no variable
/// moves a secret location or a start-up file elsewhere, so every location the sandbox
/// masks, keeps read-only or shows entry by entry is the test's own, which no other program
/// changes (the machine's real home may change at any moment). Removes everything when
/// destroyed.
class ConfinedTestDirectories {
 public:
  ConfinedTestDirectories() {
    const auto base = baseDirectory();
    if (!base) {
      reason_ = "no writable folder outside the temporary directories";
      return;
    }
    std::string pattern = (*base / "brivel-confined-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      reason_ = "mkdtemp failed";
      return;
    }
    root_ = std::filesystem::canonical(pattern).string();
    for (const auto* name : {"workspace", "outside", "home", "private"}) {
      std::filesystem::create_directory(root_ + "/" + name);
    }
    for (const auto* variable : kLocationVariables) {
      const char* value = std::getenv(variable);
      previousVariables_.emplace_back(
          variable, value == nullptr ? std::nullopt : std::optional<std::string>(value));
      ::unsetenv(variable);
    }
    ::setenv("HOME", home().c_str(), 1);
    // A variable this list misses would leave the test measuring a folder of the machine's.
    auto locations = CommandConfinement::secretPaths(home());
    const auto startup = CommandConfinement::startupPaths(home());
    locations.insert(locations.end(), startup.begin(), startup.end());
    for (const auto& location : locations) {
      if (!location.starts_with(home() + "/")) {
        ADD_FAILURE() << "the environment moves " << location << " out of the test's home";
      }
    }
  }
  ~ConfinedTestDirectories() {
    for (const auto& [variable, value] : previousVariables_) {
      if (value) {
        ::setenv(variable.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(variable.c_str());
      }
    }
    if (root_.empty()) return;
    std::error_code error;
    std::filesystem::permissions(root_ + "/private", std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, error);
    std::filesystem::remove_all(root_, error);
  }
  ConfinedTestDirectories(const ConfinedTestDirectories&) = delete;
  ConfinedTestDirectories& operator=(const ConfinedTestDirectories&) = delete;

  [[nodiscard]] bool isUsable() const { return !root_.empty(); }
  [[nodiscard]] const std::string& unusableReason() const { return reason_; }
  [[nodiscard]] std::string workspace() const { return root_ + "/workspace"; }
  [[nodiscard]] std::string outside() const { return root_ + "/outside"; }
  [[nodiscard]] std::string home() const { return root_ + "/home"; }

  /// An environment over the workspace: confined by `mechanism`, or unconfined without one.
  [[nodiscard]] std::shared_ptr<PosixExecutionEnv> environment(
      std::optional<ConfinementMechanism> mechanism) const {
    return environmentIn(workspace(), mechanism);
  }
  /// The same over another workspace (the fake home, say).
  [[nodiscard]] std::shared_ptr<PosixExecutionEnv> environmentIn(
      const std::string& workspace, std::optional<ConfinementMechanism> mechanism) const {
    return std::make_shared<PosixExecutionEnv>(workspace, settings(mechanism));
  }
  /// The settings of those environments, for a test to change before it makes one.
  [[nodiscard]] PosixExecutionEnvSettings settings(
      std::optional<ConfinementMechanism> mechanism) const {
    PosixExecutionEnvSettings settings;
    settings.temporaryDirectory = root_ + "/private";
    settings.confineCommands = mechanism.has_value();
    settings.confinementMechanism = mechanism;
    return settings;
  }

 private:
  // HOME and the variables that move a secret location, a start-up file or the user's git
  // settings (whose includes the sandbox keeps read-only).
  static constexpr const char* kLocationVariables[] = {
      "HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "GNUPGHOME", "KUBECONFIG",
      "AWS_SHARED_CREDENTIALS_FILE", "AWS_CONFIG_FILE", "DOCKER_CONFIG", "GH_CONFIG_DIR",
      "GLAB_CONFIG_DIR", "CLOUDSDK_CONFIG", "AZURE_CONFIG_DIR", "NPM_CONFIG_USERCONFIG",
      "PGPASSFILE", "GOOGLE_APPLICATION_CREDENTIALS", "CARGO_HOME", "HF_HOME", "HF_TOKEN_PATH",
      "HF_STORED_TOKENS_PATH", "NETRC", "REGISTRY_AUTH_FILE", "TF_CLI_CONFIG_FILE",
      "TERRAFORM_CONFIG", "RCLONE_CONFIG", "SOPS_AGE_KEY_FILE", "GRADLE_USER_HOME",
      "GIT_CONFIG_GLOBAL"};

  // The directory the test runs in, else the home directory: neither may lie in a temporary
  // directory.
  static std::optional<std::filesystem::path> baseDirectory() {
    std::vector<std::filesystem::path> candidates = {std::filesystem::current_path()};
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
      candidates.emplace_back(home);
    }
    for (const auto& candidate : candidates) {
      const auto text = std::filesystem::weakly_canonical(candidate).string() + "/";
      const bool isTemporary = text.starts_with("/tmp/") || text.starts_with("/var/tmp/") ||
                               text.starts_with("/dev/shm/") || text.starts_with("/run/");
      if (!isTemporary && ::access(candidate.c_str(), W_OK) == 0) return candidate;
    }
    return std::nullopt;
  }

  std::string root_;
  std::string reason_;
  std::vector<std::pair<std::string, std::optional<std::string>>> previousVariables_;
};

}  // namespace brivel::agent
