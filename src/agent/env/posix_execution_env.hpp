#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "agent/env/beneath_path.hpp"
#include "agent/env/command_bounds.hpp"
#include "agent/env/command_confinement.hpp"
#include "agent/env/execution_env.hpp"
#include "agent/env/private_temp_directory.hpp"
#include "agent/env/user_scope_site.hpp"
#include "platform/file/file_descriptor.hpp"

namespace brivel::agent {

/// Settings of a PosixExecutionEnv beyond its working directory; the defaults suit the app,
/// tests narrow them.
struct PosixExecutionEnvSettings {
  /// The private temporary directory; empty: "brivel-<uid>" in TMPDIR (or /tmp).
  std::string temporaryDirectory;
  /// The most bytes of output one command keeps in memory per text (see ProcessResult).
  std::size_t maxRetainedOutputBytes = 1024 * 1024;
  /// Temporary items older than this are removed once an environment is made, unless the
  /// directory was swept within `staleItemSweepInterval`.
  std::chrono::seconds staleItemAge = std::chrono::hours(24);
  /// How long one sweep of the directory (by any process) holds: an environment made sooner
  /// after it skips its own, so its start costs one stat instead of one per item. Zero: every
  /// environment sweeps.
  std::chrono::seconds staleItemSweepInterval = std::chrono::hours(1);
  /// The most bytes of one command's output its full-output file holds: the first half and
  /// the last half of a longer output (see ProcessResult). The last half waits in memory
  /// until the command ends.
  std::size_t maxFullOutputBytes = 16 * 1024 * 1024;
  /// Whether the session is confined: commands write only beneath the workspace (cwd) and a
  /// private scratch directory (their TMPDIR), never read or write the secret locations nor
  /// change the workspace's git hooks and config, reach no network and no process outside,
  /// and end with the call (see CommandConfinement); the file operations reach only beneath
  /// the workspace and the environment's own temporary folder, keep to the same secret
  /// locations and read-only git files, and never go through a link that leads out. Where
  /// this machine cannot confine, or its mechanism cannot for this workspace, a command is
  /// refused, never run with less.
  bool confineCommands = false;
  /// The mechanism confined commands use; absent: the strongest this machine offers.
  std::optional<ConfinementMechanism> confinementMechanism{};
  /// What the process tree of one confined command may take at once.
  CommandBounds commandBounds = CommandBounds::forThisMachine();
  /// Where a systemd user scope can bound a bubblewrap sandbox as a whole; absent: the app's
  /// own (see UserScopeSite).
  std::optional<UserScopeSite> userScopeSite{};
  /// The program behind the sandbox (see ConfinementScope::sandboxLauncher); absent: the app's
  /// own.
  std::optional<std::string> sandboxLauncher{};
};

/// The execution environment of a session on Linux and macOS: commands run through the
/// user's shell (platform::ChildProcess), files through POSIX calls. Holds only its constant
/// cwd and settings, so any number of threads may use one at once. Owned through
/// std::shared_ptr by whoever hands it to tools.
///
/// File failures are AgentError (storage: readFailed or writeFailed with the given path and
/// the system's description), except fileInfo and listDir, which throw FileError classified
/// from the system error. A command that cannot start throws AgentError (network, unknown,
/// "spawn: " and the reason).
///
/// Temporary items and full command output live in a directory private to the user (mode
/// 0700); each item is created afresh (0600 files, 0700 directories). Items older than
/// `staleItemAge` are removed on a thread of the environment's own, started when it is made
/// (at most once per `staleItemSweepInterval`) and joined when it is destroyed; newer ones
/// stay for the sessions that may still read them, and so does a confined environment's own
/// folder for as long as that environment lasts (in this process or another), however old.
class PosixExecutionEnv final : public ExecutionEnv {
 public:
  /// Used when the options name no time limit: five minutes.
  static constexpr int64_t kDefaultTimeoutMs = 300'000;
  /// The longest time limit a command may have: two hours.
  static constexpr int64_t kMaxTimeoutMs = 2 * 60 * 60 * 1000;
  /// Between the first signal and SIGKILL when a command is stopped.
  static constexpr std::chrono::milliseconds kKillGracePeriod{500};

  /// `cwd` empty: the process's current directory at this moment.
  explicit PosixExecutionEnv(std::string cwd = {}, PosixExecutionEnvSettings settings = {});
  /// Removes the confined commands' scratch directory with everything they left in it.
  ~PosixExecutionEnv() override;
  // One owner for the scratch directory, which the destructor removes.
  PosixExecutionEnv(const PosixExecutionEnv&) = delete;
  PosixExecutionEnv& operator=(const PosixExecutionEnv&) = delete;

  /// The time limit a command gets for the `requested` one, which may come from a model:
  /// absent, zero or negative gives kDefaultTimeoutMs; more than kMaxTimeoutMs gives that.
  [[nodiscard]] static int64_t effectiveTimeoutMs(std::optional<int64_t> requested) noexcept;
  /// Whether this machine can run commands confined (confineCommands): the check behind
  /// offering the sandbox mode at all. Tries the mechanisms (see
  /// CommandConfinement::availableMechanisms).
  [[nodiscard]] static bool canConfineCommands();

  /// Why this environment's commands are refused although the machine can confine: its
  /// mechanism cannot keep from them what the sandbox keeps (see
  /// CommandConfinement::refusalFor), as the text shown to the user. Absent unconfined, and
  /// when commands can run.
  [[nodiscard]] std::optional<std::string> confinementRefusal() const;

  /// The mechanism this environment's commands run under; absent when they run unconfined or
  /// when the machine offers none (commands are then refused).
  [[nodiscard]] std::optional<ConfinementMechanism> confinementMechanism() const noexcept {
    return mechanism_;
  }

  [[nodiscard]] std::string cwd() const override;
  [[nodiscard]] ProcessResult exec(
      const std::string& command, const ExecutionEnvExecOptions& options,
      const std::shared_ptr<platform::CancellationSignal>& cancellation) const override;
  [[nodiscard]] ProcessResult execStreaming(
      const std::string& command, const ExecutionEnvExecOptions& options,
      const OutputHandler& onOutput,
      const std::shared_ptr<platform::CancellationSignal>& cancellation) const override;
  [[nodiscard]] std::string readTextFile(const std::string& path) const override;
  [[nodiscard]] std::string readBinaryFile(const std::string& path) const override;
  [[nodiscard]] CappedFileContents readRegularFile(
      const std::string& path, int64_t maxBytes,
      const std::shared_ptr<platform::CancellationSignal>& cancellation) const override;
  [[nodiscard]] TextFileLines readTextLines(
      const std::string& path, const TextLineWindow& window,
      const std::shared_ptr<platform::CancellationSignal>& cancellation) const override;
  /// Keeps the mode of a file it replaces; writes through a symbolic link to its target.
  void writeFile(const std::string& path, std::string_view content) const override;
  void appendFile(const std::string& path, std::string_view content) const override;
  [[nodiscard]] FileInfo fileInfo(const std::string& path) const override;
  [[nodiscard]] std::vector<FileInfo> listDir(const std::string& path) const override;
  /// Never fails: a path it cannot resolve comes back absolute and normalised.
  [[nodiscard]] std::string realPath(const std::string& path) const override;
  [[nodiscard]] bool exists(const std::string& path) const noexcept override;
  void createDir(const std::string& path, bool recursive) const override;
  void remove(const std::string& path, bool recursive, bool force) const override;
  [[nodiscard]] std::string createTempDir(const std::optional<std::string>& prefix) const override;
  [[nodiscard]] std::string createTempFile(const std::optional<std::string>& prefix,
                                           const std::optional<std::string>& suffix) const override;
  /// Does nothing: temporary items stay for the session (see the class comment).
  void cleanup() const noexcept override;

 private:
  enum class Collection { separate, merged };
  ProcessResult run(const std::string& command, const ExecutionEnvExecOptions& options,
                    const OutputHandler* onOutput,
                    const std::shared_ptr<platform::CancellationSignal>& cancellation,
                    Collection collection) const;
  void addBoundNotice(ProcessResult& result, const OutputHandler* onOutput, Collection collection,
                      const PreparedConfinement& confinement) const;
  void addRemovedGitFilesNotice(ProcessResult& result, const OutputHandler* onOutput,
                                Collection collection) const;
  static void appendNotice(ProcessResult& result, const OutputHandler* onOutput,
                           Collection collection, const std::string& notice);

  [[nodiscard]] ConfinementScope confinementScope() const;

  // `path` opened as given, or when confined beneath the workspace or the private temporary
  // directory. Fails with errno set (EXDEV: outside).
  [[nodiscard]] platform::FileDescriptor openItem(const std::string& path, int flags,
                                                  mode_t mode = 0) const;
  void writeFileBeneath(const std::string& path, std::string_view content) const;
  void removeBeneath(const std::string& path, bool recursive, bool force) const;

  std::string cwd_;
  PosixExecutionEnvSettings settings_;
  PrivateTempDirectory temporaryDirectory_;
  // Where the environment makes its temporary items: the private temporary directory, or
  // when confined a folder of its own inside it.
  PrivateTempDirectory itemDirectory_;
  // Holds the confined environment's own folder in use, so that no sweep removes it while the
  // session lasts (see PrivateTempDirectory::holdInUse); closed unconfined.
  platform::FileDescriptor itemDirectoryInUse_;
  std::optional<ConfinementMechanism> mechanism_;
  // The confined commands' TMPDIR, inside the private temporary directory; empty unconfined.
  std::string scratch_;
  // The repositories beneath the workspace's top found as the session opened, which the
  // commands' sandbox keeps however many folders a command makes (see
  // ConfinementScope::knownRepositories); empty unconfined.
  std::vector<std::string> knownRepositories_;
  // Where the file operations of a confined session may reach; absent unconfined.
  std::optional<BeneathPath> beneath_;
  // Kept between the confined commands (which may run on several threads at once); it guards
  // itself, and changes nothing a command can see.
  mutable ConfinementCache confinementCache_;
  // Sweeps stale items away from the start-up path: a directory that many sessions have used
  // can hold thousands, and nothing the environment makes now is old enough to be swept.
  std::jthread staleItemSweep_;
};

}  // namespace brivel::agent
