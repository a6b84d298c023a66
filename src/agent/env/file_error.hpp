#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/json_fwd.hpp"

namespace brivel::agent {

/// The execution environment's own file error: a classified failure of a file operation, with
/// the path it was given when it took one. `what()` is the user-facing text
/// "[code] path: message" (no "path: " part when there is no path). An immutable value; copies
/// may be shared between threads.
class FileError final : public std::runtime_error {
 public:
  /// The kind of failure. Stored and shown as the case's own name.
  enum class Code {
    notFound,
    permissionDenied,
    notDirectory,
    isDirectory,
    invalid,
    notSupported,
    unknown,
  };

  FileError(Code code, std::optional<std::string> path, std::string message);

  /// The failure a system call reported through `errorNumber` (an errno value), classified
  /// into a code, with the system's description of the error as the message.
  [[nodiscard]] static FileError fromErrno(int errorNumber, std::optional<std::string> path);

  [[nodiscard]] Code code() const noexcept { return code_; }
  [[nodiscard]] const std::optional<std::string>& path() const noexcept { return path_; }
  [[nodiscard]] const std::string& message() const noexcept { return message_; }

  /// Code, path and message equal; an absent path never equals a present one, even "".
  friend bool operator==(const FileError& left, const FileError& right) {
    return left.code_ == right.code_ && left.path_ == right.path_ &&
           left.message_ == right.message_;
  }

 private:
  Code code_;
  std::optional<std::string> path_;
  std::string message_;
};

[[nodiscard]] std::string_view toString(FileError::Code code);
/// The code whose name is exactly `text` (case-sensitive); none for any other text.
[[nodiscard]] std::optional<FileError::Code> fileErrorCodeFromString(std::string_view text);

void to_json(Json& json, FileError::Code code);
void from_json(const Json& json, FileError::Code& code);

}  // namespace brivel::agent
