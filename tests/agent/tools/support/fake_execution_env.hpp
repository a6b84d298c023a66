/*
 * Stands in for a real execution environment by keeping file contents and special entries in maps
 * behind one mutex. A test fills it through the put, script and fail methods, hands it to a tool,
 * then inspects the stored files and the recorded calls. Overridden operations, apart from cwd,
 * exists, exec and cleanup, first go through record, which logs the call and throws if a failure
 * was set for that name; only then do they touch the maps. The mutex is not recursive, so record
 * and contentOf, which lock it themselves, must be called without holding it.
 */
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "agent/env/execution_env.hpp"
#include "agent/env/file_error.hpp"
#include "agent/env/text_line_collector.hpp"

namespace brivel::agent {

/// An in-memory ExecutionEnv for tool tests: files live in a map, every operation is recorded
/// by name and path, commands return a scripted result. Thread-safe.
class FakeExecutionEnv final : public ExecutionEnv {
 public:
  // The defaulted comparison lets a test compare the whole recorded sequence with an expected
  // vector, order included.
  struct Call {
    std::string operation;
    std::string path;
    bool operator==(const Call&) const = default;
  };
  /// What a scripted command does: chunks handed to onOutput, then the result.
  struct Command {
    // Chunks are delivered one by one in this order, so a test decides where the output is split.
    std::vector<std::string> chunks;
    ProcessResult result;
  };

  explicit FakeExecutionEnv(std::string cwd = "/w") : cwd_(std::move(cwd)) {}

  void putFile(const std::string& path, std::string content);
  /// A special file: fileInfo reports neither a file nor a directory.
  void putSpecial(const std::string& path);
  void putDirectory(const std::string& path);
  // An absent file gives nullopt, which keeps it distinct from a file that exists and is empty.
  [[nodiscard]] std::optional<std::string> file(const std::string& path) const;
  [[nodiscard]] std::vector<Call> calls() const;
  [[nodiscard]] std::vector<std::string> commands() const;
  [[nodiscard]] std::vector<ExecutionEnvExecOptions> execOptions() const;
  void scriptCommand(Command command);
  /// Makes the named operation throw a FileError(unknown) with `message`.
  void failOperation(const std::string& operation, std::string message);

  // Needs no lock, because cwd_ is set in the constructor and not changed afterwards.
  [[nodiscard]] std::string cwd() const override { return cwd_; }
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
  [[nodiscard]] bool exists(const std::string& path) const noexcept override;
  void createDir(const std::string& path, bool recursive) const override;
  void remove(const std::string& path, bool recursive, bool force) const override;
  [[nodiscard]] std::string createTempDir(const std::optional<std::string>& prefix) const override;
  [[nodiscard]] std::string createTempFile(const std::optional<std::string>& prefix,
                                           const std::optional<std::string>& suffix) const override;
  void cleanup() const noexcept override {}

 private:
  void record(const std::string& operation, const std::string& path) const;
  [[nodiscard]] std::string contentOf(const std::string& path) const;

  std::string cwd_;
  // The operations are const in the interface yet must lock, log and change files, hence mutable
  // here and on the members they modify.
  mutable std::mutex mutex_;
  mutable std::map<std::string, std::string> files_;
  // Holds paths only, without content, so reading one of them fails as not found unless files_ has
  // an entry of the same name.
  mutable std::map<std::string, bool> specials_;  // path -> is directory
  mutable std::vector<Call> calls_;
  mutable std::vector<std::string> commands_;
  mutable std::vector<ExecutionEnvExecOptions> execOptions_;
  // Maps an operation name to its error message. Entries are not removed after they fire, so the
  // operation goes on failing for the life of the object.
  mutable std::map<std::string, std::string> failures_;
  Command command_;
  mutable int tempCounter_ = 0;
};



inline void FakeExecutionEnv::putFile(const std::string& path, std::string content) {
  std::scoped_lock lock(mutex_);
  files_[path] = std::move(content);
}
inline void FakeExecutionEnv::putSpecial(const std::string& path) {
  std::scoped_lock lock(mutex_);
  specials_[path] = false;
}
inline void FakeExecutionEnv::putDirectory(const std::string& path) {
  std::scoped_lock lock(mutex_);
  specials_[path] = true;
}
inline std::optional<std::string> FakeExecutionEnv::file(const std::string& path) const {
  std::scoped_lock lock(mutex_);
  auto it = files_.find(path);
  if (it == files_.end()) return std::nullopt;
  return it->second;
}
inline std::vector<FakeExecutionEnv::Call> FakeExecutionEnv::calls() const {
  std::scoped_lock lock(mutex_);
  // Returns a copy made under the lock, so the caller can walk through it while other threads
  // still record.
  return calls_;
}
inline std::vector<std::string> FakeExecutionEnv::commands() const {
  std::scoped_lock lock(mutex_);
  return commands_;
}
inline std::vector<ExecutionEnvExecOptions> FakeExecutionEnv::execOptions() const {
  std::scoped_lock lock(mutex_);
  return execOptions_;
}
inline void FakeExecutionEnv::scriptCommand(Command command) {
  std::scoped_lock lock(mutex_);
  // Replaces the earlier script. The same script answers each later command, whatever its text,
  // until another is set.
  command_ = std::move(command);
}
inline void FakeExecutionEnv::failOperation(const std::string& operation, std::string message) {
  std::scoped_lock lock(mutex_);
  failures_[operation] = std::move(message);
}

inline void FakeExecutionEnv::record(const std::string& operation, const std::string& path) const {
  std::unique_lock lock(mutex_);
  // The call is logged before the failure is looked up, so an operation that was made to fail
  // still appears in calls().
  calls_.push_back({operation, path});
  if (auto it = failures_.find(operation); it != failures_.end()) {
    // The message is copied while the lock is held, since a failOperation on another thread could
    // replace the stored string once it is released.
    auto message = it->second;
    lock.unlock();
    throw FileError(FileError::Code::unknown, path, message);
  }
}

inline ProcessResult FakeExecutionEnv::exec(const std::string& command,
                                     const ExecutionEnvExecOptions& options,
                                     const std::shared_ptr<platform::CancellationSignal>&) const {
  // Shares the streaming path, so the call is logged as "execStreaming" and a failure must be set
  // under that name to affect exec too. The chunks are discarded and only the scripted result is
  // returned.
  return execStreaming(command, options, [](std::string_view) {}, nullptr);
}

inline ProcessResult FakeExecutionEnv::execStreaming(
    const std::string& command, const ExecutionEnvExecOptions& options,
    const OutputHandler& onOutput, const std::shared_ptr<platform::CancellationSignal>&) const {
  Command scripted;
  {
    std::scoped_lock lock(mutex_);
    commands_.push_back(command);
    execOptions_.push_back(options);
    // The script is copied under the lock, and the handler below runs without it. A handler that
    // calls back into this environment would otherwise deadlock.
    scripted = command_;
  }
  // Comes after the command and its options were stored, so commands() lists a command even when
  // the operation is made to fail. The command text takes the place of the path in the log.
  record("execStreaming", command);
  for (const auto& chunk : scripted.chunks) onOutput(chunk);
  return scripted.result;
}

inline std::string FakeExecutionEnv::readTextFile(const std::string& path) const {
  record("readTextFile", path);
  return contentOf(path);
}

inline std::string FakeExecutionEnv::readBinaryFile(const std::string& path) const {
  record("readBinaryFile", path);
  return contentOf(path);
}

inline CappedFileContents FakeExecutionEnv::readRegularFile(
    const std::string& path, int64_t maxBytes,
    const std::shared_ptr<platform::CancellationSignal>& /*cancellation*/) const {
  record("readRegularFile", path);
  auto content = contentOf(path);
  // The size is taken before the content is moved. It is the full size even when the bytes are
  // withheld: 11 bytes with a maxBytes of 10 give size 11 and empty bytes, which lets the caller
  // name the real size in a refusal.
  CappedFileContents contents{.size = static_cast<int64_t>(content.size()), .bytes = {}};
  if (contents.size <= maxBytes) contents.bytes = std::move(content);
  return contents;
}

inline TextFileLines FakeExecutionEnv::readTextLines(
    const std::string& path, const TextLineWindow& window,
    const std::shared_ptr<platform::CancellationSignal>& /*cancellation*/) const {
  record("readTextLines", path);
  // Windowing is left to TextLineCollector, which receives the whole content as a single piece;
  // the window's rules are therefore not repeated here.
  TextLineCollector collector(window);
  (void)collector.append(contentOf(path));
  return collector.finish();
}

inline std::string FakeExecutionEnv::contentOf(const std::string& path) const {
  std::scoped_lock lock(mutex_);
  auto it = files_.find(path);
  // Looks only in files_, so a path added by putSpecial or putDirectory is reported as not found
  // when read.
  if (it == files_.end()) throw FileError(FileError::Code::notFound, path, "no such file");
  return it->second;
}

inline void FakeExecutionEnv::writeFile(const std::string& path, std::string_view content) const {
  record("writeFile", path);
  std::scoped_lock lock(mutex_);
  // Creates or replaces the entry without asking whether a parent directory exists.
  files_[path] = std::string(content);
}

inline void FakeExecutionEnv::appendFile(const std::string& path, std::string_view content) const {
  record("appendFile", path);
  std::scoped_lock lock(mutex_);
  // Indexing creates an empty entry for an unknown path, so appending to a missing file creates
  // it.
  files_[path] += content;
}

inline FileInfo FakeExecutionEnv::fileInfo(const std::string& path) const {
  record("fileInfo", path);
  std::scoped_lock lock(mutex_);
  // Without a slash rfind gives npos, and adding 1 wraps to 0, so the whole path is the name;
  // "/w/src/a.txt" gives "a.txt".
  const auto name = path.substr(path.rfind('/') + 1);
  // Files are tried first, so a path present in both maps is reported as a regular file with its
  // content size.
  if (auto it = files_.find(path); it != files_.end()) {
    return FileInfo{path, name, false, true, false, static_cast<int64_t>(it->second.size()), {}};
  }
  if (auto it = specials_.find(path); it != specials_.end()) {
    // The flag stored by putDirectory or putSpecial becomes the directory field; with the file
    // field false, a special entry is neither.
    return FileInfo{path, name, it->second, false, false, 0, {}};
  }
  throw FileError(FileError::Code::notFound, path, "no such file");
}

inline std::vector<FileInfo> FakeExecutionEnv::listDir(const std::string& path) const {
  record("listDir", path);
  // The result is empty whatever the maps hold; a test can only rely on the recorded call.
  return {};
}
inline std::string FakeExecutionEnv::realPath(const std::string& path) const {
  record("realPath", path);
  return path;
}
inline bool FakeExecutionEnv::exists(const std::string& path) const noexcept {
  std::scoped_lock lock(mutex_);
  // Bypasses record, which may throw a scripted FileError; in a noexcept function that would end
  // the program. Such checks therefore leave no trace in calls().
  return files_.count(path) != 0 || specials_.count(path) != 0;
}
inline void FakeExecutionEnv::createDir(const std::string& path, bool) const {
  // Nothing is stored, so exists() does not see the directory afterwards.
  record("createDir", path);
}
inline void FakeExecutionEnv::remove(const std::string& path, bool, bool) const {
  record("remove", path);
  std::scoped_lock lock(mutex_);
  // Erasing an absent path is no error, and entries in specials_ stay.
  files_.erase(path);
}
inline std::string FakeExecutionEnv::createTempDir(const std::optional<std::string>&) const {
  record("createTempDir", "");
  // The same path is returned each time, and no entry is made for it.
  return "/tmp/fake-dir";
}
inline std::string FakeExecutionEnv::createTempFile(const std::optional<std::string>& prefix,
                                             const std::optional<std::string>& suffix) const {
  record("createTempFile", "");
  std::scoped_lock lock(mutex_);
  // The counter keeps names apart: the first call without arguments gives "/tmp/tmp.1", and a
  // second with prefix "out" and suffix ".log" gives "/tmp/out.2.log".
  auto path = "/tmp/" + prefix.value_or("tmp") + "." + std::to_string(++tempCounter_) +
              suffix.value_or("");
  files_[path] = "";
  return path;
}

}  // namespace brivel::agent
