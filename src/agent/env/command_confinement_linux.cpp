// The Linux mechanisms behind CommandConfinement: bubblewrap first, Landlock after it.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "agent/env/command_confinement.hpp"
#include "agent/env/linux/landlock_ruleset.hpp"
#include "agent/env/linux/mode_change_supervisor.hpp"
#include "agent/env/linux/seccomp_filter.hpp"
#include "platform/cancellation_signal.hpp"
#include "platform/file/descriptor_io.hpp"
#include "platform/file/file_descriptor.hpp"
#include "platform/process/child_confinement.hpp"
#include "platform/process/child_process.hpp"
#include "platform/process/child_process_error.hpp"

namespace brivel::agent {
namespace {

using platform::ChildProcessError;
using platform::FileDescriptor;

// Shells redirect into these all the time; under bubblewrap they are the sandbox's own.
constexpr std::array<const char*, 4> kWritableDeviceFiles = {"/dev/null", "/dev/zero",
                                                             "/dev/full", "/dev/tty"};
// Enough for bubblewrap to set up its namespaces on a busy machine.
constexpr auto kProbeTimeout = std::chrono::seconds(10);

std::string canonicalPath(const std::string& path) {
  std::error_code error;
  auto canonical = std::filesystem::weakly_canonical(path, error);
  return error ? path : canonical.string();
}

std::optional<std::string> bubblewrapPath() {
  if (const char* off = std::getenv(CommandConfinement::kWithoutBubblewrapVariable.data());
      off != nullptr && *off != '\0') {
    return std::nullopt;
  }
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

// The namespaces and the read-only view of the system; the rest of the arguments narrow it.
std::vector<std::string> bubblewrapBase(const std::string& bubblewrap) {
  return {bubblewrap,  "--die-with-parent", "--new-session", "--unshare-user",
          "--unshare-ipc", "--unshare-pid", "--unshare-net", "--unshare-uts",
          "--unshare-cgroup-try", "--cap-drop", "ALL", "--ro-bind", "/", "/",
          "--dev", "/dev", "--proc", "/proc", "--tmpfs", "/tmp", "--tmpfs", "/var/tmp",
          "--tmpfs", "/run"};
}

// Whether bubblewrap can make its namespaces here: AppArmor or a switched-off user namespace
// stop it on some systems although it is installed.
bool canRunBubblewrap(const std::string& bubblewrap) {
  platform::ChildProcessOptions options;
  options.launcher = bubblewrapBase(bubblewrap);
  options.launcher.emplace_back("--");
  options.command = "exit 0";
  options.timeout = kProbeTimeout;
  platform::CancellationSignal neverCancelled;
  try {
    const auto result = platform::ChildProcess::run(options, {}, neverCancelled);
    return result.exitCode == 0;
  } catch (const ChildProcessError&) {
    return false;
  }
}

LandlockRuleset::Rules landlockRulesFor(const ConfinementScope& scope) {
  LandlockRuleset::Rules rules;
  rules.writableDirectories = {canonicalPath(scope.workspace), canonicalPath(scope.scratch)};
  rules.writableFiles.assign(kWritableDeviceFiles.begin(), kWritableDeviceFiles.end());
  rules.hiddenPaths = scope.hiddenPaths;
  return rules;
}

class LandlockConfinement final : public platform::ChildConfinement {
 public:
  LandlockConfinement(const ConfinementScope& scope,
                      std::shared_ptr<const LandlockRuleset> ruleset)
      : ruleset_(std::move(ruleset)),
        filter_(SeccompFilter::Profile::withoutNamespaces),
        modeChanges_({canonicalPath(scope.workspace), canonicalPath(scope.scratch)}) {}

  int confineChild() const noexcept override {
    if (const int error = ruleset_->restrictSelf(); error != 0) return error;
    int listener = -1;
    if (const int error = filter_.install(listener); error != 0) return error;
    return modeChanges_.handOver(listener);
  }

 private:
  std::shared_ptr<const LandlockRuleset> ruleset_;
  SeccompFilter filter_;
  ModeChangeSupervisor modeChanges_;
};

// Bubblewrap reads the seccomp program from a descriptor the child keeps open across exec.
class BubblewrapConfinement final : public platform::ChildConfinement {
 public:
  BubblewrapConfinement() : program_(::memfd_create("brivel-seccomp", MFD_CLOEXEC)) {
    if (!program_.isOpen()) throw ChildProcessError::confinementFailed("storing the filter", errno);
    try {
      platform::writeAll(program_.get(),
                         SeccompFilter(SeccompFilter::Profile::withNamespaces).bytes());
    } catch (const std::system_error& error) {
      throw ChildProcessError::confinementFailed("storing the filter", error.code().value());
    }
    if (::lseek(program_.get(), 0, SEEK_SET) != 0) {
      throw ChildProcessError::confinementFailed("storing the filter", errno);
    }
  }

  [[nodiscard]] int descriptor() const noexcept { return program_.get(); }

  int confineChild() const noexcept override {
    return ::fcntl(program_.get(), F_SETFD, 0) == 0 ? 0 : errno;
  }

 private:
  FileDescriptor program_;
};

std::vector<std::string> bubblewrapArguments(const std::string& bubblewrap,
                                             const ConfinementScope& scope,
                                             const std::string& workingDirectory,
                                             int filterDescriptor) {
  auto arguments = bubblewrapBase(bubblewrap);
  std::vector<std::string> maskedFolders;
  for (const auto& hidden : scope.hiddenPaths) {
    struct stat status {};
    const auto path = canonicalPath(hidden);
    if (::stat(path.c_str(), &status) != 0) continue;
    if (S_ISDIR(status.st_mode)) {
      arguments.insert(arguments.end(), {"--tmpfs", path});
      maskedFolders.push_back(path);
    } else {
      arguments.insert(arguments.end(), {"--ro-bind", "/dev/null", path});
    }
  }
  // After the masks, so a workspace or scratch folder inside a masked folder is still there;
  // the masks turn read-only only once those mount points have been made in them.
  for (const auto& writable : {scope.workspace, scope.scratch}) {
    const auto path = canonicalPath(writable);
    arguments.insert(arguments.end(), {"--bind", path, path});
  }
  for (const auto& path : maskedFolders) {
    arguments.insert(arguments.end(), {"--remount-ro", path});
  }
  arguments.insert(arguments.end(), {"--chdir", workingDirectory, "--seccomp",
                                     std::to_string(filterDescriptor), "--"});
  return arguments;
}

}  // namespace

// Building the ruleset lists every folder on the way to a hidden path and adds a rule per
// entry (hundreds of calls where /tmp is busy); checking it is still current takes a few.
struct ConfinementCache::State {
  std::mutex mutex;
  std::shared_ptr<const LandlockRuleset> ruleset;
};

ConfinementCache::ConfinementCache() : state_(std::make_unique<State>()) {}
ConfinementCache::~ConfinementCache() = default;

std::vector<ConfinementMechanism> CommandConfinement::availableMechanisms() {
  std::vector<ConfinementMechanism> mechanisms;
  if (const auto bubblewrap = bubblewrapPath(); bubblewrap && canRunBubblewrap(*bubblewrap)) {
    mechanisms.push_back(ConfinementMechanism::bubblewrap);
  }
  if (LandlockRuleset::isAvailable()) mechanisms.push_back(ConfinementMechanism::landlock);
  return mechanisms;
}

std::unique_ptr<platform::ChildConfinement> CommandConfinement::prepare(
    ConfinementMechanism mechanism, const ConfinementScope& scope,
    platform::ChildProcessOptions& options, ConfinementCache& cache) {
  std::unique_ptr<platform::ChildConfinement> confinement;
  switch (mechanism) {
    case ConfinementMechanism::bubblewrap: {
      const auto bubblewrap = bubblewrapPath();
      if (!bubblewrap) throw ChildProcessError::confinementFailed("finding bwrap", ENOENT);
      auto prepared = std::make_unique<BubblewrapConfinement>();
      const auto workingDirectory =
          options.workingDirectory.empty() ? scope.workspace : options.workingDirectory;
      options.launcher =
          bubblewrapArguments(*bubblewrap, scope, workingDirectory, prepared->descriptor());
      confinement = std::move(prepared);
      break;
    }
    case ConfinementMechanism::landlock: {
      const auto rules = landlockRulesFor(scope);
      std::shared_ptr<const LandlockRuleset> ruleset;
      {
        const std::lock_guard lock(cache.state_->mutex);
        if (!cache.state_->ruleset || !cache.state_->ruleset->isCurrent(rules)) {
          cache.state_->ruleset = std::make_shared<const LandlockRuleset>(rules);
        }
        ruleset = cache.state_->ruleset;
      }
      confinement = std::make_unique<LandlockConfinement>(scope, std::move(ruleset));
      break;
    }
  }
  options.confinement = confinement.get();
  options.withheldEnvironment = withheldVariables();
  options.environmentOverrides["TMPDIR"] = scope.scratch;
  options.killsGroupWhenShellEnds = true;
  return confinement;
}

}  // namespace brivel::agent
