#include "agent/env/posix_execution_env.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <system_error>
#include <utility>

#include "agent/config/paths.hpp"
#include "agent/env/bound_notice.hpp"
#include "agent/env/command_confinement.hpp"
#include "agent/env/git_config_includes.hpp"
#include "agent/env/output_capture.hpp"
#include "agent/env/workspace_git_metadata.hpp"
#include "agent/errors/agent_error.hpp"
#include "platform/cancellation_signal.hpp"
#include "platform/process/child_confinement.hpp"
#include "platform/process/child_host.hpp"
#include "platform/process/child_process.hpp"
#include "platform/process/child_process_error.hpp"

namespace brivel::agent {
namespace {

// Shells report a command ended by signal N as status 128 + N; the model reads it the same way.
constexpr int32_t kSignalStatusBase = 128;
constexpr std::string_view kDefaultTempPrefix = "tmp";

std::string currentDirectory() {
  std::error_code error;
  auto directory = std::filesystem::current_path(error);
  return error ? std::string(".") : directory.string();
}

}  // namespace

PosixExecutionEnv::PosixExecutionEnv(std::string cwd, PosixExecutionEnvSettings settings)
    : cwd_(cwd.empty() ? currentDirectory() : std::move(cwd)),
      settings_(std::move(settings)),
      temporaryDirectory_(settings_.temporaryDirectory),
      itemDirectory_(temporaryDirectory_) {
  if (temporaryDirectory_.isSweepDue(settings_.staleItemSweepInterval)) {
    staleItemSweep_ = std::jthread([directory = temporaryDirectory_, age = settings_.staleItemAge] {
      directory.removeItemsOlderThan(age);
    });
  }
  if (!settings_.confineCommands) return;
  mechanism_ = settings_.confinementMechanism;
  if (!mechanism_) {
    const auto available = CommandConfinement::availableMechanisms();
    if (!available.empty()) mechanism_ = available.front();
  }
  // The environment's temporary items (full output, background output, the commands' scratch
  // folder) go in a folder of its own, and its file operations reach that folder only: the
  // private directory around it holds every other session's items, full-access ones too.
  itemDirectory_ = PrivateTempDirectory(temporaryDirectory_.createDirectory("session"));
  itemDirectoryInUse_ = itemDirectory_.holdInUse();
  // The commands' own temporary directory sits apart from the app's files beside it (full
  // output, background output), which they can neither write nor read.
  scratch_ = itemDirectory_.createDirectory("sandbox");
  const auto secrets = CommandConfinement::secretPaths(Paths::homeDir());
  auto workspaceHidden = secrets;
  workspaceHidden.push_back(temporaryDirectory_.path());
  // Where the workspace has no repository of its own, none may be made at its top (as a
  // folder, or as a `.git` file naming one elsewhere): the user's next git command there would
  // take its hooks and config. Where it has one, a `commondir` or `config.worktree` that is not
  // there yet would send git to hooks and config elsewhere.
  const auto git = WorkspaceGitMetadata::of(cwd_);
  // Under the real path the sandbox plans by.
  std::error_code realError;
  const auto realCwd = std::filesystem::canonical(cwd_, realError).string();
  knownRepositories_ = realError || realCwd == cwd_
                           ? git.repositoriesFurtherDown
                           : WorkspaceGitMetadata::of(realCwd).repositoriesFurtherDown;
  auto readOnly = git.readOnlyPaths;
  if (!git.isOwnRepository) {
    // The placeholder is among them already; the repositories further down stay.
    if (!git.isPlaceholder) readOnly.push_back(cwd_ + "/.git");
  } else {
    readOnly.insert(readOnly.end(), {cwd_ + "/.git/commondir", cwd_ + "/.git/config.worktree"});
  }
  for (auto& startup : CommandConfinement::startupPaths(Paths::homeDir())) {
    readOnly.push_back(std::move(startup));
  }
  for (auto& included : GitConfigIncludes::of(cwd_, Paths::homeDir())) {
    readOnly.push_back(std::move(included));
  }
  // A secret location reached inside the workspace by another path (a second mount of the home
  // folder) is kept there too.
  workspaceHidden = CommandConfinement::withOtherSpellings(workspaceHidden, cwd_);
  readOnly = CommandConfinement::withOtherSpellings(readOnly, cwd_);
  // The folders the commands' sandbox closes, closed to the file operations too: no name made
  // there (a `~/.xsession` in a home workspace), but the files they hold written in place.
  auto closed = CommandConfinement::closedFolders(confinementScope());
  std::vector<BeneathPath::Root> roots{
      {cwd_, workspaceHidden, readOnly, std::move(closed)},
      {itemDirectory_.path(),
       secrets,
       {itemDirectory_.path() + "/" + std::string(PrivateTempDirectory::kInUseName)},
       {}}};
  for (std::size_t index = 0, given = roots.size(); index < given; ++index) {
    std::error_code error;
    auto canonical = std::filesystem::canonical(roots[index].path, error).string();
    if (error || canonical == roots[index].path) continue;
    auto root = roots[index];
    root.path = std::move(canonical);
    roots.push_back(std::move(root));
  }
  beneath_.emplace(std::move(roots));
}

PosixExecutionEnv::~PosixExecutionEnv() {
  if (scratch_.empty()) return;
  // Every confined command has ended with its call, so nothing writes here any more;
  // remove_all removes links without following them.
  std::error_code error;
  std::filesystem::remove_all(scratch_, error);
}

int64_t PosixExecutionEnv::effectiveTimeoutMs(std::optional<int64_t> requested) noexcept {
  if (!requested || *requested <= 0) return kDefaultTimeoutMs;
  return std::min(*requested, kMaxTimeoutMs);
}

bool PosixExecutionEnv::canConfineCommands() {
  return !CommandConfinement::availableMechanisms().empty();
}

std::optional<std::string> PosixExecutionEnv::confinementRefusal() const {
  if (!mechanism_) return std::nullopt;
  return CommandConfinement::refusalFor(*mechanism_, confinementScope());
}

ConfinementScope PosixExecutionEnv::confinementScope() const {
  const auto home = Paths::homeDir();
  auto hidden = CommandConfinement::secretPaths(home);
  hidden.push_back(temporaryDirectory_.path());
  // A config file git includes obeys the same keys as the config that names it.
  auto readOnly = CommandConfinement::startupPaths(home);
  for (auto& included : GitConfigIncludes::of(cwd_, home)) readOnly.push_back(std::move(included));
  return {cwd_,
          scratch_,
          std::move(hidden),
          settings_.commandBounds,
          std::move(readOnly),
          settings_.userScopeSite,
          knownRepositories_,
          settings_.sandboxLauncher};
}

std::string PosixExecutionEnv::cwd() const { return cwd_; }

ProcessResult PosixExecutionEnv::exec(
    const std::string& command, const ExecutionEnvExecOptions& options,
    const std::shared_ptr<platform::CancellationSignal>& cancellation) const {
  return run(command, options, nullptr, cancellation, Collection::separate);
}

ProcessResult PosixExecutionEnv::execStreaming(
    const std::string& command, const ExecutionEnvExecOptions& options,
    const OutputHandler& onOutput,
    const std::shared_ptr<platform::CancellationSignal>& cancellation) const {
  return run(command, options, &onOutput, cancellation, Collection::merged);
}

// A confined command that failed where its bounds refused it a process, memory or room in a
// memory folder, or where its sandbox's cgroup counted a bound reached while it ran, says so at
// the end of its output.
void PosixExecutionEnv::addBoundNotice(ProcessResult& result, const OutputHandler* onOutput,
                                       Collection collection,
                                       const PreparedConfinement& confinement) const {
  if (result.exitCode.value_or(0) == 0 && !result.timedOut) return;
  auto bounds = settings_.commandBounds;
  // Only bubblewrap gives a command memory folders of its own.
  if (result.confinement != toString(ConfinementMechanism::bubblewrap)) bounds.memoryFolderBytes = 0;
  const auto sandboxEvents = confinement.boundingCgroup.empty()
                                 ? CgroupBoundEvents{}
                                 : CgroupBoundEvents::read(confinement.boundingCgroup)
                                       .since(confinement.boundEventsAtStart);
  const auto notice =
      boundNotice(result.standardOutput + result.standardError, bounds, sandboxEvents);
  if (notice) appendNotice(result, onOutput, collection, *notice);
}

// A `commondir` or `config.worktree` the sandbox removed (see
// CommandConfinement::takeRemovedGitFiles) is named in the output of the command that ends
// next, which made it or runs beside what did.
void PosixExecutionEnv::addRemovedGitFilesNotice(ProcessResult& result,
                                                 const OutputHandler* onOutput,
                                                 Collection collection) const {
  const auto removed = CommandConfinement::takeRemovedGitFiles(confinementCache_);
  if (removed.empty()) return;
  // The paths are the workspace's real ones; named from its top.
  std::error_code error;
  const auto top = std::filesystem::canonical(cwd_, error).string() + "/";
  std::vector<std::string> names;
  for (const auto& path : removed) {
    names.push_back(!error && path.starts_with(top) ? path.substr(top.size()) : path);
  }
  appendNotice(result, onOutput, collection,
               fmt::format("\n[sandbox] Removed {}, made by a confined command: through such a "
                           "file git takes hooks and settings from another folder, in the "
                           "user's next git command too.\n",
                           fmt::join(names, ", ")));
}

void PosixExecutionEnv::appendNotice(ProcessResult& result, const OutputHandler* onOutput,
                                     Collection collection, const std::string& notice) {
  (collection == Collection::merged ? result.standardOutput : result.standardError) += notice;
  if (onOutput != nullptr && *onOutput) (*onOutput)(notice);
}

ProcessResult PosixExecutionEnv::run(
    const std::string& command, const ExecutionEnvExecOptions& options,
    const OutputHandler* onOutput,
    const std::shared_ptr<platform::CancellationSignal>& cancellation,
    Collection collection) const {
  platform::ChildProcessOptions childOptions;
  childOptions.shell = platform::ChildProcess::shellFromEnvironment();
  childOptions.command = command;
  childOptions.workingDirectory = options.workingDir.value_or(cwd_);
  if (options.env) childOptions.environmentOverrides = *options.env;
  if (options.hasTimeLimit) {
    childOptions.timeout = std::chrono::milliseconds(effectiveTimeoutMs(options.timeoutMs));
  }
  childOptions.killGracePeriod = kKillGracePeriod;
  childOptions.mergesStandardError = collection == Collection::merged;

  using Channel = OutputCapture::Channel;
  OutputCapture capture(itemDirectory_, settings_.maxRetainedOutputBytes,
                        settings_.maxFullOutputBytes);
  const auto handleOutput = [&](platform::OutputStream stream, std::string_view chunk) {
    const bool isPrimary =
        collection == Collection::merged || stream == platform::OutputStream::standardOutput;
    capture.append(isPrimary ? Channel::primary : Channel::secondary, chunk);
    if (onOutput != nullptr && *onOutput) (*onOutput)(chunk);
  };

  // Without a caller's signal the command still needs one to wait on; nothing fires it.
  platform::CancellationSignal neverCancelled;
  auto& signal = cancellation ? *cancellation : neverCancelled;
  platform::ChildProcessResult outcome;
  PreparedConfinement confinement;
  try {
    if (settings_.confineCommands) {
      if (!mechanism_) {
        throw AgentError::network(NetworkFailure::unknown(
            "spawn: " + std::string(CommandConfinement::kUnavailableMessage)));
      }
      // Checked and set up from one look at the disk as it stands now.
      const auto checked = CommandConfinement::check(*mechanism_, confinementScope());
      if (const auto& refusal = checked.refusal()) {
        throw AgentError::network(NetworkFailure::unknown("spawn: " + *refusal));
      }
      confinement = CommandConfinement::prepare(checked, childOptions, confinementCache_);
    }
    outcome = platform::ChildProcess::run(childOptions, handleOutput, signal);
  } catch (const platform::ChildProcessError& error) {
    throw AgentError::network(NetworkFailure::unknown(std::string("spawn: ") + error.what()));
  }

  ProcessResult result;
  result.fullOutputPath = capture.finish();
  result.fullOutputError = capture.fullOutputError();
  result.truncated = capture.isTruncated();
  result.droppedLineFeeds = capture.droppedLineFeeds();
  result.standardOutput = std::move(capture.text(Channel::primary));
  result.standardError = std::move(capture.text(Channel::secondary));
  if (outcome.exitCode) {
    result.exitCode = static_cast<int32_t>(*outcome.exitCode);
  } else if (outcome.terminatingSignal) {
    result.exitCode = kSignalStatusBase + static_cast<int32_t>(*outcome.terminatingSignal);
  }
  result.timedOut = outcome.timedOut;
  result.cancelled = outcome.cancelled;
  if (settings_.confineCommands) {
    result.confinement = std::string(toString(*mechanism_));
    addBoundNotice(result, onOutput, collection, confinement);
    addRemovedGitFilesNotice(result, onOutput, collection);
  }
  return result;
}

std::string PosixExecutionEnv::createTempDir(const std::optional<std::string>& prefix) const {
  return itemDirectory_.createDirectory(prefix.value_or(std::string(kDefaultTempPrefix)));
}

std::string PosixExecutionEnv::createTempFile(const std::optional<std::string>& prefix,
                                              const std::optional<std::string>& suffix) const {
  return itemDirectory_
      .createFile(prefix.value_or(std::string(kDefaultTempPrefix)), suffix.value_or(""))
      .path;
}

void PosixExecutionEnv::cleanup() const noexcept {}

}  // namespace brivel::agent
