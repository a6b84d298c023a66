#include "app_runtime/sessions/sandbox_mode_env.hpp"

#include <algorithm>
#include <filesystem>
#include <utility>

#include "agent/env/command_confinement.hpp"
#include "agent/env/posix_execution_env.hpp"
#include "agent/io/agent_failure.hpp"

namespace brivel::runtime {

SandboxModeEnv::SandboxModeEnv(std::shared_ptr<agent::ExecutionEnv> unconfined)
    : unconfined_(std::move(unconfined)) {}

void SandboxModeEnv::setMode(SandboxMode mode) {
  std::shared_ptr<agent::ExecutionEnv> confined;
  if (mode == SandboxMode::sandbox) {
    {
      std::scoped_lock lock(mutex_);
      confined = confined_;
    }
    if (!confined) {
      agent::PosixExecutionEnvSettings settings;
      settings.confineCommands = true;
      confined = std::make_shared<agent::PosixExecutionEnv>(unconfined_->cwd(), settings);
    }
  }
  std::scoped_lock lock(mutex_);
  mode_ = mode;
  if (confined && !confined_) confined_ = std::move(confined);
}

SandboxMode SandboxModeEnv::mode() const {
  std::scoped_lock lock(mutex_);
  return mode_;
}

std::shared_ptr<agent::ExecutionEnv> SandboxModeEnv::commandEnv() const {
  std::scoped_lock lock(mutex_);
  return mode_ == SandboxMode::sandbox ? confined_ : unconfined_;
}

void SandboxModeEnv::requireWritable(const std::string& path) const {
  if (mode() != SandboxMode::sandbox) return;
  // Resolved first, so neither ".." nor a symbolic link leads a write out of the workspace.
  const std::filesystem::path target(unconfined_->realPath(path));
  const auto directories =
      agent::CommandConfinement::writableDirectories(unconfined_->realPath(cwd()), {});
  for (const auto& directory : directories) {
    const std::filesystem::path base(unconfined_->realPath(directory));
    if (std::mismatch(base.begin(), base.end(), target.begin(), target.end()).first ==
        base.end()) {
      return;
    }
  }
  throw agent::AgentFailure::invalidCommand("the sandbox allows no writing outside the workspace: " +
                                            path);
}

std::string SandboxModeEnv::cwd() const { return unconfined_->cwd(); }

agent::ProcessResult SandboxModeEnv::exec(
    const std::string& command, const agent::ExecutionEnvExecOptions& options,
    const std::shared_ptr<platform::CancellationSignal>& cancellation) const {
  return commandEnv()->exec(command, options, cancellation);
}

agent::ProcessResult SandboxModeEnv::execStreaming(
    const std::string& command, const agent::ExecutionEnvExecOptions& options,
    const OutputHandler& onOutput,
    const std::shared_ptr<platform::CancellationSignal>& cancellation) const {
  return commandEnv()->execStreaming(command, options, onOutput, cancellation);
}

std::string SandboxModeEnv::readTextFile(const std::string& path) const {
  return unconfined_->readTextFile(path);
}

std::string SandboxModeEnv::readBinaryFile(const std::string& path) const {
  return unconfined_->readBinaryFile(path);
}

agent::TextFileLines SandboxModeEnv::readTextLines(const std::string& path,
                                                   const agent::TextLineWindow& window) const {
  return unconfined_->readTextLines(path, window);
}

void SandboxModeEnv::writeFile(const std::string& path, std::string_view content) const {
  requireWritable(path);
  unconfined_->writeFile(path, content);
}

void SandboxModeEnv::appendFile(const std::string& path, std::string_view content) const {
  requireWritable(path);
  unconfined_->appendFile(path, content);
}

agent::FileInfo SandboxModeEnv::fileInfo(const std::string& path) const {
  return unconfined_->fileInfo(path);
}

std::vector<agent::FileInfo> SandboxModeEnv::listDir(const std::string& path) const {
  return unconfined_->listDir(path);
}

std::string SandboxModeEnv::realPath(const std::string& path) const {
  return unconfined_->realPath(path);
}

bool SandboxModeEnv::exists(const std::string& path) const noexcept {
  return unconfined_->exists(path);
}

void SandboxModeEnv::createDir(const std::string& path, bool recursive) const {
  requireWritable(path);
  unconfined_->createDir(path, recursive);
}

void SandboxModeEnv::remove(const std::string& path, bool recursive, bool force) const {
  requireWritable(path);
  unconfined_->remove(path, recursive, force);
}

std::string SandboxModeEnv::createTempDir(const std::optional<std::string>& prefix) const {
  return unconfined_->createTempDir(prefix);
}

std::string SandboxModeEnv::createTempFile(const std::optional<std::string>& prefix,
                                           const std::optional<std::string>& suffix) const {
  return unconfined_->createTempFile(prefix, suffix);
}

void SandboxModeEnv::cleanup() const noexcept { unconfined_->cleanup(); }

}  // namespace brivel::runtime
