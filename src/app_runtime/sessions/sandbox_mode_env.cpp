#include "app_runtime/sessions/sandbox_mode_env.hpp"

#include <utility>

#include "agent/env/posix_execution_env.hpp"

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

std::shared_ptr<agent::ExecutionEnv> SandboxModeEnv::current() const {
  std::scoped_lock lock(mutex_);
  return mode_ == SandboxMode::sandbox ? confined_ : unconfined_;
}

std::string SandboxModeEnv::cwd() const { return unconfined_->cwd(); }

agent::ProcessResult SandboxModeEnv::exec(
    const std::string& command, const agent::ExecutionEnvExecOptions& options,
    const std::shared_ptr<platform::CancellationSignal>& cancellation) const {
  return current()->exec(command, options, cancellation);
}

agent::ProcessResult SandboxModeEnv::execStreaming(
    const std::string& command, const agent::ExecutionEnvExecOptions& options,
    const OutputHandler& onOutput,
    const std::shared_ptr<platform::CancellationSignal>& cancellation) const {
  return current()->execStreaming(command, options, onOutput, cancellation);
}

std::string SandboxModeEnv::readTextFile(const std::string& path) const {
  return current()->readTextFile(path);
}

std::string SandboxModeEnv::readBinaryFile(const std::string& path) const {
  return current()->readBinaryFile(path);
}

agent::CappedFileContents SandboxModeEnv::readRegularFile(
    const std::string& path, int64_t maxBytes,
    const std::shared_ptr<platform::CancellationSignal>& cancellation) const {
  return current()->readRegularFile(path, maxBytes, cancellation);
}

agent::TextFileLines SandboxModeEnv::readTextLines(const std::string& path,
                                                   const agent::TextLineWindow& window) const {
  return current()->readTextLines(path, window);
}

void SandboxModeEnv::writeFile(const std::string& path, std::string_view content) const {
  current()->writeFile(path, content);
}

void SandboxModeEnv::appendFile(const std::string& path, std::string_view content) const {
  current()->appendFile(path, content);
}

agent::FileInfo SandboxModeEnv::fileInfo(const std::string& path) const {
  return current()->fileInfo(path);
}

std::vector<agent::FileInfo> SandboxModeEnv::listDir(const std::string& path) const {
  return current()->listDir(path);
}

std::string SandboxModeEnv::realPath(const std::string& path) const {
  return current()->realPath(path);
}

bool SandboxModeEnv::exists(const std::string& path) const noexcept {
  return current()->exists(path);
}

void SandboxModeEnv::createDir(const std::string& path, bool recursive) const {
  current()->createDir(path, recursive);
}

void SandboxModeEnv::remove(const std::string& path, bool recursive, bool force) const {
  current()->remove(path, recursive, force);
}

std::string SandboxModeEnv::createTempDir(const std::optional<std::string>& prefix) const {
  return current()->createTempDir(prefix);
}

std::string SandboxModeEnv::createTempFile(const std::optional<std::string>& prefix,
                                           const std::optional<std::string>& suffix) const {
  return current()->createTempFile(prefix, suffix);
}

void SandboxModeEnv::cleanup() const noexcept { unconfined_->cleanup(); }

}  // namespace brivel::runtime
