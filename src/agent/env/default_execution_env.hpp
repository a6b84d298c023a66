#pragma once

#include "agent/env/execution_env.hpp"

namespace brivel::agent {

/// The placeholder environment an agent starts with until a real one is set: it refuses every
/// command and file operation with a FileError (notSupported). Stateless; any thread.
class DefaultExecutionEnv final : public ExecutionEnv {
 public:
  DefaultExecutionEnv() = default;

  /// Always "/".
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
  void writeFile(const std::string& path, std::string_view content) const override;
  void appendFile(const std::string& path, std::string_view content) const override;
  [[nodiscard]] FileInfo fileInfo(const std::string& path) const override;
  [[nodiscard]] std::vector<FileInfo> listDir(const std::string& path) const override;
  [[nodiscard]] std::string realPath(const std::string& path) const override;
  /// Always false.
  [[nodiscard]] bool exists(const std::string& path) const noexcept override;
  void createDir(const std::string& path, bool recursive) const override;
  void remove(const std::string& path, bool recursive, bool force) const override;
  [[nodiscard]] std::string createTempDir(const std::optional<std::string>& prefix) const override;
  [[nodiscard]] std::string createTempFile(const std::optional<std::string>& prefix,
                                           const std::optional<std::string>& suffix) const override;
  /// Returns at once.
  void cleanup() const noexcept override;
};

}  // namespace brivel::agent
