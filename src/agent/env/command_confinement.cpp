#include "agent/env/command_confinement.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "platform/process/landlock_ruleset.hpp"

namespace brivel::agent {

std::optional<ConfinementMechanism> CommandConfinement::availableMechanism() {
  if (platform::LandlockRuleset::isAvailable()) return ConfinementMechanism::landlock;
  if (bubblewrapPath()) return ConfinementMechanism::bubblewrap;
  return std::nullopt;
}

std::vector<std::string> CommandConfinement::writableDirectories(
    const std::string& workspace, const std::string& privateTemporaryDirectory) {
  std::vector<std::string> directories{workspace, privateTemporaryDirectory};
  if (const char* temporary = std::getenv("TMPDIR"); temporary != nullptr && *temporary != '\0') {
    directories.emplace_back(temporary);
  }
  for (const char* shared : {"/tmp", "/var/tmp", "/dev/shm"}) directories.emplace_back(shared);
  std::vector<std::string> unique;
  for (auto& directory : directories) {
    if (directory.empty()) continue;
    if (std::find(unique.begin(), unique.end(), directory) == unique.end()) {
      unique.push_back(std::move(directory));
    }
  }
  return unique;
}

std::vector<std::string> CommandConfinement::writableDeviceFiles() {
  return {"/dev/null", "/dev/zero", "/dev/full", "/dev/tty"};
}

std::optional<std::string> CommandConfinement::bubblewrapPath() {
  const char* path = std::getenv("PATH");
  std::string_view rest = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    const auto colon = rest.find(':');
    const auto directory = rest.substr(0, colon);
    if (!directory.empty() && directory.front() == '/') {
      auto candidate = std::string(directory) + "/bwrap";
      if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    if (colon == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(colon + 1);
  }
}

std::vector<std::string> CommandConfinement::bubblewrapLauncher(
    const std::string& bubblewrap, const std::vector<std::string>& writableDirectories,
    const std::string& workingDirectory) {
  // A fresh /dev carries its own writable null and zero devices; /dev/shm lives inside it.
  std::vector<std::string> arguments{bubblewrap, "--ro-bind", "/", "/", "--dev", "/dev"};
  for (const auto& directory : writableDirectories) {
    if (directory == "/dev/shm" || ::access(directory.c_str(), F_OK) != 0) continue;
    arguments.insert(arguments.end(), {"--bind", directory, directory});
  }
  arguments.insert(arguments.end(), {"--unshare-net", "--chdir", workingDirectory, "--"});
  return arguments;
}

}  // namespace brivel::agent
