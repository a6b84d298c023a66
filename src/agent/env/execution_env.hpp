#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/env/capped_file_contents.hpp"
#include "agent/env/execution_env_exec_options.hpp"
#include "agent/env/file_info.hpp"
#include "agent/env/process_result.hpp"
#include "agent/env/text_file_lines.hpp"
#include "agent/env/text_line_window.hpp"

namespace brivel::platform {
class CancellationSignal;
}  // namespace brivel::platform

namespace brivel::agent {

/// The one way the agent's tools reach the machine: shell commands and file operations. One
/// environment is made per session and shared (std::shared_ptr) by every tool call of that
/// session, so every operation may be called from several threads at once; implementations
/// keep no mutable state that needs a lock at this level.
///
/// Every operation but cwd() blocks the calling thread until it is done: never call one from
/// the UI thread. File operations take paths as given and never consult cwd(); callers join a
/// relative path to cwd() themselves. Bytes travel in std::string (any byte values).
class ExecutionEnv {
 public:
  /// Receives one chunk of command output: valid UTF-8, ending at a line feed or cut at a
  /// character boundary (at most 4096 bytes). The view is valid only during the call.
  using OutputHandler = std::function<void(std::string_view chunk)>;

  virtual ~ExecutionEnv() = default;

  /// The working directory of the session.
  [[nodiscard]] virtual std::string cwd() const = 0;

  /// Runs `command` through the user's shell and returns when it has ended, with both streams
  /// collected (bounded; see ProcessResult). A non-zero exit, a time-out and a cancellation
  /// are results, not errors. `cancellation` (may be null: none) is watched while the command
  /// runs; when it fires the command and everything it started are stopped. Throws when the
  /// command cannot be started.
  [[nodiscard]] virtual ProcessResult exec(
      const std::string& command, const ExecutionEnvExecOptions& options,
      const std::shared_ptr<platform::CancellationSignal>& cancellation) const = 0;

  /// Like exec(), but hands every chunk of either stream to `onOutput` as it arrives (on the
  /// calling thread, one call at a time; chunks of one stream in byte order). The result's
  /// standardOutput holds both streams merged; standardError is empty. An exception thrown by
  /// `onOutput` stops the command and propagates.
  [[nodiscard]] virtual ProcessResult execStreaming(
      const std::string& command, const ExecutionEnvExecOptions& options,
      const OutputHandler& onOutput,
      const std::shared_ptr<platform::CancellationSignal>& cancellation) const = 0;

  /// The whole file as text; ill-formed UTF-8 becomes U+FFFD, never a failure.
  [[nodiscard]] virtual std::string readTextFile(const std::string& path) const = 0;
  /// The whole file's bytes.
  [[nodiscard]] virtual std::string readBinaryFile(const std::string& path) const = 0;
  /// The whole regular file when it holds at most `maxBytes`, else only its size. The item is
  /// opened first, without waiting on a pipe or device and, where readTextLines refuses a final
  /// symbolic link, without following one; the check and the read then go through that one
  /// open file, so an item a command swaps in after a look (a FIFO, a huge file) is refused or
  /// capped, never read in its place. Fails like readTextFile, and for an item that is not a
  /// regular file. `cancellation` (may be null: none) ends the read with CancellationError.
  [[nodiscard]] virtual CappedFileContents readRegularFile(
      const std::string& path, int64_t maxBytes,
      const std::shared_ptr<platform::CancellationSignal>& cancellation) const = 0;
  /// The lines `window` asks for, read from the start of the file but holding only the
  /// window: lines before it are skipped, lines after it counted within the window's allowance
  /// (TextLineCollector gives every environment the same splitting and limits). Fails like
  /// readTextFile, and for an item that is neither a regular file nor a directory.
  /// `cancellation` (may be null: none) ends the read with CancellationError.
  [[nodiscard]] virtual TextFileLines readTextLines(
      const std::string& path, const TextLineWindow& window,
      const std::shared_ptr<platform::CancellationSignal>& cancellation) const = 0;
  /// Replaces the whole file with `content` atomically (a reader sees the old or the new
  /// content); creates the file but never missing parent directories.
  virtual void writeFile(const std::string& path, std::string_view content) const = 0;
  /// Adds `content` at the end of the file, creating it when missing.
  virtual void appendFile(const std::string& path, std::string_view content) const = 0;
  /// The environment that appendFile(`path`) writes through, for the app to read back what it
  /// appended there (a background task's output); this one unless it routes appends
  /// elsewhere. No tool may use it for a path the model chose.
  [[nodiscard]] virtual const ExecutionEnv& appendedFileEnv(const std::string& /*path*/) const {
    return *this;
  }
  /// The item itself at `path` (a final symbolic link is not followed).
  [[nodiscard]] virtual FileInfo fileInfo(const std::string& path) const = 0;
  /// Every entry of the directory, one level, hidden ones included, unsorted. Fails whole
  /// when any entry cannot be described.
  [[nodiscard]] virtual std::vector<FileInfo> listDir(const std::string& path) const = 0;
  /// The absolute, canonical form of `path` with symbolic links resolved; components that do
  /// not exist are kept as they are.
  [[nodiscard]] virtual std::string realPath(const std::string& path) const = 0;
  /// Whether something exists at `path` (a link counts by its target). Never fails.
  [[nodiscard]] virtual bool exists(const std::string& path) const noexcept = 0;
  /// Makes a directory; with `recursive`, missing parents too, and an existing directory is
  /// success.
  virtual void createDir(const std::string& path, bool recursive) const = 0;
  /// Deletes an item (a link, not its target). A non-empty directory needs `recursive`. With
  /// `force`, a failure is not reported.
  virtual void remove(const std::string& path, bool recursive, bool force) const = 0;
  /// Makes a new, uniquely named directory (mode 0700) in the environment's private temporary
  /// directory: "<prefix or tmp>.XXXXXX". Gives its path.
  [[nodiscard]] virtual std::string createTempDir(
      const std::optional<std::string>& prefix) const = 0;
  /// Makes a new, empty file (mode 0600, never an existing one) in the environment's private
  /// temporary directory: "<prefix or tmp>.<UUID><suffix>". Gives its path.
  [[nodiscard]] virtual std::string createTempFile(
      const std::optional<std::string>& prefix, const std::optional<std::string>& suffix) const = 0;
  /// Releases what the environment holds. Never fails.
  virtual void cleanup() const noexcept = 0;

 protected:
  ExecutionEnv() = default;
  ExecutionEnv(const ExecutionEnv&) = default;
  ExecutionEnv& operator=(const ExecutionEnv&) = default;
};

}  // namespace brivel::agent
