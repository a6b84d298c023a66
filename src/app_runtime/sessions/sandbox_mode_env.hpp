#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "agent/env/execution_env.hpp"
#include "app_runtime/models/sandbox_mode.hpp"

namespace brivel::agent {
class PosixExecutionEnv;
}  // namespace brivel::agent

namespace brivel::runtime {

/// A session's execution environment that follows the session's sandbox choice: in
/// `sandbox` mode everything goes to a PosixExecutionEnv of the same workspace in its
/// confined mode (commands write only beneath the workspace and a scratch directory and
/// reach no network; the file tools reach only beneath the workspace and the private
/// temporary directory, never through a link that leads out), in `fullAccess` mode to the
/// environment it wraps.
///
/// Shared by the session and its harness's tools; every member may be called from any thread.
/// A switch applies to the next call; a running command keeps the mode it started in.
class SandboxModeEnv final : public agent::ExecutionEnv {
 public:
  /// Why a session refuses the choice of `sandbox` where this machine cannot confine commands.
  static constexpr const char* kUnavailableMessage =
      "The sandbox is not available on this machine (it needs Landlock with network rules or "
      "bubblewrap); choose Full Access to run commands unconfined";

  explicit SandboxModeEnv(std::shared_ptr<agent::ExecutionEnv> unconfined);

  /// Switches the mode for the next command. Where confinement is unavailable, `sandbox`
  /// commands are refused by the confined environment, never run unconfined. Makes that
  /// environment on first use (I/O): call it off the main thread.
  void setMode(SandboxMode mode);
  [[nodiscard]] SandboxMode mode() const;
  /// Why `sandbox` mode cannot confine this workspace's commands on this machine without
  /// letting them reach what the sandbox keeps from them (see
  /// agent::PosixExecutionEnv::confinementRefusal): the text to refuse the choice with.
  /// Makes the confined environment on first use, as setMode does.
  [[nodiscard]] std::optional<std::string> sandboxRefusal();

  [[nodiscard]] std::string cwd() const override;
  [[nodiscard]] agent::ProcessResult exec(
      const std::string& command, const agent::ExecutionEnvExecOptions& options,
      const std::shared_ptr<platform::CancellationSignal>& cancellation) const override;
  [[nodiscard]] agent::ProcessResult execStreaming(
      const std::string& command, const agent::ExecutionEnvExecOptions& options,
      const OutputHandler& onOutput,
      const std::shared_ptr<platform::CancellationSignal>& cancellation) const override;
  [[nodiscard]] std::string readTextFile(const std::string& path) const override;
  [[nodiscard]] std::string readBinaryFile(const std::string& path) const override;
  [[nodiscard]] agent::CappedFileContents readRegularFile(
      const std::string& path, int64_t maxBytes,
      const std::shared_ptr<platform::CancellationSignal>& cancellation) const override;
  [[nodiscard]] agent::TextFileLines readTextLines(
      const std::string& path, const agent::TextLineWindow& window,
      const std::shared_ptr<platform::CancellationSignal>& cancellation) const override;
  void writeFile(const std::string& path, std::string_view content) const override;
  void appendFile(const std::string& path, std::string_view content) const override;
  [[nodiscard]] const agent::ExecutionEnv& appendedFileEnv(
      const std::string& path) const override;
  [[nodiscard]] agent::FileInfo fileInfo(const std::string& path) const override;
  [[nodiscard]] std::vector<agent::FileInfo> listDir(const std::string& path) const override;
  [[nodiscard]] std::string realPath(const std::string& path) const override;
  [[nodiscard]] bool exists(const std::string& path) const noexcept override;
  void createDir(const std::string& path, bool recursive) const override;
  void remove(const std::string& path, bool recursive, bool force) const override;
  [[nodiscard]] std::string createTempDir(const std::optional<std::string>& prefix) const override;
  [[nodiscard]] std::string createTempFile(
      const std::optional<std::string>& prefix,
      const std::optional<std::string>& suffix) const override;
  void cleanup() const noexcept override;

 private:
  /// The confined environment, made on first use.
  [[nodiscard]] std::shared_ptr<agent::PosixExecutionEnv> confined();
  /// The environment calls go to now.
  [[nodiscard]] std::shared_ptr<agent::ExecutionEnv> current() const;
  /// Where `path` is appended to: the unconfined environment for a folder it made, else the
  /// current one.
  [[nodiscard]] std::shared_ptr<agent::ExecutionEnv> appendTarget(const std::string& path) const;

  const std::shared_ptr<agent::ExecutionEnv> unconfined_;
  mutable std::mutex mutex_;
  SandboxMode mode_ = SandboxMode::fullAccess;
  std::shared_ptr<agent::PosixExecutionEnv> confined_;
  // Temporary folders made in full access. A background task started then goes on appending
  // its output there after a switch to the sandbox, whose file operations reach only the
  // confined environment's own folder; the app alone appends and reads that output back
  // (no tool offers either).
  mutable std::vector<std::string> unconfinedFolders_;
};

}  // namespace brivel::runtime
