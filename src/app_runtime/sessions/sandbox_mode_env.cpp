/*
 * Forwards environment calls to one of two environments, picked at the time of the call from the
 * mode kept under `mutex_`. The forwarders take a shared pointer from current() and call through
 * it once the lock is released, so slow file or command work does not hold up a mode switch and
 * ends in the environment it began in. Appends differ: they are routed by path as well, using the
 * folders that createTempDir() recorded. The confined environment has to exist before the mode
 * says sandbox, which setMode() sees to.
 */
#include "app_runtime/sessions/sandbox_mode_env.hpp"

#include <algorithm>
#include <filesystem>
#include <utility>

#include "agent/env/posix_execution_env.hpp"

namespace brivel::runtime {

SandboxModeEnv::SandboxModeEnv(std::shared_ptr<agent::ExecutionEnv> unconfined)
    : unconfined_(std::move(unconfined)) {}

std::shared_ptr<agent::PosixExecutionEnv> SandboxModeEnv::confined() {
  {
    std::scoped_lock lock(mutex_);
    if (confined_) return confined_;
  }
  // Built without the lock, so that callers of current() do not wait for the construction.
  agent::PosixExecutionEnvSettings settings;
  settings.confineCommands = true;
  auto made = std::make_shared<agent::PosixExecutionEnv>(unconfined_->cwd(), settings);
  std::scoped_lock lock(mutex_);
  // Two threads may both have built one: the first to get here stores its own and the other's is
  // dropped, so all callers share a single confined environment.
  if (!confined_) confined_ = std::move(made);
  return confined_;
}

void SandboxModeEnv::setMode(SandboxMode mode) {
  // Comes before the lock because confined() takes the same non-recursive mutex, and before the
  // mode changes because current() would otherwise hand out a null pointer.
  if (mode == SandboxMode::sandbox) static_cast<void>(confined());
  std::scoped_lock lock(mutex_);
  mode_ = mode;
}

std::optional<std::string> SandboxModeEnv::sandboxRefusal() {
  return confined()->confinementRefusal();
}

SandboxMode SandboxModeEnv::mode() const {
  std::scoped_lock lock(mutex_);
  return mode_;
}

std::shared_ptr<agent::ExecutionEnv> SandboxModeEnv::current() const {
  std::scoped_lock lock(mutex_);
  if (mode_ == SandboxMode::sandbox) return confined_;
  return unconfined_;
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

agent::TextFileLines SandboxModeEnv::readTextLines(
    const std::string& path, const agent::TextLineWindow& window,
    const std::shared_ptr<platform::CancellationSignal>& cancellation) const {
  return current()->readTextLines(path, window, cancellation);
}

void SandboxModeEnv::writeFile(const std::string& path, std::string_view content) const {
  current()->writeFile(path, content);
}

std::shared_ptr<agent::ExecutionEnv> SandboxModeEnv::appendTarget(const std::string& path) const {
  // Normalised by text alone, as the recorded folders are: "/tmp/a/../b/x" is compared as
  // "/tmp/b/x", and links are not resolved.
  const auto normal = std::filesystem::path(path).lexically_normal().string();
  std::scoped_lock lock(mutex_);
  if (mode_ != SandboxMode::sandbox) return unconfined_;
  // The added slash keeps siblings out: for the folder "/tmp/t1", "/tmp/t1/out" matches but
  // "/tmp/t12/out" does not.
  const bool isUnconfinedItem =
      std::any_of(unconfinedFolders_.begin(), unconfinedFolders_.end(),
                  [&normal](const std::string& folder) { return normal.starts_with(folder + "/"); });
  if (isUnconfinedItem) return unconfined_;
  return confined_;
}

void SandboxModeEnv::appendFile(const std::string& path, std::string_view content) const {
  appendTarget(path)->appendFile(path, content);
}

const agent::ExecutionEnv& SandboxModeEnv::appendedFileEnv(const std::string& path) const {
  // The reference outlives the temporary pointer because this object holds both environments and
  // never replaces either once set; it must not be used after this object is gone.
  return *appendTarget(path);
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
  // Fetched once, so the comparison below tells which environment really made the folder even if
  // the mode switches meanwhile.
  const auto env = current();
  auto path = env->createTempDir(prefix);
  if (env == unconfined_) {
    std::scoped_lock lock(mutex_);
    unconfinedFolders_.push_back(std::filesystem::path(path).lexically_normal().string());
  }
  return path;
}

std::string SandboxModeEnv::createTempFile(const std::optional<std::string>& prefix,
                                           const std::optional<std::string>& suffix) const {
  return current()->createTempFile(prefix, suffix);
}

void SandboxModeEnv::cleanup() const noexcept { unconfined_->cleanup(); }

}  // namespace brivel::runtime
