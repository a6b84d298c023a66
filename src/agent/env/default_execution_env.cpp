#include "agent/env/default_execution_env.hpp"

#include "agent/env/file_error.hpp"

namespace brivel::agent {
namespace {

constexpr auto kExecRefusal = "exec not supported in DefaultExecutionEnv";
constexpr auto kFileRefusal = "fs not supported in DefaultExecutionEnv";

[[noreturn]] void refuseFile(std::optional<std::string> path) {
  throw FileError(FileError::Code::notSupported, std::move(path), kFileRefusal);
}

}  // namespace

std::string DefaultExecutionEnv::cwd() const { return "/"; }

ProcessResult DefaultExecutionEnv::exec(
    const std::string&, const ExecutionEnvExecOptions&,
    const std::shared_ptr<platform::CancellationSignal>&) const {
  throw FileError(FileError::Code::notSupported, std::nullopt, kExecRefusal);
}

ProcessResult DefaultExecutionEnv::execStreaming(
    const std::string&, const ExecutionEnvExecOptions&, const OutputHandler&,
    const std::shared_ptr<platform::CancellationSignal>&) const {
  throw FileError(FileError::Code::notSupported, std::nullopt, kExecRefusal);
}

std::string DefaultExecutionEnv::readTextFile(const std::string& path) const { refuseFile(path); }

std::string DefaultExecutionEnv::readBinaryFile(const std::string& path) const { refuseFile(path); }

CappedFileContents DefaultExecutionEnv::readRegularFile(
    const std::string& path, int64_t, const std::shared_ptr<platform::CancellationSignal>&) const {
  refuseFile(path);
}

TextFileLines DefaultExecutionEnv::readTextLines(
    const std::string& path, const TextLineWindow&,
    const std::shared_ptr<platform::CancellationSignal>&) const {
  refuseFile(path);
}

void DefaultExecutionEnv::writeFile(const std::string& path, std::string_view) const {
  refuseFile(path);
}

void DefaultExecutionEnv::appendFile(const std::string& path, std::string_view) const {
  refuseFile(path);
}

FileInfo DefaultExecutionEnv::fileInfo(const std::string& path) const { refuseFile(path); }

std::vector<FileInfo> DefaultExecutionEnv::listDir(const std::string& path) const {
  refuseFile(path);
}

std::string DefaultExecutionEnv::realPath(const std::string& path) const { refuseFile(path); }

bool DefaultExecutionEnv::exists(const std::string&) const noexcept { return false; }

void DefaultExecutionEnv::createDir(const std::string& path, bool) const { refuseFile(path); }

void DefaultExecutionEnv::remove(const std::string& path, bool, bool) const { refuseFile(path); }

std::string DefaultExecutionEnv::createTempDir(const std::optional<std::string>&) const {
  refuseFile(std::nullopt);
}

std::string DefaultExecutionEnv::createTempFile(const std::optional<std::string>&,
                                                const std::optional<std::string>&) const {
  refuseFile(std::nullopt);
}

void DefaultExecutionEnv::cleanup() const noexcept {}

}  // namespace brivel::agent
