/*
 * Turns failed system calls into classified errors with readable text, and converts the error
 * codes to and from their names. An errno value is first mapped to a code, then the constructor
 * builds the `what()` text from code, path and message. JSON uses the same names as that text, so
 * renaming a case changes both.
 */
#include "agent/env/file_error.hpp"

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/json_coding.hpp"

namespace brivel::agent {
namespace {

// The lookup by name scans this list, so a case missing here could be written to JSON but not read
// back.
constexpr FileError::Code kAllCodes[] = {
    FileError::Code::notFound,    FileError::Code::permissionDenied, FileError::Code::notDirectory,
    FileError::Code::isDirectory, FileError::Code::invalid,          FileError::Code::notSupported,
    FileError::Code::unknown,
};

// For example, notFound with path "a.txt" and message "gone" gives "[notFound] a.txt: gone"; a
// present but empty path still adds ": ".
std::string describeFileError(FileError::Code code, const std::optional<std::string>& path,
                     const std::string& message) {
  std::string text = "[";
  text += toString(code);
  text += "] ";
  if (path) {
    text += *path;
    text += ": ";
  }
  text += message;
  return text;
}

// Any number not listed, such as EIO or 0, becomes unknown.
FileError::Code classify(int errorNumber) {
  switch (errorNumber) {
    case ENOENT:
      return FileError::Code::notFound;
    case EACCES:
    case EPERM:
    case EROFS:
      return FileError::Code::permissionDenied;
    case ENOTDIR:
      return FileError::Code::notDirectory;
    case EISDIR:
      return FileError::Code::isDirectory;
    case EINVAL:
    case ENAMETOOLONG:
    case ELOOP:
    case EEXIST:
    case ENOTEMPTY:
      return FileError::Code::invalid;
    case ENOTSUP:
#if defined(EOPNOTSUPP) && EOPNOTSUPP != ENOTSUP
    // Where both names share one value, a second case label would not compile.
    case EOPNOTSUPP:
#endif
    case ENOSYS:
      return FileError::Code::notSupported;
    default:
      return FileError::Code::unknown;
  }
}

}  // namespace

// The base is initialized first, so the text is built before path and message are moved from.
FileError::FileError(Code code, std::optional<std::string> path, std::string message)
    : std::runtime_error(describeFileError(code, path, message)),
      code_(code),
      path_(std::move(path)),
      message_(std::move(message)) {}

FileError FileError::fromErrno(int errorNumber, std::optional<std::string> path) {
  return FileError(classify(errorNumber), std::move(path), std::strerror(errorNumber));
}

std::string_view toString(FileError::Code code) {
  switch (code) {
    case FileError::Code::notFound:
      return "notFound";
    case FileError::Code::permissionDenied:
      return "permissionDenied";
    case FileError::Code::notDirectory:
      return "notDirectory";
    case FileError::Code::isDirectory:
      return "isDirectory";
    case FileError::Code::invalid:
      return "invalid";
    case FileError::Code::notSupported:
      return "notSupported";
    case FileError::Code::unknown:
      return "unknown";
  }
  // Reached only by a value outside the enum, such as one made by a cast.
  return "unknown";
}

std::optional<FileError::Code> fileErrorCodeFromString(std::string_view text) {
  for (const auto code : kAllCodes) {
    if (text == toString(code)) return code;
  }
  return std::nullopt;
}

void to_json(Json& json, FileError::Code code) { json = std::string(toString(code)); }

void from_json(const Json& json, FileError::Code& code) {
  const auto text = platform::decodeString(json);
  const auto parsed = fileErrorCodeFromString(text);
  // The dereference below relies on this call not returning.
  if (!parsed) platform::throwUnknownCase("FileError.Code", text);
  code = *parsed;
}

}  // namespace brivel::agent
