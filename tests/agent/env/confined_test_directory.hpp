#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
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
/// environments over the workspace. Sets HOME to the fake home for its lifetime, so the
/// secret locations are the test's own. Removes everything when destroyed.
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
    if (const char* home = std::getenv("HOME")) previousHome_ = home;
    ::setenv("HOME", home().c_str(), 1);
  }
  ~ConfinedTestDirectories() {
    if (previousHome_) {
      ::setenv("HOME", previousHome_->c_str(), 1);
    } else {
      ::unsetenv("HOME");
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
  std::optional<std::string> previousHome_;
};

}  // namespace brivel::agent
